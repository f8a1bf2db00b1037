// Native menus: a small tree of items, each identified by its id.
#pragma once

#include <string>
#include <vector>

namespace shell::platform {

struct MenuNode {
    // cut, copy, paste and select_all are the toolkit's own edit items: they act on the
    // window's web view, keep the toolkit's texts and shortcuts, and send no menu event.
    enum class Kind { item, separator, submenu, cut, copy, paste, select_all };
    Kind kind = Kind::item;
    std::string id;
    std::string label;
    std::vector<MenuNode> children;  // submenus only
};

// Menus deeper than this are cut (their deeper entries are not shown).
inline constexpr int max_menu_depth = 8;

}  // namespace shell::platform
