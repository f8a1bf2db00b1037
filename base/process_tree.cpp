#include "base/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace base {

namespace {

// The parent id in /proc/<pid>/stat: the second field after the command's closing parenthesis.
pid_t parent_of(const char* pid_text) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid_text);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    buf[n] = 0;
    const char* close = std::strrchr(buf, ')');
    if (close == nullptr) return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

void pause_briefly() {
    timespec t{0, 2'000'000};
    ::nanosleep(&t, nullptr);
}

}  // namespace

std::vector<pid_t> own_children() {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') continue;
        if (parent_of(name) == self) out.push_back(static_cast<pid_t>(std::atoi(name)));
    }
    ::closedir(dir);
    return out;
}

std::optional<ExitStatus> end_descendants(pid_t group, pid_t watched) {
    std::optional<ExitStatus> status;
    // The group's id stays reserved while its unreaped leader (a child of ours) holds it.
    if (group > 0) ::kill(-group, SIGKILL);
    for (;;) {
        for (;;) {
            int raw = 0;
            const pid_t got = ::waitpid(-1, &raw, WNOHANG);
            if (got > 0) {
                if (got == watched) status = from_wait_status(raw);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == ECHILD) return status;
            break;
        }
        // Unreaped children keep their ids: nothing else can be reached by mistake.
        for (pid_t child : own_children()) ::kill(child, SIGKILL);
        pause_briefly();
    }
}

namespace {

// The signals reach the watcher through a pipe: a library may have started a thread of its
// own, which a blocked mask in this thread would not cover.
int g_wake_pipe[2] = {-1, -1};

extern "C" void on_watch_signal(int signal) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signal);
    (void)!::write(g_wake_pipe[1], &b, 1);
    errno = saved;
}

}  // namespace

void run_tree_watcher(const TreeWatch& watch) {
    if (::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) ::_exit(127);
    struct sigaction action {};
    action.sa_handler = on_watch_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (watch.argv.empty() || ::getppid() != watch.parent) ::_exit(127);  // the parent is already gone

    int err_fd = -1;
    if (!watch.stderr_file.empty())
        err_fd = ::open(watch.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err_fd < 0) err_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<char*> argv;
    for (const auto& a : watch.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t self = ::getpid();
    const pid_t program = ::fork();
    if (program == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self) ::_exit(127);
        if (err_fd >= 0 && err_fd != 2) ::dup2(err_fd, 2);
        ::execv(argv[0], argv.data());  // the handlers fall back to their defaults
        // Only async-signal-safe calls here: another thread may have held a lock at the fork.
        const char* reason = ::strerrordesc_np(errno);
        for (const char* part : std::initializer_list<const char*>{"cannot start ", argv[0], ": ",
                                                                   reason ? reason : "error", "\n"})
            (void)!::write(2, part, std::strlen(part));
        ::_exit(127);
    }
    if (program < 0) ::_exit(127);
    ::setpgid(program, program);  // also here, so that the group exists before it is ended
    if (err_fd >= 0) ::close(err_fd);

    // A SIGCHLD that came before this point is still in the pipe.
    for (bool done = false; !done;) {
        pollfd wake{g_wake_pipe[0], POLLIN, 0};
        if (::poll(&wake, 1, -1) < 0 && errno != EINTR) break;
        unsigned char got[64];
        const ssize_t n = ::read(g_wake_pipe[0], got, sizeof got);
        bool terminate = false;
        for (ssize_t i = 0; i < n; ++i) terminate = terminate || got[i] == SIGTERM;
        if (terminate) break;
        // Orphans of the tree that end while the program runs are reaped; the program itself
        // stays unreaped until its group has been ended.
        for (;;) {
            siginfo_t ended{};
            if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (ended.si_pid == 0) break;
            if (ended.si_pid == program) {
                done = true;
                break;
            }
            while (::waitpid(ended.si_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    const auto status = end_descendants(program, program);
    if (!status) ::_exit(128 + SIGKILL);
    ::_exit(status->signaled ? 128 + status->code : status->code);
}

}  // namespace base
