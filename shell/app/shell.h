// The running shell: start-up sequence, set-up hook, tray and main-window close handling.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/boot_trace.h"
#include "shell/app/edition.h"
#include "shell/app/settings.h"
#include "shell/platform/platform.h"

namespace shell::app {

// Steps that later parts of the shell plug in; an empty one is skipped.
struct StartupHooks {
  std::function<bool(std::chrono::seconds allowed_wait)> detect_live_instance;  // true: another instance lives
  std::function<void()> orphelins;
  std::function<void(bool other_instance_alive)> mise_a_jour;
  std::function<std::vector<platform::MenuNode>(std::string_view language)> build_native_menu;
  std::function<void(const std::string& language, const std::string& token, const std::string& network_mode)>
      start_supervisor;
  std::function<void()> stop_backend;
};

class Shell {
public:
  explicit Shell(platform::Platform platform, StartupHooks hooks = {});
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
  platform::Platform& platform() { return platform_; }
  // The handler of the pages' commands, installed by shell_main; without one every command
  // is answered as not found.
  void set_command_handler(platform::CommandHandler handler) { command_handler_ = std::move(handler); }

  void show_main_window();
  void quitter_application();
  void on_tray_event(const platform::TrayEvent& event);
  // True keeps the window open.
  bool on_window_event(platform::Window& window, const platform::WindowEvent& event);

private:
  std::filesystem::path compute_boot_log_path();
  void fit_main_window(platform::Window& main);

  platform::Platform platform_;
  StartupHooks hooks_;
  Editions editions_;
  BootTrace boot_;
  std::string token_;
  platform::CommandHandler command_handler_;
  std::atomic<bool> quitting_{false};
};

// 43 characters of the URL-safe Base64 alphabet, each drawn uniformly.
std::expected<std::string, std::string> draw_security_token(platform::RandomSource& random);

}  // namespace shell::app
