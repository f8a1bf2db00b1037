// Commands of the detached panel windows and of the monitor list.
//
// Each answers the JSON value sent back to the page, or the failure text. They may run on any
// thread: the window system carries their window requests to the event loop.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/panel_events.h"
#include "shell/app/strict_json.h"
#include "shell/platform/window_system.h"

namespace shell::commands {

using app::geometry_json;
using app::is_panel_label;
using app::on_panel_window_event;
using app::panel_closed_event;
using app::PANEL_WINDOW_LABELS;
using app::window_geometry;
using app::WindowGeometry;

using CommandResult = std::expected<app::Json, std::string>;

inline constexpr std::string_view panel_page_url = "http://localhost:8001/static/panneau_detache.html";

// [x, y, largeur, hauteur], as the page sends it back to reopen a panel where it was.
using RequestedGeometry = std::array<std::int32_t, 4>;

// Byte by byte over UTF-8: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX.
std::string percent_encode(std::string_view text);
// The panel page showing `panneaux`, joined with commas and encoded.
std::expected<std::string, std::string> panel_url(const std::vector<std::string>& panneaux);

// Opens the first free panel slot; answers its label.
CommandResult fenetre_panneau_ouvrir(platform::WindowSystem& windows,
                                     const std::vector<std::string>& panneaux,
                                     const std::optional<RequestedGeometry>& geometrie);
// Closes the window `label` at once (no close request); null also when there is none.
CommandResult fenetre_panneau_fermer(platform::WindowSystem& windows, const std::string& label);
// The labels of the panel windows that exist, in slot order.
CommandResult fenetres_panneaux_lister(platform::WindowSystem& windows);
CommandResult fenetre_panneau_deplacer(platform::WindowSystem& windows, const std::string& label,
                                       std::int32_t x, std::int32_t y);
CommandResult fenetre_panneau_geometrie(platform::WindowSystem& windows, const std::string& label);
// Every monitor: nom, x, y, largeur, hauteur, echelle, principal.
CommandResult ecrans_lister(platform::WindowSystem& windows);

}  // namespace shell::commands
