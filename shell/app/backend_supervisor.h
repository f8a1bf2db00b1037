// The backend server's life on the shell's side: its start and readiness (the supervisor
// thread), its stop, and the clean-up of backends that earlier runs left behind.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/edition.h"
#include "shell/platform/platform.h"
#include "shell/platform/processes.h"

namespace shell::app {

inline constexpr std::uint16_t backend_port = 8001;
inline constexpr int ready_attempts = 40;

// One readiness answer judged against this run's instance id.
enum class Readiness { NotReady, Ready, Etranger };
Readiness judge_ready_answer(const std::expected<platform::HttpAnswer, std::string>& answer,
                             std::string_view instance_id);
std::string_view readiness_name(Readiness r);

// 32 lower-case hexadecimal digits from two 64-bit numbers.
std::expected<std::string, std::string> draw_instance_id(platform::RandomSource& random);

struct SupervisorInputs {
    std::string language;
    std::string token;
    std::string network_mode;
};

class BackendSupervisor {
public:
    BackendSupervisor(platform::Platform platform, Editions& editions, platform::Processes& processes,
                      platform::LocalHttp& http);
    // Stops a supervisor still running at its next step and waits for it (bounded), since it
    // uses what its owner is about to destroy.
    ~BackendSupervisor();

    // The run's instance id, drawn on first use.
    const std::string& instance_id();

    // Runs the supervisor on a new detached thread; false when the thread cannot be made.
    bool start(SupervisorInputs inputs);
    // The supervisor itself, on the calling thread.
    void run(const SupervisorInputs& inputs);
    // Makes a running supervisor return at its next step; true once no supervisor runs
    // (false when `limit` passed first).
    bool cancel_and_wait(std::chrono::milliseconds limit);

    // Asks the tracked backend to stop, then forces it; then ends this installation's
    // backend executables still running (not when the instance lock is unknown).
    void stop_backend();

    // The instance lock could not be made: another shell may be running, so no process but
    // the backend this one started is ended (no orphan clean-up, no port freeing).
    void set_lock_unknown() { lock_unknown_.store(true); }
    bool lock_unknown() const { return lock_unknown_.load(); }

    // The paths this installation's backend may run from.
    std::vector<std::filesystem::path> backend_executables();
    // Ends processes of this user whose executable is exactly one of `backend_executables`,
    // also when that file was replaced since (the shell's own executable never); gives their
    // ids and paths.
    std::vector<platform::ProcessEntry> end_installation_backends();

    // The backend's standard error: logs/backend_amorce.log in the data folder, emptied; an
    // empty path when it cannot be opened.
    std::filesystem::path backend_log_path();

    bool tracking_backend();

private:
    struct Located {
        std::filesystem::path program;
        std::filesystem::path working_folder;
    };
    std::expected<Located, std::string> locate_backend(const std::filesystem::path& app_dir);
    bool liberer_port();
    // The started backend has ended (by itself or stopped): its origin loses the bridge.
    void backend_ended();
    // The failure text, or nothing once ready.
    std::optional<std::string> wait_for_server();
    void emit(std::string_view event, std::string_view text);
    // Sleeps; false once the supervisor is cancelled.
    bool pause(std::chrono::milliseconds duration);

    platform::Platform platform_;
    Editions& editions_;
    platform::Processes& processes_;
    platform::LocalHttp& http_;
    std::once_flag id_once_;
    std::string instance_id_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};  // the started backend has ended
    std::atomic<bool> lock_unknown_{false};
    std::mutex slot_mutex_;
    std::unique_ptr<platform::ChildProcess> slot_;
    std::atomic<bool> cancelled_{false};
    std::mutex run_mutex_;
    std::condition_variable run_done_;
    int running_ = 0;
};

}  // namespace shell::app
