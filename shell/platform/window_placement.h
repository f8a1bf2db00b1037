// Where a window goes on its monitor.
#pragma once

#include <cstdint>

namespace shell::platform {

// A rectangle of the screen (a monitor or its work area), in any one unit.
struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct WindowCorner {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const WindowCorner&, const WindowCorner&) = default;
};

// The top-left corner of a window of `width` × `height` centred in `area`. Along an axis on
// which the window is larger than the area, the corner sits on the area's edge instead, so the
// window's top and left (its menu bar) stay on the screen and only the far side is cut.
WindowCorner centred_in(const ScreenArea& area, std::int32_t width, std::int32_t height);

}  // namespace shell::platform
