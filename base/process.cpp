/*
 * Starts child processes with posix_spawn, collects their output through pipes and ends them by
 * process group. spawn gathers descriptors, arguments and environment, then hands the parent's
 * pipe ends and the process ids to a Child; wait_with_deadline polls that Child and drains its
 * pipes until it exits, is cancelled or runs out of time. An exit is first observed with WNOWAIT
 * and reaped in a separate step, so the id stays reserved while a kill may still use it. A table
 * of atomic group ids connects spawn and Child::wait with the termination handler that
 * TerminationScope installs.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

extern char** environ;

namespace base {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string ExitStatus::describe() const {
    if (!signaled) return "exit code: " + std::to_string(code);
    std::string text = "signal: " + std::to_string(code);
    // Signal 11 with a dump reads "signal: 11 (SIGSEGV), core dumped". sigabbrev_np returns null
    // for a number it has no name for, and the text then keeps the number alone.
    if (const char* abbrev = ::sigabbrev_np(code)) text += std::string(" (SIG") + abbrev + ")";
    if (core_dumped) text += ", core dumped";
    return text;
}

// Kept behind a pointer because the mutex cannot be moved, while a Child can: a move hands over
// the pointer and leaves the source without state.
struct Child::State {
    pid_t pid = -1;
    pid_t group = -1;
    pid_t watcher = -1;  // leads the group when the child was started to end with its parent
    std::chrono::steady_clock::time_point started;
    int fds[3] = {-1, -1, -1};  // parent ends for stdin, stdout, stderr
    std::mutex mutex;           // guards `reaped` against a concurrent kill_group
    bool reaped = false;
    // Set by poll_exit as soon as the exit is seen, and by wait when it reaps; so `reaped` implies
    // a status, but a status does not imply `reaped`.
    std::optional<ExitStatus> status;

    void close_fd(int index) {
        if (fds[index] >= 0) ::close(fds[index]);
        fds[index] = -1;
    }
    ~State() {
        for (int i = 0; i < 3; ++i) close_fd(i);
    }
};

namespace {

// Groups of children started with `end_with_parent`, ended by the termination handler. A
// slot is cleared before the group's leader is reaped.
constexpr std::size_t kGroupSlots = 64;
// 0 marks a free slot. The entries are atomics because the signal handler reads them and could not
// take a lock that the interrupted code may hold.
std::atomic<pid_t> g_groups[kGroupSlots];
std::atomic<int> g_pending_signal{0};

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Claims the first free slot by compare-and-exchange, so two threads that register at once cannot
// take the same one.
void register_group(pid_t group) {
    for (auto& slot : g_groups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group)) return;
    }
}

void unregister_group(pid_t group) {
    for (auto& slot : g_groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

// Restricted to atomics and kill, which may run in a signal handler. The signal is recorded before
// the kills, so code that runs later can see it through pending().
extern "C" void on_termination_signal(int signal) {
    const int saved = errno;
    g_pending_signal.store(signal);
    for (auto& slot : g_groups) {
        const pid_t group = slot.load();
        // A free slot must be skipped: kill with 0 would signal this process's own group.
        if (group > 0) ::kill(-group, SIGKILL);
    }
    // kill may change errno, and the interrupted code may be about to read it.
    errno = saved;
}

// Blocks the termination signals for as long as it lives, so that a group is registered
// before the handler can look for it.
class BlockTermination {
public:
    BlockTermination() {
        sigset_t set;
        ::sigemptyset(&set);
        for (int s : kTerminationSignals) ::sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~BlockTermination() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    // The mask from before, put back as it was, so a signal the caller had already blocked stays
    // blocked.
    sigset_t old_;
};

// Forks the watcher: it leads a new process group and kills that group when this process
// dies. Only async-signal-safe calls run in it.
std::expected<pid_t, std::string> start_watcher() {
    const pid_t parent = ::getpid();
    sigset_t all;
    sigset_t old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    // Forked with every signal blocked, so no inherited handler runs in the watcher and an early
    // SIGUSR1 stays pending until sigwaitinfo takes it.
    const pid_t pid = ::fork();
    // The watcher never returns from this branch. It closes all inherited descriptors, because a
    // pipe end left open here would keep the other side from seeing end of file.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
        // The parent may have died before the death signal was asked for.
        if (::getppid() != parent) {
            ::kill(0, SIGKILL);
            ::_exit(0);
        }
        ::close_range(0, ~0U, 0);
        sigset_t wake;
        ::sigemptyset(&wake);
        ::sigaddset(&wake, SIGUSR1);
        for (;;) {
            siginfo_t info;
            // The parent check makes a SIGUSR1 sent for another reason harmless: the group is
            // killed only when the watcher has been given a new parent. kill with 0 reaches the
            // whole group, the watcher included.
            if (::sigwaitinfo(&wake, &info) == SIGUSR1 && ::getppid() != parent) ::kill(0, SIGKILL);
        }
    }
    // Saved at once, since the calls below may overwrite the errno of a failed fork.
    const int err = errno;
    if (pid > 0) ::setpgid(pid, pid);  // also here, so the group exists before the child joins it
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return std::unexpected(os_error_text(err));
    return pid;
}

// Clears the slot before reaping, because the id may be reused afterwards and the handler would
// then hit a stranger's group. The signal goes to the watcher alone, so other members of the group
// keep running.
void end_watcher(pid_t watcher) {
    unregister_group(watcher);
    ::kill(watcher, SIGKILL);
    while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// waitid puts the exit code or the signal number into the same field, si_status; si_code tells
// which. Both callers ask only for WEXITED, so stops and continues do not arrive here.
ExitStatus from_siginfo(const siginfo_t& info) {
    ExitStatus st;
    if (info.si_code == CLD_EXITED) {
        st.code = info.si_status;
    } else {
        st.signaled = true;
        st.code = info.si_status;
        st.core_dumped = info.si_code == CLD_DUMPED;
    }
    return st;
}

// Moves a descriptor above the standard ones, keeping it close-on-exec, so that dup2 onto
// 0..2 in the child always makes a fresh, inheritable copy.
int lift_fd(int fd) {
    if (fd > 2) return fd;
    int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // close may change errno, which the caller reads when the copy failed. The old descriptor is
    // closed in either case, so the caller owns only the returned one.
    int err = errno;
    ::close(fd);
    errno = err;
    return lifted;
}

// The '=' check requires the full name: PATH matches "PATH=/bin" but not "PATHS=/bin".
bool name_matches(const char* entry, std::string_view name) {
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

std::vector<std::string> build_environment(const SpawnOptions& o) {
    std::vector<std::string> env;
    if (!o.clear_environment && environ != nullptr) {
        for (char** e = environ; *e != nullptr; ++e) {
            bool drop = false;
            for (const auto& name : o.unset_environment) drop = drop || name_matches(*e, name);
            // An inherited entry is dropped when its name is about to be set, so the new value
            // replaces it. A name both unset and set ends up set.
            for (const auto& kv : o.set_environment) drop = drop || name_matches(*e, kv.first);
            if (!drop) env.emplace_back(*e);
        }
    }
    for (const auto& kv : o.set_environment) env.push_back(kv.first + "=" + kv.second);
    return env;
}

// Owns what spawn builds up until the Child takes over, so each early return there releases it.
class SpawnResources {
public:
    SpawnResources() {
        actions_ok_ = ::posix_spawn_file_actions_init(&actions) == 0;
        attr_ok_ = ::posix_spawnattr_init(&attr) == 0;
    }
    // Destroys only what was initialised. The child's pipe ends are closed after a successful
    // start too: a write end left open in the parent would keep its reads from reaching end of
    // file.
    ~SpawnResources() {
        if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions);
        if (attr_ok_) ::posix_spawnattr_destroy(&attr);
        for (int fd : child_ends)
            if (fd >= 0) ::close(fd);
        for (int fd : parent_ends)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return actions_ok_ && attr_ok_; }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int child_ends[3] = {-1, -1, -1};
    int parent_ends[3] = {-1, -1, -1};

private:
    bool actions_ok_ = false;
    bool attr_ok_ = false;
};

}  // namespace

// The counterpart of from_siginfo for the raw status word that waitpid fills in.
ExitStatus from_wait_status(int raw) {
    ExitStatus st;
    if (WIFEXITED(raw)) {
        st.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        st.signaled = true;
        st.code = WTERMSIG(raw);
        st.core_dumped = WCOREDUMP(raw);
    }
    return st;
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // Takes the old child out first; its destructor runs at the end of this block, after the
        // new state is in place, and kills and reaps a child still unreaped. The self check
        // prevents a Child from ending itself.
        Child dying(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

Child::~Child() {
    // A moved-from Child has no state and nothing to end.
    if (!state_) return;
    if (!reaped()) {
        (void)kill_group(SIGKILL);
        (void)wait();
    }
}

// Like the other accessors and the wait and kill members, this reads through state_, so it must
// not be called on a moved-from Child.
pid_t Child::pid() const {
    return state_->pid;
}
pid_t Child::group() const {
    return state_->group;
}
std::chrono::steady_clock::time_point Child::started() const {
    return state_->started;
}
int Child::stdin_fd() const {
    return state_->fds[0];
}
int Child::stdout_fd() const {
    return state_->fds[1];
}
int Child::stderr_fd() const {
    return state_->fds[2];
}
void Child::close_stdin() {
    state_->close_fd(0);
}

bool Child::reaped() const {
    std::lock_guard lock(state_->mutex);
    return state_->reaped;
}

std::expected<std::optional<ExitStatus>, std::string> Child::poll_exit() {
    // Once seen, the exit is answered from the stored status without another system call.
    if (state_->status) return state_->status;
    siginfo_t info{};
    for (;;) {
        // With WNOHANG, waitid also returns 0 when the child is still running; a process id still
        // at 0 is what tells that case apart.
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
        if (errno != EINTR) return std::unexpected(os_error_text(errno));
    }
    if (info.si_pid == 0) return std::optional<ExitStatus>{};
    state_->status = from_siginfo(info);
    return state_->status;
}

std::expected<ExitStatus, std::string> Child::wait() {
    if (reaped()) return *state_->status;
    // Wait without reaping first, so that kill_group stays safe while this thread blocks.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return std::unexpected(os_error_text(errno));
    }
    // The child has already exited, so waitpid does not block and the lock is held briefly. A
    // concurrent kill_group either finds the id still reserved or sees `reaped` and does nothing.
    std::lock_guard lock(state_->mutex);
    int raw = 0;
    pid_t got;
    while ((got = ::waitpid(state_->pid, &raw, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) return std::unexpected(os_error_text(errno));
    state_->status = from_wait_status(raw);
    state_->reaped = true;
    // The watcher's id names the group, so it goes last and under the same lock, when `reaped`
    // already stops further kills.
    if (state_->watcher > 0) {
        end_watcher(state_->watcher);
        state_->watcher = -1;
    }
    return *state_->status;
}

std::expected<void, std::string> Child::kill_group(int signal) {
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return {};
    // ESRCH means that no process is left in the group, which counts as success.
    if (::kill(-state_->group, signal) != 0 && errno != ESRCH) return std::unexpected(os_error_text(errno));
    return {};
}

std::expected<void, std::string> kill_process_group(pid_t group) {
    // 0 would signal the caller's own group, and a negative id would become positive and name a
    // single process.
    if (group <= 0) return std::unexpected(os_error_text(EINVAL));
    if (::kill(-group, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(os_error_text(errno));
    return {};
}

std::expected<Child, std::string> spawn(const SpawnOptions& o) {
    if (o.argv.empty() || o.argv[0].empty()) return std::unexpected(os_error_text(EINVAL));
    // The system cuts every text at its first NUL byte, so that one would start another thing.
    for (const std::string& a : o.argv)
        if (a.find('\0') != std::string::npos)
            return std::unexpected(std::string("an argument holds a NUL byte"));
    if (o.working_folder.find('\0') != std::string::npos)
        return std::unexpected(std::string("the working folder holds a NUL byte"));
    SpawnResources r;
    if (!r.ok()) return std::unexpected(os_error_text(ENOMEM));

    const Stdio modes[3] = {o.stdin_mode, o.stdout_mode, o.stderr_mode};
    for (int i = 0; i < 3; ++i) {
        int rc = 0;
        switch (modes[i]) {
            case Stdio::inherit:
                break;
            case Stdio::null_device:
                rc = ::posix_spawn_file_actions_addopen(&r.actions, i, "/dev/null",
                                                        i == 0 ? O_RDONLY : O_WRONLY, 0);
                break;
            case Stdio::pipe: {
                int p[2];
                // Close-on-exec from the moment of creation, so a process started meanwhile by
                // another thread does not keep these ends open.
                if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
                int read_end = lift_fd(p[0]);
                int write_end = lift_fd(p[1]);
                if (read_end < 0 || write_end < 0) {
                    int err = errno;
                    if (read_end >= 0) ::close(read_end);
                    if (write_end >= 0) ::close(write_end);
                    return std::unexpected(os_error_text(err));
                }
                // The child reads from stdin and writes to the other two, so the ends swap for
                // index 0. From here on `r` closes them.
                r.child_ends[i] = i == 0 ? read_end : write_end;
                r.parent_ends[i] = i == 0 ? write_end : read_end;
                rc = ::posix_spawn_file_actions_adddup2(&r.actions, r.child_ends[i], i);
                break;
            }
        }
        if (rc != 0) return std::unexpected(os_error_text(rc));
    }

    // A relative program path means the parent's current folder, not the child's.
    std::string program = o.argv[0];
    if (!o.working_folder.empty()) {
        // The folder change happens in the child before the program is started, so a relative path
        // is made absolute first: "bin/tool" with the parent in /srv becomes "/srv/bin/tool". A
        // bare name to be looked up through PATH is left as it is.
        const bool searched = o.search_path && o.argv[0].find('/') == std::string::npos;
        if (!searched && o.argv[0][0] != '/') {
            char buf[4096];
            if (::getcwd(buf, sizeof buf) == nullptr) return std::unexpected(os_error_text(errno));
            program = std::string(buf) + "/" + o.argv[0];
        }
        if (int rc = ::posix_spawn_file_actions_addchdir_np(&r.actions, o.working_folder.c_str()); rc != 0)
            return std::unexpected(os_error_text(rc));
    }

    // With a watcher the child joins the watcher's group, registered before the termination
    // handler can run.
    BlockTermination blocked;
    // Checked after blocking: a signal arriving on this thread from now on waits until the group
    // is registered, and the handler then finds it.
    if (o.end_with_parent && g_pending_signal.load() != 0) return std::unexpected(os_error_text(EINTR));
    pid_t watcher = -1;
    if (o.end_with_parent) {
        auto started = start_watcher();
        if (!started) return std::unexpected(started.error());
        watcher = *started;
    }
    // Ends the watcher on each early return. It refers to the variable itself, so setting
    // `watcher` to -1 below passes the duty on to the Child.
    struct WatcherGuard {
        pid_t& pid;
        ~WatcherGuard() {
            if (pid > 0) end_watcher(pid);
        }
    } watcher_guard{watcher};

    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    // The child gets an empty signal mask and default actions; otherwise it would inherit the
    // termination signals blocked just above. Group 0 makes it the leader of a new group.
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int rc = ::posix_spawnattr_setflags(&r.attr, flags); rc != 0)
        return std::unexpected(os_error_text(rc));
    ::posix_spawnattr_setpgroup(&r.attr, watcher > 0 ? watcher : 0);
    ::posix_spawnattr_setsigmask(&r.attr, &none);
    ::posix_spawnattr_setsigdefault(&r.attr, &all);

    // The pointer arrays refer into these strings, so the strings must stay alive and unchanged
    // until the spawn call returns.
    std::vector<std::string> env = build_environment(o);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = o.argv;
    std::vector<char*> argvp;
    argvp.reserve(args.size() + 1);
    for (auto& a : args) argvp.push_back(a.data());
    argvp.push_back(nullptr);

    pid_t pid = -1;
    int rc = o.search_path
                 ? ::posix_spawnp(&pid, program.c_str(), &r.actions, &r.attr, argvp.data(), envp.data())
                 : ::posix_spawn(&pid, program.c_str(), &r.actions, &r.attr, argvp.data(), envp.data());
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) return std::unexpected(os_error_text(rc));

    auto state = std::make_unique<Child::State>();
    state->pid = pid;
    state->group = watcher > 0 ? watcher : pid;
    state->watcher = watcher;
    // Still under the blocked signals, and only after the child has joined the group.
    if (watcher > 0) register_group(watcher);
    watcher = -1;
    state->started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        // Moved out of `r`, whose destructor would otherwise close the descriptors the Child now
        // owns.
        state->fds[i] = r.parent_ends[i];
        r.parent_ends[i] = -1;
    }
    return Child(std::move(state));
}

namespace {

struct Reader {
    int fd;
    // Points into the result of wait_with_deadline, which therefore must not move before the last
    // read.
    CapturedStream* into;
    std::size_t keep;
};

void keep_tail(CapturedStream& s, std::size_t keep, bool final_trim) {
    // Trimmed when twice the size is reached, so that each byte is moved at most once or so.
    const std::size_t slack = keep > SIZE_MAX / 2 ? SIZE_MAX : 2 * keep + 1;
    const std::size_t limit = final_trim ? keep : slack;
    if (s.tail.size() > limit) s.tail.erase(0, s.tail.size() - keep);
}

// Reads what is available; returns false at end of file or on a read error.
bool read_available(const Reader& r, int max_reads) {
    char buf[1 << 16];
    // The bound returns control to the caller even when the writer never pauses: 16 reads of 64
    // KiB take at most 1 MiB. True means that the stream is still open, whether or not data is
    // left.
    for (int n = 0; n < max_reads; ++n) {
        ssize_t got = ::read(r.fd, buf, sizeof buf);
        if (got > 0) {
            r.into->tail.append(buf, static_cast<std::size_t>(got));
            r.into->total_bytes += static_cast<std::uint64_t>(got);
            keep_tail(*r.into, r.keep, false);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

}  // namespace

std::expected<WaitResult, std::string> wait_with_deadline(Child& child, const WaitOptions& options) {
    using clock = std::chrono::steady_clock;
    WaitResult result;
    std::vector<Reader> readers;
    if (child.stdout_fd() >= 0) readers.push_back({child.stdout_fd(), &result.out, options.keep_bytes});
    if (child.stderr_fd() >= 0) readers.push_back({child.stderr_fd(), &result.err, options.keep_bytes});
    // read_available reads until nothing is left, which would block on an ordinary pipe and hold
    // up the deadline.
    for (const auto& r : readers) ::fcntl(r.fd, F_SETFL, ::fcntl(r.fd, F_GETFL) | O_NONBLOCK);

    // At least 1 ms, so an interval of zero or less does not turn the wait into a busy loop.
    const auto poll_interval = std::max(options.poll_interval, std::chrono::milliseconds(1));
    const bool has_deadline = options.deadline.has_value();
    const clock::time_point deadline =
        has_deadline ? child.started() + *options.deadline : clock::time_point::max();
    const bool piped = !readers.empty();
    std::chrono::milliseconds ended_interval{1};

    // The kill comes before the wait, which would otherwise block on a child that is still
    // running. Reading comes after it, when all that the child itself wrote is already in the
    // pipes.
    auto finish = [&](bool end_group) -> std::expected<WaitResult, std::string> {
        if (end_group) {
            if (auto k = child.kill_group(SIGKILL); !k) return std::unexpected(k.error());
        }
        auto st = child.wait();
        if (!st) return std::unexpected(st.error());
        // What the child wrote before it ended; a descendant still writing is not waited for.
        for (const auto& r : readers) read_available(r, 256);
        keep_tail(result.out, options.keep_bytes, true);
        keep_tail(result.err, options.keep_bytes, true);
        result.status = *st;
        // `result` is captured by reference, so without the move the captured output would be
        // copied.
        return std::move(result);
    };

    // The order decides the outcome: a cancel wins over an exit not yet seen, and an exit seen in
    // the same round as the deadline is reported as an exit, not a timeout.
    for (;;) {
        if (options.cancel != nullptr && options.cancel->load()) {
            result.cancelled = true;
            return finish(true);
        }
        if (TerminationScope::pending() != 0) {
            result.cancelled = true;
            return finish(true);
        }
        auto ended = child.poll_exit();
        if (!ended) return std::unexpected(ended.error());
        if (*ended) return finish(options.end_group_on_exit);

        auto now = clock::now();
        if (has_deadline && now >= deadline) {
            result.timed_out = true;
            return finish(true);
        }
        // Once every piped stream has ended the exit follows at once: check again soon.
        auto interval = poll_interval;
        if (piped && readers.empty()) {
            // With a poll interval of 50 ms the waits run 1, 2, 4, 8, 16, 32 and then 50 ms.
            interval = std::min(poll_interval, ended_interval);
            if (ended_interval < poll_interval) ended_interval *= 2;
        }
        auto wake = now + interval;
        if (has_deadline && deadline < wake) wake = deadline;

        while ((now = clock::now()) < wake) {
            // Rounded up, since a remainder of 0.4 ms would become a zero timeout and make the
            // loop spin until `wake`.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
            std::vector<pollfd> fds;
            for (const auto& r : readers) fds.push_back({r.fd, POLLIN, 0});
            // With no streams left this is a plain sleep. A signal interrupts it with EINTR, and
            // the wait then resumes for the time left.
            int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
            if (n < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
            if (n <= 0) continue;
            std::vector<Reader> open;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                // A hang-up also sets revents, and the read then returns the remaining data or end
                // of file.
                if (fds[i].revents == 0 || read_available(readers[i], 16)) {
                    open.push_back(readers[i]);
                }
            }
            readers = std::move(open);  // a stream at its end is no longer polled
            // Back to the outer loop at once, so the exit is checked without sleeping out the
            // interval.
            if (readers.empty()) break;
        }
    }
}

namespace {

int g_scope_depth = 0;
struct sigaction g_previous[std::size(kTerminationSignals)];

}  // namespace

TerminationScope::TerminationScope() {
    // Scopes nest: only the outermost one saves and installs the handlers, and only its end
    // restores them.
    if (g_scope_depth++ > 0) return;
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = on_termination_signal;
        ::sigemptyset(&action.sa_mask);
        // Blocks all three while the handler runs, so one termination signal cannot interrupt the
        // handling of another.
        for (int s : kTerminationSignals) ::sigaddset(&action.sa_mask, s);
        ::sigaction(kTerminationSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
        ::sigaction(kTerminationSignals[i], &action, nullptr);
    }
}

TerminationScope::~TerminationScope() {
    if (--g_scope_depth > 0) return;
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        ::sigaction(kTerminationSignals[i], &g_previous[i], nullptr);
    // Taken after the old handlers are back, so the raise below reaches them and not the scope's
    // own. Clearing it lets spawn work again if the process lives on.
    const int signal = g_pending_signal.exchange(0);
    if (signal == 0) return;
    // Handled now as before the scope: by default this ends the process.
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

int TerminationScope::pending() {
    return g_pending_signal.load();
}

}  // namespace base
