// Scale and zoom commands: the monitor numbers of the invoking window and the zoom factor
// applied to every window but the splash.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/commands/panels.h"
#include "shell/platform/platform.h"

namespace shell::commands {

inline constexpr double min_zoom = 0.5;
inline constexpr double max_zoom = 2.0;

struct Echelle {
    std::uint32_t largeur = 0;  // of the window's monitor, physical pixels; 0 without one
    std::uint32_t hauteur = 0;
    double systeme = 1.0;      // the monitor's scale factor
    double auto_factor = 1.0;  // the automatic zoom for that monitor
    double applique = 0;       // the factor the command applied; 0 when none
};

// `window` may be null (gone): it then has no monitor.
Echelle measure_echelle(platform::Window* window, platform::Console& console, double applied);
app::Json serialize_echelle(const Echelle& e);

// A chosen factor: 1 when not finite, else limited to [min_zoom, max_zoom].
double limit_zoom_factor(double facteur);
// Failures are only written to the error stream.
void apply_zoom(platform::Window& window, double factor, platform::Console& console);

// The invoking window's `Echelle`, `applique` 0.
CommandResult echelle_info(platform::Platform& platform, std::string_view window_label);
// Applies `facteur` (limited), or the automatic zoom when none, to the invoking window and
// to every other window but the splash.
CommandResult echelle_definir(platform::Platform& platform, std::string_view window_label,
                              std::optional<double> facteur);

}  // namespace shell::commands
