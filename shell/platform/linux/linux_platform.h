// The Linux desktop platform: GTK 3 windows hosting WebKitGTK views, AppIndicator tray,
// file-backed key-value store, XDG folders. This header includes no toolkit header.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/bridge_policy.h"
#include "shell/platform/embedded_assets.h"
#include "shell/platform/platform.h"

namespace shell::platform::linux {

struct LinuxOptions {
    std::string application_id;           // names the tray icon and the web data folders
    AssetProtocol assets;                 // the embedded pages
    BridgePolicy policy;                  // who may call the shell
    std::filesystem::path web_data_dir;   // the web views' persistent data; empty: nothing is kept
    std::filesystem::path web_cache_dir;  // their caches
};

class LinuxPlatform {
public:
    virtual ~LinuxPlatform() = default;
    virtual Platform platform() = 0;
    // Test-only: once the window `label` has loaded its page, checks the page, the bridge and
    // another origin, writes probe.json and a screenshot into `out_dir`, and quits.
    virtual void start_probe(std::string label, std::filesystem::path out_dir) = 0;
    // Test-only: chooses the entry at `path` (child indices from the bar down, separators
    // counted) of the menu of window `label` through its widget, as a click does.
    virtual Status activate_menu_entry(std::string label, std::vector<std::size_t> path) = 0;
    // Test-only: opens the submenu at `index` of that bar, or closes every open one.
    virtual Status open_menu(std::string label, std::size_t index) = 0;
    virtual Status close_menus(std::string label) = 0;
    // Test-only: writes the whole screen, open menus included, to `file` as PNG.
    virtual Status save_screen(std::filesystem::path file) = 0;
    // Test-only: once the main window shows a page of `origin`, writes main.json (its title
    // and text) and main.png into `out_dir`, then runs `then` on the event loop.
    virtual void start_main_probe(std::string origin, std::filesystem::path out_dir,
                                  std::function<void()> then) = 0;
    // Test-only: once the splash page shows an error, writes splash_error.json (its text) and
    // splash_error.png into `out_dir`, then runs `then` on the event loop.
    virtual void start_error_probe(std::filesystem::path out_dir, std::function<void()> then) = 0;
    // Test-only: once the window "panneau-1" shows a page of `origin`, writes panel.json (its
    // menu bar as shown), windows.png and panel_menu.png (its first submenu open) into
    // `out_dir`, chooses the item `save` in that submenu as a click does, and writes main.png
    // with the main window in front.
    virtual void start_panel_probe(std::string origin, std::filesystem::path out_dir) = 0;
};

// Opens the display and sets up the toolkit; fails when there is no display.
std::expected<std::unique_ptr<LinuxPlatform>, std::string> make_linux_platform(LinuxOptions options);

}  // namespace shell::platform::linux
