/*
 * Supplies the settings that the shell's windows, tray and script bridge are set up with, and
 * serves the embedded pages. asset_protocol() ties the page scheme to resolve_page(), which picks
 * a page, decompresses it and attaches its security policy. The window and bridge settings derive
 * their page addresses from asset_protocol() too, so scheme and host are stated in one place. No
 * function here keeps state, so they can be called in any order.
 */
#include "shell/app/window_config.h"

#include <cmath>

#include "shell/app/embedded_pages.h"

namespace shell::app {

platform::AssetProtocol asset_protocol() {
    platform::AssetProtocol p;
    p.scheme = "corvane";
    p.host = "app";
    p.resolve = resolve_page;
    return p;
}

// Puts the hashes right behind 'unsafe-eval', which must therefore stay in the script-src part of
// the fixed policy. Browsers ignore 'unsafe-inline' once a hash is present, so a page with hashes
// runs only the inline scripts they match, while a page without them keeps the fixed policy.
std::string page_content_security_policy(std::string_view script_hashes) {
    std::string csp(content_security_policy);
    if (script_hashes.empty()) return csp;
    const std::string_view anchor = "'unsafe-eval'";
    const std::size_t at = csp.find(anchor);
    csp.insert(at + anchor.size(), " " + std::string(script_hashes));
    return csp;
}

std::optional<platform::ServedAsset> resolve_page(std::string_view path) {
    const auto pages = embedded_pages();
    const platform::EmbeddedAsset* found = nullptr;
    const platform::EmbeddedAsset* placeholder = nullptr;
    for (const auto& page : pages) {
        if (page.name == path) found = &page;
        if (page.name == "index.html") placeholder = &page;
    }
    // An unknown name is no failure; nothing is returned only when the placeholder is missing too
    // or decompression fails.
    if (!found) found = placeholder;
    if (!found) return std::nullopt;
    auto body = platform::decompress_asset(*found);
    if (!body) return std::nullopt;
    return platform::ServedAsset{std::move(*body), std::string(found->mime),
                                 page_content_security_policy(found->script_hashes)};
}

platform::BridgePolicy bridge_policy() {
    platform::BridgePolicy policy;
    // The empty label list stands for every window, while the backend's origin is tied to the
    // labels listed with it.
    policy.rules.push_back({asset_protocol().origin(), {}});
    policy.rules.push_back(
        {std::string(backend_origin), {"main", "panneau-1", "panneau-2", "panneau-3", "panneau-4"}});
    return policy;
}

// If no embedded page has this name, resolve_page() serves index.html in its place.
std::string splash_page_name(std::string_view edition_id) {
    return "splash_" + std::string(edition_id) + ".html";
}

platform::WindowConfig main_window_config() {
    platform::WindowConfig c;
    c.label = main_label;
    c.url = asset_protocol().url("index.html");
    c.title = "Corvane";
    c.inner_size = {1400, 900};
    c.centered = true;
    c.resizable = c.maximizable = c.minimizable = c.closable = true;
    // Starts hidden, unlike the splash window, so it has to be shown explicitly later.
    c.visible = false;
    c.decorations = false;
    c.focused = true;
    c.show_menu = true;
    c.icon = app_icon(256);
    return c;
}

platform::WindowConfig splash_window_config(std::string_view edition_id, std::string_view display_name) {
    platform::WindowConfig c;
    c.label = splash_label;
    c.url = asset_protocol().url(splash_page_name(edition_id));
    c.title = display_name;
    c.inner_size = {500, 400};
    c.resizable = false;
    c.decorations = false;
    c.focused = true;
    c.skip_taskbar = false;
    c.centered = true;
    c.visible = true;
    c.icon = app_icon(256);
    return c;
}

platform::TrayConfig tray_config() {
    platform::TrayConfig t;
    t.id = app_identifier;
    t.tooltip = "Corvane";
    t.icon = app_icon(512);
    t.menu = {
        {std::string(tray_open_id), "Ouvrir Corvane"}, {"", ""}, {std::string(tray_quit_id), "Quitter"}};
    return t;
}

// Pixels are four bytes each, red, green, blue and alpha, row by row. The buffer starts as zeros,
// so whatever lies outside the disc stays transparent.
platform::Image app_icon(std::uint32_t size) {
    // A disc in the product's accent colour with a lighter ring.
    platform::Image image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
    // Distances run between pixel centres: at size 256 the middle is 127.5, the disc's radius
    // 117.76, and the lighter ring lies between 92.16 and 102.4.
    const double c = (size - 1) / 2.0;
    const double outer = size * 0.46;
    const double ring = size * 0.36;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c);
            if (d > outer) continue;
            // Widened to size_t first, so the offset isn't computed in 32 bits.
            std::uint8_t* p = &image.rgba[(std::size_t{y} * size + x) * 4];
            const bool light = d > ring && d < ring + size * 0.04;
            p[0] = light ? 0x5B : 0x0F;
            p[1] = light ? 0x85 : 0x34;
            p[2] = light ? 0xD4 : 0x74;
            p[3] = 0xFF;
        }
    }
    return image;
}

}  // namespace shell::app
