/*
 * Turns a monitor's size and scale into a zoom factor for the web view, and wraps the window calls
 * so that a failure becomes a line on the error stream.
 */
#include "shell/app/monitor_scale.h"

#include <algorithm>

namespace shell::app {

double auto_zoom(std::uint32_t w, std::uint32_t h, double s) {
    // Written as !(s > 0) so that a NaN scale also gives 1.
    if (w == 0 || h == 0 || !(s > 0)) return 1.0;
    // 1920 × 1080 at scale 1.5: min(0.914, 0.8) gives 0.8, above the floor of 0.667.
    double r = std::min(w / (1400.0 * s), h / (900.0 * s));
    if (s < 1) return 1.0;
    r = std::max(r, 1.0 / s);
    return std::min(r, 1.0);
}

void apply_zoom(platform::Window& window, double factor, platform::Console& console) {
    if (auto s = window.set_zoom(factor); !s)
        console.err("[Échelle] with_webview indisponible : " + s.error());
}

std::optional<MonitorSize> current_monitor_size(platform::Window& window, platform::Console& console) {
    auto monitor = window.current_monitor();
    if (!monitor) {
        console.err("[Échelle] current_monitor a échoué : " + monitor.error());
        return std::nullopt;
    }
    if (!*monitor) {
        console.err("[Échelle] Aucun moniteur rendu par current_monitor");
        return std::nullopt;
    }
    return MonitorSize{(*monitor)->width, (*monitor)->height, (*monitor)->scale};
}

}  // namespace shell::app
