// corvane: the desktop shell.
#include <cstdlib>
#include <iostream>

#include "shell/app/shell.h"
#include "shell/app/startup_maintenance.h"
#include "shell/app/window_config.h"
#include "shell/commands/dispatcher.h"
#include "shell/menu/menu_actions.h"
#include "shell/menu/menu_builder.h"
#include "shell/menu/menu_labels.h"
#include "shell/platform/linux/linux_platform.h"
#include "shell/platform/linux/linux_processes.h"
#include "shell/platform/linux/system_services.h"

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
    processes.watch_exit_signals((*platform)->platform().windows);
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
    return code;
}
