// Other processes: the backend child the shell starts, the process table it cleans up, and
// the restart of the shell itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/platform/result.h"

namespace shell::platform {

// A started backend: it and every process it starts, in any group or session, end with the
// shell whatever way the shell ends.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    virtual int pid() const = 0;
    // Whether it has ended, without waiting.
    virtual std::expected<bool, std::string> has_exited() = 0;
    // Ends it and every process it started, at once.
    virtual Status kill_group() = 0;
    // Waits until it has ended and releases it.
    virtual void wait() = 0;
    // Whether it ends with the shell whatever way the shell ends.
    virtual bool tied_to_shell() const = 0;
};

struct BackendLaunch {
    std::filesystem::path program;
    std::filesystem::path working_folder;
    // Added to the shell's environment, replacing variables of the same names.
    std::vector<std::pair<std::string, std::string>> environment;
    // Receives the standard error; empty or unopenable: discarded.
    std::filesystem::path stderr_file;
    // Called once, on a thread of the platform, when the backend has ended (whoever ended it);
    // never after its ChildProcess has been destroyed.
    std::function<void()> on_end;
};

struct ProcessEntry {
    int pid = 0;
    unsigned uid = 0;
    std::filesystem::path executable;  // as the system reports it
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual std::expected<std::unique_ptr<ChildProcess>, std::string> start_backend(
        const BackendLaunch& launch) = 0;
    // Every process whose executable can be read.
    virtual std::expected<std::vector<ProcessEntry>, std::string> list() = 0;
    virtual int self_pid() = 0;
    virtual unsigned self_uid() = 0;
    // Ends the process at once.
    virtual Status kill(int pid) = 0;
    // Waits up to `limit` for the process to be gone.
    virtual void wait_gone(int pid, std::chrono::milliseconds limit) = 0;
    // Starts the program (its own path) anew with `arguments` and these variables added to
    // its environment, without waiting for it.
    virtual Status restart_self(const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& environment) = 0;
    // Ends the process at once with `code` (a stand-in may return).
    virtual void exit_now(int code) = 0;
};

// The loopback HTTP client and port probe.
struct HttpAnswer {
    int status = 0;
    std::string body;
};

struct HttpTimeouts {
    std::chrono::milliseconds connect{500};
    std::chrono::milliseconds read{800};
    std::chrono::milliseconds write{800};
    // The whole request, when set.
    std::optional<std::chrono::milliseconds> overall;
};

class LocalHttp {
public:
    virtual ~LocalHttp() = default;
    // True when a TCP connection to 127.0.0.1:`port` is made within `limit`.
    virtual bool probe(std::uint16_t port, std::chrono::milliseconds limit) = 0;
    virtual std::expected<HttpAnswer, std::string> get(std::uint16_t port, const std::string& path,
                                                       HttpTimeouts timeouts) = 0;
    virtual std::expected<HttpAnswer, std::string> post(
        std::uint16_t port, const std::string& path,
        const std::vector<std::pair<std::string, std::string>>& headers, HttpTimeouts timeouts) = 0;
    // Binds [::1]:`port` without listening, for the rest of the process: nobody else can listen
    // there, and a client that tries ::1 first is refused and goes on to 127.0.0.1.
    enum class Hold {
        held,        // bound now or already
        in_use,      // someone else has it
        no_address,  // the system has no IPv6 loopback: nothing to hold
    };
    virtual Hold hold_ipv6_loopback(std::uint16_t port) = 0;
};

// The lock that marks the live instance, and the channel through which a second start hands
// its arguments to the first.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    enum class Outcome { acquired, held, failed };
    // Tries once for the edition of `appdata_subdir`; `acquired` keeps the lock for the rest
    // of the process.
    virtual Outcome try_acquire(std::string_view appdata_subdir) = 0;
    // Once acquired: accepts hand-overs and calls `on_second` (on any thread) with the
    // arguments and the working folder of each; its answer (false: declined) goes back.
    virtual Status listen(std::function<bool(std::vector<std::string>, std::string)> on_second) = 0;
    // Hands these arguments over to the live instance; waits at most `limit` for its answer:
    // true taken, false declined (the instance is quitting).
    virtual std::expected<bool, std::string> hand_over(const std::vector<std::string>& arguments,
                                                       const std::string& working_folder,
                                                       std::chrono::milliseconds limit) = 0;
};

}  // namespace shell::platform
