/*
 * Runs the backend under a watcher process, makes HTTP requests to loopback ports, and lets one
 * running shell take over the arguments of a second. start_backend() starts the shell's own
 * program in the launcher role; that child watches the backend's tree, while a LinuxChild here
 * holds it and a shared registry keeps its pid so that all trees can be ended at exit.
 * catch_exit_signals() has to run before watch_exit_signals(), which otherwise returns at once.
 * try_acquire() sets the socket path that both listen() and hand_over() use, and listen() also
 * needs the lock to be held.
 */
#include "shell/platform/linux/linux_processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "base/process.h"
#include "base/process_tree.h"

namespace shell::platform::linux {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- launcher role

bool is_backend_launcher(int argc, char** argv) {
    // The five arguments are those start_backend() puts together; the count, the order and this
    // test must change together.
    return argc == 5 && argv[1] == launcher_flag;
}

// Reads argv[2] to argv[4] without checking, so is_backend_launcher() must have returned true
// first. A parent pid that does not parse stays 0.
void run_backend_launcher(int, char** argv) {
    // argv: self, flag, parent pid, standard error file (may be empty), program.
    int parent = 0;
    const std::string_view parent_text = argv[2];
    std::from_chars(parent_text.data(), parent_text.data() + parent_text.size(), parent);
    base::run_tree_watcher(base::TreeWatch{parent, {argv[4]}, argv[3]});
}

namespace {

// -1 means that no pipe exists yet; both the installer and the watching thread test for it.
int exit_signal_pipe[2] = {-1, -1};

// Does no more than write(), which is allowed in a signal handler; the real work happens on the
// thread reading the pipe. The byte is the signal number, 15 for SIGTERM. errno is restored
// because the interrupted code may be about to read it.
void on_exit_signal(int sig) {
    const unsigned char b = static_cast<unsigned char>(sig);
    const int saved = errno;
    (void)!::write(exit_signal_pipe[1], &b, 1);
    errno = saved;
}

}  // namespace

void catch_exit_signals() {
    // A second call changes nothing. The pipe is non-blocking so that a full one makes the handler
    // drop its byte instead of hanging the interrupted thread.
    if (exit_signal_pipe[0] >= 0 || ::pipe2(exit_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_exit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

// ---------------------------------------------------------------- process groups

struct LinuxProcesses::Registry {
    std::mutex mutex;
    std::set<int> groups;  // watchers not yet reaped: their ids cannot be reused

    void add(int pid) {
        std::lock_guard lock(mutex);
        groups.insert(pid);
    }
    void remove(int pid) {
        std::lock_guard lock(mutex);
        groups.erase(pid);
    }
    // Each watcher ends its tree and exits; waits for that at most `limit`.
    void end_all(std::chrono::milliseconds limit) {
        // The lock is held through the whole wait. LinuxChild calls remove() before it reaps, so
        // it blocks here and no listed id can be freed and reused while signals are sent.
        std::lock_guard lock(mutex);
        for (int g : groups) ::kill(g, SIGTERM);
        // One deadline serves all groups: with a limit of 2 s, three stubborn watchers cost about
        // 2 s together, not 6 s.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (int g : groups) {
            for (;;) {
                siginfo_t info{};
                // WNOWAIT leaves the ended watcher unreaped so its LinuxChild can still collect
                // it. A si_pid of 0 means it is still running; an error means there is nothing
                // left to wait for.
                if (::waitid(P_PID, static_cast<id_t>(g), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                    info.si_pid != 0 || std::chrono::steady_clock::now() >= end)
                    break;
                std::this_thread::sleep_for(2ms);
            }
        }
    }
};

namespace {

// The shell's child is the watcher of the backend's tree (see run_tree_watcher): it ends
// once the backend and every process the backend started have ended.
class LinuxChild final : public ChildProcess {
public:
    // pid_ is read from child_, which works because child_ is declared, and so initialised, before
    // it.
    LinuxChild(base::Child child, std::shared_ptr<LinuxProcesses::Registry> registry,
               std::function<void()> on_end)
        : child_(std::move(child)), registry_(std::move(registry)), pid_(child_->pid()) {
        registry_->add(pid_);
        if (on_end) watch_end(std::move(on_end));
    }
    ~LinuxChild() override {
        // Joins the watching thread first, so `on_end` cannot run once the object is gone. For the
        // same reason `on_end` must not destroy this object: the thread would be joining itself.
        stop_watching();
        if (!child_) return;
        // A reaped child has given up its pid, which may by now belong to another process, so no
        // signal is sent.
        if (child_->reaped()) return;
        // Ends the tree and reaps; the id leaves the registry while the zombie still holds it.
        (void)child_->kill_group(SIGTERM);
        if (finished_within(5s)) {
            registry_->remove(pid_);
            (void)child_->wait();
        } else {
            leak();
        }
    }
    int pid() const override { return pid_; }
    std::expected<bool, std::string> has_exited() override {
        // An empty child_ counts as exited. wait() leaves it empty both after reaping and after
        // giving up.
        if (!child_) return true;
        auto s = child_->poll_exit();
        if (!s) return std::unexpected(s.error());
        return s->has_value();
    }
    // Only asks the watcher to end its tree and returns without waiting; wait() does the waiting
    // and the reaping.
    Status kill_group() override {
        if (!child_) return {};
        return child_->kill_group(SIGTERM);  // the watcher's group holds only the watcher
    }
    void wait() override {
        if (!child_) return;
        // The tree was asked to end; a process stuck in the kernel is left behind rather than
        // holding the caller.
        if (finished_within(10s)) {
            // Removal comes before the reap. In the other order the kernel could reuse the number
            // in between, and end_all() would signal an unrelated process.
            registry_->remove(pid_);
            (void)child_->wait();
            child_.reset();
        } else {
            leak();
        }
    }
    bool tied_to_shell() const override { return true; }

private:
    // Calls `on_end` once the watcher has ended, from a thread of its own.
    void watch_end(std::function<void()> on_end) {
        // A pidfd becomes readable when the process ends, without reaping it. If either descriptor
        // cannot be made, no thread starts and `on_end` is not called.
        end_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
        if (end_fd_ < 0 || stop_fd_ < 0) return;
        ::fcntl(end_fd_, F_SETFD, FD_CLOEXEC);
        // Captures the descriptors and the callback by value, not `this`, so the thread never
        // touches the object's members.
        watcher_ = std::thread([end = end_fd_, stop = stop_fd_, on_end = std::move(on_end)] {
            pollfd fds[2] = {{end, POLLIN, 0}, {stop, POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                // The stop signal is tested first: if the child ends while stop_watching() is
                // under way, the callback is skipped.
                if (fds[1].revents != 0) return;
                if (fds[0].revents != 0) break;
            }
            on_end();
        });
    }
    void stop_watching() {
        // Wake, join, then close. Closing before the join could leave the thread polling a
        // descriptor number already reused for something else.
        if (watcher_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(stop_fd_, &one, sizeof one);
            watcher_.join();
        }
        for (int* fd : {&end_fd_, &stop_fd_})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }
    // Looks every 10 ms, and at least once even with a limit of zero. A failed poll counts as not
    // finished, so the callers then leave the child behind.
    bool finished_within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto s = child_->poll_exit();
            if (!s) return false;
            if (s->has_value()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    // Moves the handle into a heap object that is never deleted, so its destructor never runs. The
    // pid stays in the registry, so end_all() still signals it at exit.
    void leak() {
        static_cast<void>(new base::Child(std::move(*child_)));
        child_.reset();
    }

    // Empty once wait() has reaped the child or left it behind.
    std::optional<base::Child> child_;
    std::shared_ptr<LinuxProcesses::Registry> registry_;
    int pid_;
    int end_fd_ = -1;
    int stop_fd_ = -1;
    std::thread watcher_;
};

}  // namespace

// Starts children from one thread that lives as long as the shell: a parent-death signal
// follows the thread that made the child.
struct LinuxProcesses::Spawner {
    // Guards `tasks` and `stop`.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
    std::thread thread;

    Spawner() {
        thread = std::thread([this] {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(mutex);
                    wake.wait(lock, [this] { return stop || !tasks.empty(); });
                    // `stop` takes effect only when the queue is empty, so starts queued earlier
                    // still run and fulfil their promises.
                    if (tasks.empty()) return;
                    task = std::move(tasks.front());
                    tasks.pop_front();
                }
                // Runs with the lock released, so a slow start does not block callers of run().
                task();
            }
        });
    }
    ~Spawner() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
    // Returns as soon as the task is queued; a caller that needs the result passes a promise
    // along, as start_backend() does.
    void run(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }
};

// The registry is shared with each LinuxChild because a child handle may outlive this object and
// still has to remove its pid.
LinuxProcesses::LinuxProcesses(fs::path self_program)
    : self_program_(std::move(self_program)),
      registry_(std::make_shared<Registry>()),
      spawner_(std::make_unique<Spawner>()) {}

LinuxProcesses::~LinuxProcesses() {
    // Finishes the queued starts and ends the thread that made the children; end_all_groups() then
    // signals the watchers still registered and waits for them.
    spawner_.reset();
    end_all_groups();
}

void LinuxProcesses::end_all_groups() {
    registry_->end_all(2s);
}

std::expected<std::unique_ptr<ChildProcess>, std::string> LinuxProcesses::start_backend(
    const BackendLaunch& launch) {
    std::error_code ec;
    // A directory needs its own test, since access() with X_OK also succeeds on a folder that may
    // be searched. These checks come first because what is spawned below is the shell's own
    // program: a bad backend path would otherwise show only inside the watcher.
    if (fs::is_directory(launch.program, ec)) return std::unexpected(base::os_error_text(EACCES));
    if (::access(launch.program.c_str(), X_OK) != 0) return std::unexpected(base::os_error_text(errno));
    if (self_program_.empty()) return std::unexpected(std::string("the shell's own program path is unknown"));

    base::SpawnOptions o;
    // An empty stderr_file still takes its place, which keeps the count at the five that
    // is_backend_launcher() expects. The program path is made absolute because the child runs in
    // another working folder, where "bin/server" would point elsewhere.
    o.argv = {self_program_.string(), std::string(launcher_flag), std::to_string(::getpid()),
              launch.stderr_file.string(), fs::absolute(launch.program, ec).string()};
    o.working_folder = launch.working_folder.string();
    o.set_environment = launch.environment;
    o.stdin_mode = base::Stdio::inherit;
    o.stdout_mode = base::Stdio::inherit;
    o.stderr_mode = base::Stdio::inherit;

    // Shared so that a start finishing after the 10 s wait still has a place for its result.
    auto promise = std::make_shared<std::promise<std::expected<base::Child, std::string>>>();
    auto future = promise->get_future();
    spawner_->run([promise, o] { promise->set_value(base::spawn(o)); });
    if (future.wait_for(10s) != std::future_status::ready)
        return std::unexpected(std::string("the start did not answer"));
    auto child = future.get();
    if (!child) return std::unexpected(child.error());
    // Watching begins inside the constructor, so `on_end` can run on its own thread before the
    // caller has received the handle.
    return std::unique_ptr<ChildProcess>(new LinuxChild(std::move(*child), registry_, launch.on_end));
}

std::expected<std::vector<ProcessEntry>, std::string> LinuxProcesses::list() {
    std::vector<ProcessEntry> out;
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec) return std::unexpected(ec.message());
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        int pid = 0;
        const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Keeps names that are numbers from end to end: "123" passes, "self" does not parse, and
        // "12a" stops before the last character.
        if (err != std::errc() || end != name.data() + name.size()) continue;
        std::error_code e2;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", e2);
        // The link cannot be read for kernel threads, for processes this user may not inspect, or
        // for one that has just ended; they are left out rather than failing the whole list.
        if (e2 || exe.empty()) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        out.push_back(ProcessEntry{pid, static_cast<unsigned>(st.st_uid), exe});
    }
    return out;
}

int LinuxProcesses::self_pid() {
    return ::getpid();
}
unsigned LinuxProcesses::self_uid() {
    return ::getuid();
}

Status LinuxProcesses::kill(int pid) {
    // To kill(), 0 means the caller's own group, -1 every process it may signal and other negative
    // numbers a group, while 1 is init. None of them names an ordinary single process.
    if (pid <= 1) return std::unexpected(std::string("refused"));
    if (::kill(pid, SIGKILL) != 0) return std::unexpected(base::os_error_text(errno));
    return {};
}

// Returns nothing, so the caller cannot tell a process that is gone from a limit that ran out.
void LinuxProcesses::wait_gone(int pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // Signal 0 only tests for existence. EPERM means that the process exists under another
        // user, so only ESRCH counts as gone.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may itself contain spaces and parentheses, so the last ')' is
        // the one to find. In "42 (a) b) Z 1" the state is two characters after it. A zombie
        // counts as gone, since it waits only for its parent.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return;
        std::this_thread::sleep_for(20ms);
    }
}

// Starts the new copy directly on the calling thread, not through the spawner, and returns with
// this shell still running; ending it is up to the caller.
Status LinuxProcesses::restart_self(const std::vector<std::string>& arguments,
                                    const std::vector<std::pair<std::string, std::string>>& environment) {
    if (self_program_.empty()) return std::unexpected(std::string("the program's path is unknown"));
    base::SpawnOptions o;
    o.argv.push_back(self_program_.string());
    o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
    o.set_environment = environment;
    o.stdin_mode = o.stdout_mode = o.stderr_mode = base::Stdio::inherit;
    auto child = base::spawn(o);
    if (!child) return std::unexpected(child.error());
    // The new shell outlives this one: its handle is released, never destroyed.
    static_cast<void>(new base::Child(std::move(*child)));
    return {};
}

// _exit() skips destructors and atexit handlers, so the output buffers are flushed and the process
// groups ended by hand first.
void LinuxProcesses::exit_now(int code) {
    std::fflush(nullptr);
    end_all_groups();
    ::_exit(code);
}

void LinuxProcesses::watch_exit_signals(std::function<void(int)> on_signal,
                                        std::chrono::seconds last_resort) {
    if (exit_signal_pipe[0] < 0) return;
    // The detached thread keeps `this`, so the object has to live until the process ends.
    // `on_signal` should start an orderly quit; if the process is still there after `last_resort`,
    // it is ended with 128 plus the signal, 143 for SIGTERM.
    std::thread([this, on_signal = std::move(on_signal), last_resort] {
        unsigned char sig = 0;
        for (;;) {
            pollfd p{exit_signal_pipe[0], POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
            // The pipe is non-blocking, so after an interrupted poll the read simply fails and the
            // loop waits again.
            if (::read(exit_signal_pipe[0], &sig, 1) == 1) break;
        }
        // Later signals wait in the pipe: the quit under way is not started again.
        on_signal(sig);
        std::this_thread::sleep_for(last_resort);
        std::fflush(nullptr);
        end_all_groups();
        ::_exit(128 + sig);
    }).detach();
}

// ---------------------------------------------------------------- loopback HTTP

namespace {

// Splits a duration into whole seconds and the remaining microseconds: 2500 ms becomes {2,
// 500000}.
template <class D>
std::pair<time_t, time_t> sec_usec(D d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return {static_cast<time_t>(us / 1'000'000), static_cast<time_t>(us % 1'000'000)};
}

void configure(httplib::Client& client, const HttpTimeouts& t) {
    auto [cs, cu] = sec_usec(t.connect);
    auto [rs, ru] = sec_usec(t.read);
    auto [ws, wu] = sec_usec(t.write);
    client.set_connection_timeout(cs, cu);
    client.set_read_timeout(rs, ru);
    client.set_write_timeout(ws, wu);
    client.set_keep_alive(false);
}

// Only a failed exchange is an error. A 404 or 500 comes back as an ordinary answer, and the
// caller has to look at the status.
std::expected<HttpAnswer, std::string> answer_of(const httplib::Result& r) {
    if (!r) return std::unexpected(httplib::to_string(r.error()));
    return HttpAnswer{r->status, r->body};
}

}  // namespace

// True means that something accepted a TCP connection on the port; no request is sent. The socket
// is non-blocking so that `limit`, not the system's own connect timeout, bounds the wait.
bool LoopbackHttp::probe(std::uint16_t port, std::chrono::milliseconds limit) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            // A socket also becomes writable when the connection fails, so SO_ERROR decides: it
            // holds ECONNREFUSED, for instance, when nobody listens.
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

std::expected<HttpAnswer, std::string> LoopbackHttp::get(std::uint16_t port, const std::string& path,
                                                         HttpTimeouts t) {
    httplib::Client client("127.0.0.1", port);
    configure(client, t);
    return answer_of(client.Get(path));
}

std::expected<HttpAnswer, std::string> LoopbackHttp::post(
    std::uint16_t port, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& headers, HttpTimeouts t) {
    auto client = std::make_shared<httplib::Client>("127.0.0.1", port);
    configure(*client, t);
    httplib::Headers h;
    for (const auto& [k, v] : headers) h.emplace(k, v);
    // Without an overall limit only the separate timeouts apply, and an answer arriving in small
    // pieces can outlast each of them in total.
    if (!t.overall) return answer_of(client->Post(path, h, std::string(), "text/plain"));
    // The whole request within the limit: past it the connection is shut and the request
    // returns at once.
    auto promise = std::make_shared<std::promise<std::expected<HttpAnswer, std::string>>>();
    auto future = promise->get_future();
    std::thread request([client, promise, path, h] {
        promise->set_value(answer_of(client->Post(path, h, std::string(), "text/plain")));
    });
    // Decided once, before stop(): a result that arrives after the limit is dropped even if it was
    // a success.
    const bool in_time = future.wait_for(*t.overall) == std::future_status::ready;
    if (!in_time) client->stop();
    // Needed on both paths, as destroying a std::thread that is still joinable terminates the
    // program.
    request.join();
    if (!in_time)
        return std::unexpected("the request took longer than " + std::to_string(t.overall->count()) + " ms");
    return future.get();
}

// Binds the port without listening, so no other program can claim that address while connections
// to it are refused. A second call reports held without comparing the port.
LocalHttp::Hold LoopbackHttp::hold_ipv6_loopback(std::uint16_t port) {
    std::lock_guard lock(hold_mutex_);
    if (held_fd_ >= 0) return Hold::held;
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno == EAFNOSUPPORT ? Hold::no_address : Hold::in_use;
    // IPV6_V6ONLY confines the socket to IPv6, leaving the same port number free on the IPv4
    // loopback.
    int one = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        // A machine without an IPv6 loopback has nothing to hold, which differs from a port taken
        // by someone else. Other bind errors are reported as in_use too.
        return err == EADDRNOTAVAIL || err == EAFNOSUPPORT ? Hold::no_address : Hold::in_use;
    }
    held_fd_ = fd;
    return Hold::held;
}

// ---------------------------------------------------------------- instance lock

FileInstanceLock::FileInstanceLock(std::optional<fs::path> runtime_dir, fs::path data_root)
    : runtime_dir_(std::move(runtime_dir)), data_root_(std::move(data_root)) {}

FileInstanceLock::~FileInstanceLock() {
    // Only the instance that listens removes the socket file; one that lost the race for the lock
    // would otherwise delete the running instance's socket.
    if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
}

// Repeated calls after success change nothing. The paths are set even when the lock is held
// elsewhere, because hand_over() then needs them. With runtime folder "/run/user/1000" and subdir
// "app", the lock is "/run/user/1000/app-instance-vivante.lock".
InstanceLock::Outcome FileInstanceLock::try_acquire(std::string_view subdir) {
    if (lock_fd_ >= 0) return Outcome::acquired;
    const fs::path folder = runtime_dir_ ? *runtime_dir_ : data_root_ / std::string(subdir);
    const std::string name = std::string(subdir) + "-instance-vivante";
    lock_path_ = folder / (name + ".lock");
    socket_path_ = folder / (name + ".sock");
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The lock is the flock on the open descriptor, not the file's existence, so a file left by a
    // dead process does no harm. O_CLOEXEC keeps started programs from inheriting the descriptor
    // and holding the lock on.
    const int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Outcome::failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock_fd_ = fd;
        return Outcome::acquired;
    }
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Outcome::held : Outcome::failed;
}

namespace {

// The address of the socket at `path`. A path longer than an address holds is reached
// through its folder's descriptor (/proc/self/fd/N/name), held open while the address is used.
struct UnixAddress {
    sockaddr_un addr{};
    int folder_fd = -1;
    UnixAddress() = default;
    // The source gives up its descriptor, so it is closed once and stays open for as long as the
    // address is in use.
    UnixAddress(UnixAddress&& o) noexcept : addr(o.addr), folder_fd(std::exchange(o.folder_fd, -1)) {}
    UnixAddress& operator=(UnixAddress&&) = delete;
    ~UnixAddress() {
        if (folder_fd >= 0) ::close(folder_fd);
    }
};

std::expected<UnixAddress, std::string> unix_address(const fs::path& path) {
    UnixAddress a;
    a.addr.sun_family = AF_UNIX;
    std::string p = path.string();
    // The comparison leaves room for the closing NUL: with Linux's 108-byte field, 107 characters
    // fit directly. A longer path becomes, say, "/proc/self/fd/7/x.sock".
    if (p.size() >= sizeof a.addr.sun_path) {
        a.folder_fd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (a.folder_fd < 0) return std::unexpected(base::os_error_text(errno));
        p = "/proc/self/fd/" + std::to_string(a.folder_fd) + "/" + path.filename().string();
        if (p.size() >= sizeof a.addr.sun_path)
            return std::unexpected("the socket name is too long: " + path.string());
    }
    std::memcpy(a.addr.sun_path, p.c_str(), p.size() + 1);
    return a;
}

// 1500 ms becomes 1 s and 500000 µs. The limit applies to each read or write separately, not to
// the whole exchange.
void set_timeouts(int fd, std::chrono::milliseconds limit) {
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Checked before each read: a message of exactly 65536 bytes is still accepted, and a longer one
// is closed without an answer.
constexpr std::size_t max_hand_over = 64 * 1024;

}  // namespace

// `on_second` runs on the detached accepting thread, one connection at a time, so it must be ready
// for that thread and a slow one delays the next caller.
Status FileInstanceLock::listen(std::function<bool(std::vector<std::string>, std::string)> on_second) {
    if (lock_fd_ < 0) return std::unexpected(std::string("the instance lock is not held"));
    auto addr = unix_address(socket_path_);
    if (!addr) return std::unexpected(addr.error());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(base::os_error_text(errno));
    ::unlink(socket_path_.c_str());  // a socket left by a dead run; the lock makes it ours
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr->addr), sizeof addr->addr) != 0 ||
        ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        const std::string text = base::os_error_text(errno);
        ::close(fd);
        return std::unexpected(text);
    }
    listen_fd_ = fd;
    std::thread([fd, on_second = std::move(on_second)] {
        for (;;) {
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                // These two concern a single attempt, so accepting goes on; another error ends the
                // thread.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            set_timeouts(c, 2s);
            std::string data;
            char buffer[4096];
            bool complete = false;
            while (data.size() <= max_hand_over) {
                const ssize_t n = ::read(c, buffer, sizeof buffer);
                // End of input marks a complete message. A read that fails or times out leaves
                // `complete` false, and the partial data is thrown away.
                if (n == 0) {
                    complete = true;
                    break;
                }
                if (n < 0) break;
                data.append(buffer, static_cast<std::size_t>(n));
            }
            if (!complete) {
                ::close(c);
                continue;
            }
            // Fields end with NUL: the working folder, then the arguments.
            std::vector<std::string> fields;
            // "/home\0-a\0" gives the fields "/home" and "-a": the first becomes the folder, the
            // rest the arguments. Text after the last NUL is ignored.
            std::size_t at = 0;
            while (at < data.size()) {
                const std::size_t end = data.find('\0', at);
                if (end == std::string::npos) break;
                fields.push_back(data.substr(at, end - at));
                at = end + 1;
            }
            std::string folder = fields.empty() ? std::string() : fields.front();
            if (!fields.empty()) fields.erase(fields.begin());
            const bool taken = on_second(std::move(fields), std::move(folder));
            (void)!::write(c, taken ? "ok" : "no", 2);
            ::close(c);
        }
    }).detach();
    return {};
}

// True means that the running instance took the arguments, false that it refused them, and an
// error that it could not be reached or gave no valid reply.
std::expected<bool, std::string> FileInstanceLock::hand_over(const std::vector<std::string>& arguments,
                                                             const std::string& working_folder,
                                                             std::chrono::milliseconds limit) {
    auto addr = unix_address(socket_path_);
    if (!addr) return std::unexpected(addr.error());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(base::os_error_text(errno));
    set_timeouts(fd, limit);
    // The NUL is added as a character; as a string literal it would count as empty and add
    // nothing.
    std::string payload = working_folder + '\0';
    for (const auto& a : arguments) payload += a + '\0';
    std::expected<bool, std::string> result = true;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr->addr), sizeof addr->addr) != 0) {
        result = std::unexpected(base::os_error_text(errno));
    } else {
        // After the loop the writing side is shut, which tells the listener that the message is
        // complete. Without that it would wait for more, time out and close without a reply.
        std::size_t sent = 0;
        while (sent < payload.size()) {
            // MSG_NOSIGNAL turns a connection closed by the other side into an error here instead
            // of a SIGPIPE that could end the process.
            const ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char reply[2] = {};
        std::size_t got = 0;
        // A stream may deliver the two bytes separately, so reading goes on until both are there
        // or the connection ends.
        while (got < 2) {
            const ssize_t n = ::read(fd, reply + got, 2 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        const std::string_view answer(reply, got);
        if (sent != payload.size() || (answer != "ok" && answer != "no"))
            result = std::unexpected(std::string("the running instance did not acknowledge"));
        else
            result = answer == "ok";
    }
    ::close(fd);
    return result;
}

}  // namespace shell::platform::linux
