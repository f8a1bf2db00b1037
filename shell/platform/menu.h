// Native menus: a small tree of items, each identified by its id.
#pragma once

#include <string>
#include <vector>

namespace shell::platform {

struct MenuNode {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  std::string id;
  std::string label;
  std::vector<MenuNode> children;  // submenus only
};

// Menus deeper than this are cut (their deeper entries are not shown).
inline constexpr int max_menu_depth = 8;

}  // namespace shell::platform
