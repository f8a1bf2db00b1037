// Test-only probe of a running shell (see linux_platform.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "shell/platform/linux/gtk_window_system.h"

namespace shell::platform::linux {

// The label, path, origin and callback are passed by value, so the caller's own may go once a call
// returns; system is a reference and must outlive whatever the probe still does with it.
void start_probe(GtkWindowSystem& system, std::string label, std::filesystem::path out_dir);
void start_error_probe(GtkWindowSystem& system, std::filesystem::path out_dir, std::function<void()> then);
void start_main_probe(GtkWindowSystem& system, std::string origin, std::filesystem::path out_dir,
                      std::function<void()> then);
void start_panel_probe(GtkWindowSystem& system, std::string origin, std::filesystem::path out_dir);

}  // namespace shell::platform::linux
