// The tray icon through AppIndicator (StatusNotifierItem).
#pragma once

#include <filesystem>
#include <string>

#include "shell/platform/tray.h"

namespace shell::platform::linux {

class GtkWindowSystem;

// AppIndicator shows only a menu and reports no clicks on the icon; its secondary
// activation (middle click) activates the first menu item.
class AppIndicatorTray final : public Tray {
public:
  explicit AppIndicatorTray(GtkWindowSystem& windows, std::filesystem::path icon_dir)
      : windows_(windows), icon_dir_(std::move(icon_dir)) {}
  ~AppIndicatorTray() override;
  Status create(const TrayConfig& config, TrayEventHandler handler) override;

private:
  GtkWindowSystem& windows_;
  std::filesystem::path icon_dir_;
  TrayEventHandler handler_;
  void* indicator_ = nullptr;
  bool wrote_icon_ = false;  // the icon folder is ours to remove
};

}  // namespace shell::platform::linux
