// The running shell: start-up sequence, set-up hook, tray and main-window close handling.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/backend_supervisor.h"
#include "shell/app/boot_trace.h"
#include "shell/app/edition.h"
#include "shell/app/settings.h"
#include "shell/platform/platform.h"

namespace shell::app {

// Steps that later parts of the shell plug in; an empty one is skipped.
struct StartupHooks {
    std::function<bool(std::chrono::seconds allowed_wait)>
        detect_live_instance;  // true: another instance lives
    std::function<void()> orphelins;
    std::function<void(bool other_instance_alive)> mise_a_jour;
    std::function<std::vector<platform::MenuNode>(std::string_view language)> build_native_menu;
    std::function<void(const std::string& language, const std::string& token,
                       const std::string& network_mode)>
        start_supervisor;
    std::function<void()> stop_backend;
    // Removes what model runs of ended shells left behind (normal starts only).
    std::function<void()> remove_left_runs;
    // A second start hands its arguments over to the live instance; gives the exit code, or
    // none when the live instance declined because it is quitting past a relaunch.
    std::function<std::optional<int>()> hand_over;
};

// The system services behind the backend, the single instance and the restart; without
// them the hooks above are all the shell does.
struct ShellServices {
    platform::Processes& processes;
    platform::LocalHttp& http;
    platform::InstanceLock& lock;
};

class Shell {
public:
    explicit Shell(platform::Platform platform, StartupHooks hooks = {},
                   std::optional<ShellServices> services = {}, std::vector<std::string> arguments = {});
    ~Shell();

    // The start-up sequence; returns the event loop's exit code (or 1 when the application
    // cannot be built, 3 on an internal error).
    int shell_main();
    // The set-up hook: splash window, main window title and size, zoom, security token.
    platform::Status setup();

    Editions& editions() { return editions_; }
    Settings settings();
    BootTrace& boot() { return boot_; }
    const std::string& security_token() const { return token_; }
    // The run's instance id (32 hexadecimal digits), drawn on first use.
    const std::string& instance_id();
    platform::Platform& platform() { return platform_; }
    // The handler of the pages' commands, installed by shell_main; without one every command
    // is answered as not found.
    void set_command_handler(platform::CommandHandler handler) { command_handler_ = std::move(handler); }
    BackendSupervisor* backend() { return backend_.get(); }

    // Set once a quit or a relaunch is under way; never cleared.
    std::atomic<bool>& quitting() { return quitting_; }
    std::atomic<bool>& relaunch_requested() { return relaunch_; }

    void show_main_window();
    // Hides the windows, then on a new thread stops the backend and ends the running tasks,
    // then exits with `exit_code` (or relaunches when a second start came meanwhile). Later
    // calls do nothing.
    void quitter_application(int exit_code = 0);
    // SIGTERM, SIGINT or SIGHUP: the quit above with exit code 128 + `signal`; before the
    // shell has windows, an exit at once with that code.
    void quit_on_signal(int signal);
    // Stops the tracked backend (shutdown request, bounded wait, then force).
    void stop_backend();
    // Starts the shell anew with CORVANE_RELANCE=1 and ends this process with code 0.
    void relancer_application();
    // Another start of the shell handed over to this one (event-loop thread).
    void on_second_instance(const std::vector<std::string>& arguments, const std::string& working_folder);
    // A hand-over as it arrives (any thread): false declines it, once this shell is going to
    // exit without a relaunch, so that the new start waits for the exit and starts itself.
    bool accept_second_instance(const std::vector<std::string>& arguments, const std::string& working_folder);
    // Interrupts the model runs and waits, bounded, for the running tasks; set by the
    // program once its command handler exists.
    void set_end_tasks(std::function<void()> end_tasks) { end_tasks_ = std::move(end_tasks); }
    void on_tray_event(const platform::TrayEvent& event);
    // True keeps the window open.
    bool on_window_event(platform::Window& window, const platform::WindowEvent& event);

private:
    std::filesystem::path compute_boot_log_path();
    void fit_main_window(platform::Window& main);
    // Decides, once, whether the process ends by a relaunch (a second start asked for one or
    // was accepted and not yet shown) or by an exit; from then on hand-overs get the answer.
    bool decide_relaunch();
    void end_tasks();

    platform::Platform platform_;
    StartupHooks hooks_;
    std::optional<ShellServices> services_;
    std::vector<std::string> arguments_;
    Editions editions_;
    BootTrace boot_;
    std::unique_ptr<BackendSupervisor> backend_;
    std::string token_;
    platform::CommandHandler command_handler_;
    std::string fallback_instance_id_;
    std::once_flag fallback_id_once_;
    std::atomic<bool> quitting_{false};
    std::atomic<bool> relaunch_{false};
    std::atomic<bool> has_windows_{false};
    std::function<void()> end_tasks_;
    enum class Ending { undecided, exit, relaunch };
    std::mutex ending_mutex_;
    Ending ending_ = Ending::undecided;  // under ending_mutex_
    int pending_shows_ = 0;              // accepted hand-overs not yet shown; under ending_mutex_
};

// 43 characters of the URL-safe Base64 alphabet, each drawn uniformly.
std::expected<std::string, std::string> draw_security_token(platform::RandomSource& random);

}  // namespace shell::app
