// Test-only handling of a window's native menu bar through its widgets, and screen capture.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "shell/platform/linux/gtk_window_system.h"

namespace shell::platform::linux {

// Activates the menu entry at `path` (child indices from the bar down, separators counted)
// of the window `label`, as a click on it does. Event-loop thread only.
Status activate_menu_entry(GtkWindowSystem& system, std::string_view label,
                           const std::vector<std::size_t>& path);
// Opens the submenu at `index` of the bar of the window `label`, as a click on its title does.
Status open_menu(GtkWindowSystem& system, std::string_view label, std::size_t index);
// Closes any open submenu of that bar.
Status close_menus(GtkWindowSystem& system, std::string_view label);
// Writes the whole screen (every mapped window, popups included) to `file` as PNG.
Status save_screen(const std::filesystem::path& file);

}  // namespace shell::platform::linux
