/*
 * Answers the page's commands on panel windows: opening one under the first free label of a fixed
 * set, closing, moving, measuring and listing them, and describing the monitors. Nothing here
 * records which panels are open; the window system is asked by label each time, so a slot is free
 * whenever no window bears its label. Opening picks the label and creates a hidden window under
 * open_mutex, then places and shows it after the lock is released. Failures travel back as the
 * error text of the result.
 */
#include "shell/commands/panels.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "shell/platform/bridge_policy.h"

namespace shell::commands {
namespace {

// Choosing a free slot and making its window is one step for concurrent opens.
std::mutex open_mutex;

constexpr double panel_width = 520;
constexpr double panel_height = 760;
// In physical pixels, as the page gives its sizes, and so applied before the division by the
// scale.
constexpr std::int32_t min_panel_side = 200;

bool url_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Places the new panel where the page asked; failures keep the default size or place.
void place(platform::Window& window, const RequestedGeometry& g) {
    // Stays 1.0 when the monitor cannot be read, is absent or reports a scale of zero or less,
    // which also keeps the divisions below valid.
    double scale = 1.0;
    if (auto m = window.current_monitor(); m && *m && (*m)->scale > 0) scale = (*m)->scale;
    // The size is set in logical units and the position in physical ones, so just the size is
    // divided: 900 wide at scale 2 is set as 450 and covers 900 pixels. A width of 150 or -5 is
    // raised to 200 first.
    const double width = std::max(g[2], min_panel_side);
    const double height = std::max(g[3], min_panel_side);
    (void)window.set_inner_size({width / scale, height / scale});
    (void)window.set_outer_position({g[0], g[1]});
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Three output bytes per input byte is the worst case, so the string does not grow in the
    // loop.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte such as C3 would be negative and `c >> 4` would index
        // before the table; unsigned, it gives C and 3.
        const auto c = static_cast<unsigned char>(ch);
        if (url_safe(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::expected<std::string, std::string> panel_url(const std::vector<std::string>& panneaux) {
    std::string joined;
    for (std::size_t i = 0; i < panneaux.size(); ++i) {
        if (i) joined += ',';
        joined += panneaux[i];
    }
    // Joined first and encoded after, so the separating commas are escaped too: journal and db
    // give ?p=journal%2Cdb.
    std::string url = std::string(panel_page_url) + "?p=" + percent_encode(joined);
    if (!platform::origin_of(url))
        return std::unexpected("URL de panneau invalide : " + url + " n'a pas d'origine");
    return url;
}

CommandResult fenetre_panneau_ouvrir(platform::WindowSystem& windows,
                                     const std::vector<std::string>& panneaux,
                                     const std::optional<RequestedGeometry>& geometrie) {
    // An empty list is refused, but a list holding one empty id passes and opens the page with an
    // empty `p`.
    if (panneaux.empty()) return std::unexpected(std::string("Aucun panneau demande"));
    std::shared_ptr<platform::Window> window;
    std::string label;
    {
        // Held until the window exists. If it were released after the search, two callers could
        // find the same label free.
        std::lock_guard lock(open_mutex);
        // Fills gaps first: with panneau-1 and panneau-3 open, the new window becomes panneau-2.
        for (std::string_view l : PANEL_WINDOW_LABELS)
            if (!windows.find_window(l)) {
                label = l;
                break;
            }
        if (label.empty())
            return std::unexpected("Les " + std::to_string(PANEL_WINDOW_LABELS.size()) +
                                   " emplacements de fenetre sont occupes");
        auto url = panel_url(panneaux);
        if (!url) return std::unexpected(url.error());
        platform::WindowConfig config;
        config.label = label;
        config.url = std::move(*url);
        config.title = "Corvane";
        config.inner_size = {panel_width, panel_height};
        config.show_menu = true;  // the same menu bar as the main window's
        config.visible = false;   // shown once placed
        auto made = windows.create_window(config);
        if (!made) return std::unexpected(made.error());
        window = std::move(*made);
    }
    if (geometrie) place(*window, *geometrie);
    // When showing fails, the window already exists and keeps its slot; the caller gets the error
    // and no label.
    if (auto shown = window->show(); !shown) return std::unexpected(shown.error());
    return app::Json(label);
}

CommandResult fenetre_panneau_fermer(platform::WindowSystem& windows, const std::string& label) {
    if (auto window = windows.find_window(label)) {
        if (auto closed = window->close(); !closed) return std::unexpected(closed.error());
    }
    return app::Json(nullptr);
}

CommandResult fenetres_panneaux_lister(platform::WindowSystem& windows) {
    app::Json labels = app::Json::array();
    for (std::string_view l : PANEL_WINDOW_LABELS)
        if (windows.find_window(l)) labels.push_back(l);
    return labels;
}

CommandResult fenetre_panneau_deplacer(platform::WindowSystem& windows, const std::string& label,
                                       std::int32_t x, std::int32_t y) {
    auto window = windows.find_window(label);
    if (!window) return std::unexpected("Fenetre inconnue : " + label);
    if (auto moved = window->set_outer_position({x, y}); !moved) return std::unexpected(moved.error());
    return app::Json(nullptr);
}

CommandResult fenetre_panneau_geometrie(platform::WindowSystem& windows, const std::string& label) {
    auto window = windows.find_window(label);
    if (!window) return std::unexpected("Fenetre inconnue : " + label);
    const auto geometry = window_geometry(*window);
    if (!geometry) return std::unexpected(std::string("Geometrie indisponible"));
    return geometry_json(*geometry);
}

CommandResult ecrans_lister(platform::WindowSystem& windows) {
    // The monitors are read from the window system itself; the main window merely has to exist.
    if (!windows.find_window("main")) return std::unexpected(std::string("Fenetre principale absente"));
    const auto primary = windows.primary_monitor();
    const auto monitors = windows.monitors();
    if (!monitors) return std::unexpected(monitors.error());
    // Empty when there is no primary monitor or it cannot be read, which is not treated as a
    // failure.
    const std::string primary_name = primary ? primary->name : "";
    app::Json out = app::Json::array();
    for (const auto& m : *monitors) {
        app::Json e = app::Json::object();
        e["nom"] = m.name;
        e["x"] = m.x;
        e["y"] = m.y;
        e["largeur"] = m.width;
        e["hauteur"] = m.height;
        e["echelle"] = m.scale;
        // Monitors are matched by name. Without the test for an empty name, an unnamed monitor
        // would equal the empty primary_name and be marked as primary.
        e["principal"] = !m.name.empty() && m.name == primary_name;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace shell::commands
