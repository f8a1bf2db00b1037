// Panel window labels, window geometry and the events of panel windows: the application's
// window-event handler and the panel commands both use them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/strict_json.h"
#include "shell/platform/window_system.h"

namespace shell::app {

// The only labels of panel windows, in the order free slots are taken.
inline constexpr std::array<std::string_view, 4> PANEL_WINDOW_LABELS = {"panneau-1", "panneau-2", "panneau-3",
                                                                        "panneau-4"};
inline constexpr std::string_view panel_closed_event = "fenetre-panneau-fermee";

inline bool is_panel_label(std::string_view label) {
    for (std::string_view l : PANEL_WINDOW_LABELS)
        if (l == label) return true;
    return false;
}

// Outer position and inner size, physical pixels.
struct WindowGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
};

// None when either query fails.
inline std::optional<WindowGeometry> window_geometry(platform::Window& window) {
    const auto position = window.outer_position();
    if (!position) return std::nullopt;
    const auto size = window.inner_size();
    if (!size) return std::nullopt;
    return WindowGeometry{position->x, position->y, size->width, size->height};
}

// [x, y, largeur, hauteur].
inline Json geometry_json(const WindowGeometry& g) {
    return Json::array({g.x, g.y, g.largeur, g.hauteur});
}

// A panel's close request tells the main window's page where the panel was; every other
// event of a panel is ignored. Never holds the close back.
inline bool on_panel_window_event(platform::WindowSystem& windows, platform::Window& window,
                                  const platform::WindowEvent& event) {
    if (event.kind != platform::WindowEvent::Kind::close_requested) return false;
    const auto geometry = window_geometry(window);
    Json payload = Json::object();
    payload["label"] = window.label();
    payload["geometrie"] = geometry ? geometry_json(*geometry) : Json(nullptr);
    if (auto main = windows.find_window("main"))
        (void)main->emit(std::string(panel_closed_event), payload.dump());
    return false;
}

}  // namespace shell::app
