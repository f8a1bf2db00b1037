// corvane: the desktop shell.
#include <cstdlib>
#include <iostream>

#include "shell/app/shell.h"
#include "shell/app/window_config.h"
#include "shell/commands/dispatcher.h"
#include "shell/menu/menu_actions.h"
#include "shell/menu/menu_builder.h"
#include "shell/menu/menu_labels.h"
#include "shell/platform/linux/linux_platform.h"
#include "shell/platform/linux/system_services.h"

int main() {
  namespace linux = shell::platform::linux;
  linux::LinuxOptions options;
  options.application_id = shell::app::app_identifier;
  options.assets = shell::app::asset_protocol();
  options.policy = shell::app::bridge_policy();
  {
    linux::ProcessEnvironment environment;
    linux::XdgKnownFolders folders(environment);
    if (auto local = folders.local_app_data())
      options.web_data_dir = *local / std::string(shell::app::app_identifier) / "webkit";
  }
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
    return shell::menu::build_native_menu(language, [&running](std::string_view m) {
      return running->editions().module_allowed(m);
    });
  };
  shell::app::Shell app((*platform)->platform(), std::move(hooks));
  running = &app;
  app.platform().windows.set_menu_event_handler(shell::menu::menu_event_handler(
      app.platform().windows, app.platform().console, [&app] { app.quitter_application(); }));
  shell::commands::CommandServices services;
  services.menu_label = [](std::string_view language, std::string_view id) {
    return shell::menu::menu_label(shell::menu::menu_labels(language), id);
  };
  // Declared after the shell: its end waits for running tasks, which use the shell.
  shell::commands::Dispatcher commands(app, std::move(services));
  app.set_command_handler(commands.handler());
  return app.shell_main();
}
