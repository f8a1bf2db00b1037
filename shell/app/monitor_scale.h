// Monitor measurement and the automatic zoom factor.
#pragma once

#include <cstdint>
#include <optional>

#include "shell/platform/console.h"
#include "shell/platform/window_system.h"

namespace shell::app {

struct MonitorSize {
    std::uint32_t width = 0;   // physical pixels
    std::uint32_t height = 0;  // physical pixels
    double scale = 1.0;
};

// The zoom that fits the 1400 × 900 reference layout, between 1 / scale and 1.
double auto_zoom(std::uint32_t width, std::uint32_t height, double scale);

// Sets the zoom of the window's web view; a failure is written to the error stream.
void apply_zoom(platform::Window& window, double factor, platform::Console& console);

// The window's monitor; failures are written to the error stream.
std::optional<MonitorSize> current_monitor_size(platform::Window& window, platform::Console& console);

}  // namespace shell::app
