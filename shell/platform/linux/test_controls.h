// Test-only controls of the Linux window system: what a user or a screen grab does.
// Call them from any thread but the event loop's; they wait for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shell/platform/result.h"
#include "shell/platform/window_system.h"

namespace shell::platform::linux {

// As a click on the window's close button: raises its close request.
Status request_close_as_user(WindowSystem& system, std::string_view label);
// Writes the whole screen, every window on it, as a PNG file.
Status save_screen_png(WindowSystem& system, const std::filesystem::path& file);
// The colour shown on the screen at (x, y), as 0xRRGGBB.
std::expected<std::uint32_t, std::string> screen_pixel(WindowSystem& system, int x, int y);

}  // namespace shell::platform::linux
