// corvane: the desktop shell.
#include <cstdlib>
#include <iostream>

#include "shell/app/shell.h"
#include "shell/app/window_config.h"
#include "shell/commands/dispatcher.h"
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
  shell::app::Shell app((*platform)->platform());
  // Declared after the shell: its end waits for running tasks, which use the shell.
  shell::commands::Dispatcher commands(app, shell::commands::CommandServices{});
  app.set_command_handler(commands.handler());
  return app.shell_main();
}
