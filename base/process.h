// Child processes: started from an argument vector (never through a shell), each in its own
// process group, with standard streams on the null device, inherited, or on close-on-exec
// pipes; polled without blocking, waited for under a deadline while their pipes are drained,
// and ended as a whole group.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// "<strerror> (os error N)", the form of every system error text of this library.
std::string os_error_text(int err);

enum class Stdio {
    null_device,  // /dev/null
    inherit,      // the parent's stream
    pipe,         // a pipe whose parent end is close-on-exec
};

struct SpawnOptions {
    // argv[0] is the program. A program name without '/' is looked up through PATH when
    // `search_path` is set; otherwise a relative program path is taken relative to the
    // parent's current folder (not the child's working folder).
    std::vector<std::string> argv;
    bool search_path = false;
    // Current folder of the child; empty keeps the parent's.
    std::string working_folder;
    // The environment: the parent's (unless `clear_environment`), then `unset_environment`
    // removed, then `set_environment` added or replaced ("NAME", "value").
    bool clear_environment = false;
    std::vector<std::string> unset_environment;
    std::vector<std::pair<std::string, std::string>> set_environment;
    Stdio stdin_mode = Stdio::null_device;
    Stdio stdout_mode = Stdio::null_device;
    Stdio stderr_mode = Stdio::null_device;
    // End the child's whole group when this process ends. The group is then led by a small
    // watcher process (forked first, with a parent-death signal) that kills the group when
    // this process dies, SIGKILL included; so the child does not lead its group. Inside a
    // TerminationScope SIGINT, SIGTERM and SIGHUP end the group as well. The parent-death
    // signal follows the thread that calls spawn, so that thread must outlive the child.
    bool end_with_parent = false;
};

// How a child ended.
struct ExitStatus {
    bool signaled = false;  // ended by a signal; `code` is then the signal number
    int code = 0;           // exit code (0..255) or signal number
    bool core_dumped = false;

    bool success() const { return !signaled && code == 0; }
    // "exit code: N", or "signal: N (SIGNAME)" with ", core dumped" when one was written.
    std::string describe() const;
};

// The status of a child as waitpid reports it.
ExitStatus from_wait_status(int raw);

// A started child, in a process group of its own: led by the child itself (the group id is
// its pid), or with `end_with_parent` by its watcher. Until the leader has been reaped its
// pid stays reserved (a zombie holds it), so ending the group never reaches an unrelated
// process; the watcher is reaped only after the child. Destroying a Child that was not
// reaped ends its group with SIGKILL and reaps it.
//
// `kill_group` may be called from another thread while one thread polls or waits; the other
// members are for one thread at a time.
class Child {
public:
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const;
    // The id of the child's process group: its own pid, or its watcher's.
    pid_t group() const;
    std::chrono::steady_clock::time_point started() const;

    // Parent ends of the pipes (-1 when the stream is not a pipe or was closed).
    int stdin_fd() const;
    int stdout_fd() const;
    int stderr_fd() const;
    void close_stdin();

    // Whether the child has ended, without blocking and without reaping it.
    std::expected<std::optional<ExitStatus>, std::string> poll_exit();
    // Blocks until the child ends, then reaps it.
    std::expected<ExitStatus, std::string> wait();
    // Sends `signal` to the child's whole process group. Does nothing once reaped.
    std::expected<void, std::string> kill_group(int signal = SIGKILL);
    bool reaped() const;

private:
    struct State;
    explicit Child(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    friend std::expected<Child, std::string> spawn(const SpawnOptions& options);
};

// Starts a child. The error text is the system's description of why it could not start
// (a missing program, a working folder that cannot be entered, ...), or "an argument holds a
// NUL byte" / "the working folder holds a NUL byte".
std::expected<Child, std::string> spawn(const SpawnOptions& options);

// What `wait_with_deadline` keeps of a piped output stream: the last `keep_bytes` bytes read.
struct CapturedStream {
    std::string tail;
    std::uint64_t total_bytes = 0;
};

struct WaitOptions {
    // Measured from the child's start; without one the wait is unbounded.
    std::optional<std::chrono::milliseconds> deadline;
    // Time between two checks for exit (the pipes are read in between as data comes). Once
    // every piped stream has ended the checks start again at 1 ms and double up to this.
    std::chrono::milliseconds poll_interval{50};
    // Per stream, the most that is kept (the latest bytes).
    std::size_t keep_bytes = std::size_t{1} << 20;
    // Set from another thread to end the child's group early.
    const std::atomic<bool>* cancel = nullptr;
    // Also end the group (SIGKILL) after a normal exit, so no descendant outlives the child.
    bool end_group_on_exit = false;
};

struct WaitResult {
    ExitStatus status;
    bool timed_out = false;  // the deadline passed and the group was killed
    bool cancelled = false;  // `cancel` was set and the group was killed
    CapturedStream out;      // the child's standard output, when piped
    CapturedStream err;      // the child's standard error, when piped
};

// Waits for the child while reading its piped standard output and error, so that a child
// that writes much never blocks on a full pipe. At the deadline (or on cancel) the whole
// group gets SIGKILL and the child is reaped. Pipes are read until the child ends; what a
// descendant still holding them writes later is not waited for. The error text is the
// system's description of a failure to poll or wait.
std::expected<WaitResult, std::string> wait_with_deadline(Child& child, const WaitOptions& options);

// While one exists, SIGINT, SIGTERM and SIGHUP do not end this process at once: every group
// started with `end_with_parent` gets SIGKILL, a `wait_with_deadline` in progress ends its
// child's group and returns as cancelled, no further such child is started (spawn fails
// with EINTR), and when the last scope ends the signal is raised again as it was
// handled before the first scope, so the process ends as it would have, after the clean-up
// that ran inside the scopes. A signal that was ignored stays ignored. For one thread.
class TerminationScope {
public:
    TerminationScope();
    ~TerminationScope();
    TerminationScope(const TerminationScope&) = delete;
    TerminationScope& operator=(const TerminationScope&) = delete;

    // The signal received inside a scope, or 0.
    static int pending();
};

// Sends SIGKILL to a process group by id (for a caller that kept only the id). Safe only
// while the group's leader has not been reaped.
std::expected<void, std::string> kill_process_group(pid_t group);

}  // namespace base
