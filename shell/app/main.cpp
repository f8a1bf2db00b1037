// corvane: the desktop shell.
#include <cstdlib>
#include <iostream>

#include "shell/app/shell.h"
#include "shell/app/startup_maintenance.h"
#include "shell/app/window_config.h"
#include "shell/commands/dispatcher.h"
#include "shell/commands/zrl_runner.h"
#include "shell/menu/menu_actions.h"
#include "shell/menu/menu_builder.h"
#include "shell/menu/menu_labels.h"
#include "shell/platform/linux/linux_platform.h"
#include "shell/platform/linux/linux_processes.h"
#include "shell/platform/linux/system_services.h"

namespace {

using namespace std::chrono_literals;

// How long the end of the shell waits for its tasks once the model runs were interrupted.
constexpr auto task_bound = 3s;
// After a signal, the quit's stop of the backend (2 s, 5 s, then force, up to 10 s for the
// group) and the task bound have passed long before this.
constexpr auto signal_last_resort = 30s;

}  // namespace

int main(int argc, char** argv) {
    namespace linux = shell::platform::linux;
    if (linux::is_backend_launcher(argc, argv)) linux::run_backend_launcher(argc, argv);
    linux::catch_exit_signals();

    linux::LinuxOptions options;
    options.application_id = shell::app::app_identifier;
    options.assets = shell::app::asset_protocol();
    options.policy = shell::app::bridge_policy();
    linux::ProcessEnvironment environment;
    linux::XdgKnownFolders folders(environment);
    const auto local = folders.local_app_data();
    if (local) {
        options.web_data_dir = shell::app::webview_storage_dir(*local);
        options.web_cache_dir = shell::app::webview_cache_dir(*local);
    }
    std::optional<std::filesystem::path> runtime_dir;
    if (auto dir = environment.get("XDG_RUNTIME_DIR"); dir && !dir->empty() && dir->front() == '/')
        runtime_dir = *dir;

    linux::LinuxProcesses processes(folders.program_path().value_or(std::filesystem::path()));
    linux::LoopbackHttp http;
    linux::FileInstanceLock lock(runtime_dir, local.value_or(folders.temp_dir()));

    auto platform = linux::make_linux_platform(std::move(options));
    if (!platform) {
        std::cerr << "error while building the application: " << platform.error() << "\n";
        return 1;
    }
    // Test-only: CORVANE_TEST_PROBE=<folder> checks the splash page and quits.
    if (const char* probe = std::getenv("CORVANE_TEST_PROBE"); probe && *probe)
        (*platform)->start_probe(std::string(shell::app::splash_label), probe);
    // The native menu: built inside shell_main, once the edition can be asked for its modules.
    shell::app::Shell* running = nullptr;
    shell::app::StartupHooks hooks;
    hooks.build_native_menu = [&running](std::string_view language) {
        return shell::menu::build_native_menu(
            language, [&running](std::string_view m) { return running->editions().module_allowed(m); });
    };
    hooks.remove_left_runs = [&running] {
        auto base =
            shell::commands::zrl_work_base(running->platform().environment, running->settings().data_dir());
        if (!base) return;
        for (const auto& folder : shell::commands::remove_left_work_dirs(*base))
            running->platform().console.out(
                "[App] Dossier de travail d'une exécution interrompue supprimé : " + folder);
    };
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    shell::app::Shell app((*platform)->platform(), std::move(hooks),
                          shell::app::ShellServices{processes, http, lock}, std::move(arguments));
    running = &app;
    app.platform().windows.set_menu_event_handler(shell::menu::menu_event_handler(
        app.platform().windows, app.platform().console, [&app] { app.quitter_application(); }));
    shell::commands::CommandServices services;
    services.set_quitting = [&app] { return app.quitting().exchange(true); };
    services.stop_backend = [&app] { app.stop_backend(); };
    services.relancer_application = [&app] { app.relancer_application(); };
    services.menu_label = [](std::string_view language, std::string_view id) {
        return shell::menu::menu_label(shell::menu::menu_labels(language), id);
    };
    // Declared after the shell: its end waits for running tasks, which use the shell.
    shell::commands::Dispatcher commands(app, std::move(services));
    app.set_command_handler(commands.handler());
    app.set_end_tasks([&commands] { (void)commands.end_tasks(task_bound); });
    processes.watch_exit_signals([&app](int signal) { app.quit_on_signal(signal); }, signal_last_resort);
    // Test-only: CORVANE_TEST_MAIN_PROBE=<folder> records the backend's page in the main
    // window, then quits through the tray's quit item.
    // CORVANE_TEST_ERROR_PROBE=<folder> does the same with the error the splash page shows.
    auto quit_from_tray = [&app] {
        app.on_tray_event(shell::platform::TrayEvent{shell::platform::TrayEvent::Kind::menu_item,
                                                     std::string(shell::app::tray_quit_id)});
    };
    if (const char* probe = std::getenv("CORVANE_TEST_MAIN_PROBE"); probe && *probe)
        (*platform)->start_main_probe(std::string(shell::app::backend_origin), probe, quit_from_tray);
    if (const char* probe = std::getenv("CORVANE_TEST_ERROR_PROBE"); probe && *probe)
        (*platform)->start_error_probe(probe, quit_from_tray);
    // CORVANE_TEST_PANEL_PROBE=<folder>: the first panel window's menu bar, screenshots, and
    // a choice in that menu.
    if (const char* probe = std::getenv("CORVANE_TEST_PANEL_PROBE"); probe && *probe)
        (*platform)->start_panel_probe(std::string(shell::app::backend_origin), probe);
    const int code = app.shell_main();
    processes.end_all_groups();
    // A task still running past its bound uses what the ends below destroy: leave without them.
    if (!commands.end_tasks(0ms)) processes.exit_now(code);
    return code;
}
