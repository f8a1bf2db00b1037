/*
 * Answers two commands with a window's monitor measure as JSON, and sets one zoom factor on the
 * windows. The factor is either the caller's, brought into range, or the automatic one computed
 * from the monitor's size and scale. It is settled before any window is touched, and the monitor
 * is measured afresh for the answer.
 */
#include "shell/commands/scale.h"

#include <algorithm>
#include <cmath>

#include "shell/app/monitor_scale.h"
#include "shell/app/window_config.h"

namespace shell::commands {

Echelle measure_echelle(platform::Window* window, platform::Console& console, double applied) {
    Echelle e;
    if (window) {
        if (auto m = app::current_monitor_size(*window, console)) {
            e.largeur = m->width;
            e.hauteur = m->height;
            e.systeme = m->scale;
        }
    }
    e.auto_factor = app::auto_zoom(e.largeur, e.hauteur, e.systeme);
    e.applique = applied;
    return e;
}

app::Json serialize_echelle(const Echelle& e) {
    app::Json out = app::Json::object();
    out["largeur"] = e.largeur;
    out["hauteur"] = e.hauteur;
    out["systeme"] = e.systeme;
    out["auto"] = e.auto_factor;
    out["applique"] = e.applique;
    return out;
}

double limit_zoom_factor(double facteur) {
    // The clamp alone would let NaN through and turn an infinity into a limit instead of the
    // neutral 1.
    if (!std::isfinite(facteur)) return 1.0;
    return std::clamp(facteur, min_zoom, max_zoom);
}

void apply_zoom(platform::Window& window, double factor, platform::Console& console) {
    if (auto s = window.set_zoom(factor); !s)
        console.err("[Échelle] with_webview indisponible : " + s.error());
}

CommandResult echelle_info(platform::Platform& platform, std::string_view window_label) {
    auto window = platform.windows.find_window(window_label);
    return serialize_echelle(measure_echelle(window.get(), platform.console, 0));
}

CommandResult echelle_definir(platform::Platform& platform, std::string_view window_label,
                              std::optional<double> facteur) {
    auto invoking = platform.windows.find_window(window_label);
    double z = 1.0;
    if (facteur) {
        z = limit_zoom_factor(*facteur);
    } else {
        const auto m = invoking ? app::current_monitor_size(*invoking, platform.console) : std::nullopt;
        // Returned before any zoom is set, so a failed automatic choice leaves the windows as they
        // were.
        if (!m) return std::unexpected(std::string("moniteur illisible"));
        z = app::auto_zoom(m->width, m->height, m->scale);
    }
    if (invoking) apply_zoom(*invoking, z, platform.console);
    // The invoking window was zoomed above, so its label is skipped. When no window has that
    // label, the loop still reaches the others.
    for (const auto& w : platform.windows.windows())
        if (w->label() != window_label && w->label() != app::splash_label)
            apply_zoom(*w, z, platform.console);
    return serialize_echelle(measure_echelle(invoking.get(), platform.console, z));
}

}  // namespace shell::commands
