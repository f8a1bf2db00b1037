// The tray icon through AppIndicator (StatusNotifierItem).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/temp_folder.h"
#include "shell/platform/tray.h"

namespace shell::platform::linux {

class GtkWindowSystem;

// AppIndicator shows only a menu and reports no clicks on the icon; its secondary
// activation (middle click) activates the first menu item.
class AppIndicatorTray final : public Tray {
public:
    // The icon is written into a private folder made under `temp_parent`.
    AppIndicatorTray(GtkWindowSystem& windows, std::filesystem::path temp_parent)
        : windows_(windows), temp_parent_(std::move(temp_parent)) {}
    ~AppIndicatorTray() override;
    Status create(const TrayConfig& config, TrayEventHandler handler) override;

private:
    GtkWindowSystem& windows_;
    std::filesystem::path temp_parent_;
    std::optional<base::TempFolder> icon_dir_;
    TrayEventHandler handler_;
    void* indicator_ = nullptr;
};

}  // namespace shell::platform::linux
