// Linux processes, loopback HTTP and the live-instance lock.
//
// The backend is started through the program itself in its launcher role, which stays as
// the watcher of the backend's tree (base::run_tree_watcher): a child subreaper that gets
// SIGTERM at the death of its parent, a thread of the shell that lives as long as the shell.
// It starts the backend in a process group of its own, with its standard error on the log,
// and when the shell dies, when it gets SIGTERM or when the backend ends, it ends the
// backend's group and every other descendant, in any group or session, then exits.
// SIGTERM, SIGINT and SIGHUP of the shell are handed to the shell's own quit, which asks the
// backend to stop first.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/platform/processes.h"
#include "shell/platform/window_system.h"

namespace shell::platform::linux {

// The launcher role's first argument.
inline constexpr std::string_view launcher_flag = "--corvane-lanceur-backend";
// True when argv asks for the launcher role; then `run_backend_launcher` never returns
// (it becomes the backend or exits 127).
bool is_backend_launcher(int argc, char** argv);
[[noreturn]] void run_backend_launcher(int argc, char** argv);

// Catches SIGTERM, SIGINT and SIGHUP for `watch_exit_signals`; call first thing in main.
void catch_exit_signals();

class LinuxProcesses final : public Processes {
public:
    explicit LinuxProcesses(std::filesystem::path self_program);
    ~LinuxProcesses() override;

    std::expected<std::unique_ptr<ChildProcess>, std::string> start_backend(
        const BackendLaunch& launch) override;
    std::expected<std::vector<ProcessEntry>, std::string> list() override;
    int self_pid() override;
    unsigned self_uid() override;
    Status kill(int pid) override;
    void wait_gone(int pid, std::chrono::milliseconds limit) override;
    Status restart_self(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment) override;
    void exit_now(int code) override;

    // Ends every backend tree still running and waits (bounded) for it (exit paths).
    void end_all_groups();
    // Waits for SIGTERM, SIGINT or SIGHUP on a thread of its own and hands the first one to
    // `on_signal` (the orderly quit); when the process is still there `last_resort` later,
    // ends the backend groups and the process with code 128 + signal.
    void watch_exit_signals(std::function<void(int signal)> on_signal, std::chrono::seconds last_resort);

    struct Registry;

private:
    struct Spawner;
    std::filesystem::path self_program_;
    std::shared_ptr<Registry> registry_;
    std::unique_ptr<Spawner> spawner_;
};

class LoopbackHttp final : public LocalHttp {
public:
    bool probe(std::uint16_t port, std::chrono::milliseconds limit) override;
    std::expected<HttpAnswer, std::string> get(std::uint16_t port, const std::string& path,
                                               HttpTimeouts t) override;
    std::expected<HttpAnswer, std::string> post(
        std::uint16_t port, const std::string& path,
        const std::vector<std::pair<std::string, std::string>>& headers, HttpTimeouts t) override;
    // Without SO_REUSEADDR or SO_REUSEPORT (with both sides setting SO_REUSEADDR, Linux lets a
    // second socket bind and listen beside a holder that does not listen), close-on-exec.
    Hold hold_ipv6_loopback(std::uint16_t port) override;

private:
    std::mutex hold_mutex_;
    int held_fd_ = -1;  // kept open until the process ends
};

// flock(2) on `<folder>/<subdir>-instance-vivante.lock` (close-on-exec, held until exit),
// the folder being $XDG_RUNTIME_DIR, else `<data root>/<subdir>`; hand-overs through the
// Unix socket `.sock` beside it.
class FileInstanceLock final : public InstanceLock {
public:
    FileInstanceLock(std::optional<std::filesystem::path> runtime_dir, std::filesystem::path data_root);
    ~FileInstanceLock() override;
    Outcome try_acquire(std::string_view appdata_subdir) override;
    Status listen(std::function<bool(std::vector<std::string>, std::string)> on_second) override;
    std::expected<bool, std::string> hand_over(const std::vector<std::string>& arguments,
                                               const std::string& working_folder,
                                               std::chrono::milliseconds limit) override;

    const std::filesystem::path& lock_path() const { return lock_path_; }
    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    std::optional<std::filesystem::path> runtime_dir_;
    std::filesystem::path data_root_;
    std::filesystem::path lock_path_;
    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

}  // namespace shell::platform::linux
