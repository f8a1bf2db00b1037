// The notification-area icon with its menu.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/platform/result.h"

namespace shell::platform {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
};

struct TrayItem {
    std::string id;  // empty for a separator
    std::string label;
};

struct TrayConfig {
    std::string id;
    std::string tooltip;
    Image icon;
    std::vector<TrayItem> menu;
};

struct TrayEvent {
    enum class Kind { menu_item, left_click, double_click, right_click };
    Kind kind = Kind::menu_item;
    std::string item_id;  // menu items only
};

using TrayEventHandler = std::function<void(const TrayEvent&)>;

class Tray {
public:
    virtual ~Tray() = default;
    // Shows the icon; events arrive on the event-loop thread.
    virtual Status create(const TrayConfig& config, TrayEventHandler handler) = 0;
};

}  // namespace shell::platform
