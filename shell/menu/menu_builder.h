// Builds the native menu bar from the menu tables, in one language, for one edition.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "shell/platform/menu.h"

namespace shell::menu {

// Whether the running edition offers a module (the edition's `module_allowed`).
using ModuleAllowed = std::function<bool(std::string_view module)>;

// The whole bar with its titles in `language` (see menu_labels). A gated submenu is left out
// when its module is refused; the modules are asked once each, in bar order, and an
// alternate module only when the first one was refused.
std::vector<platform::MenuNode> build_native_menu(std::string_view language,
                                                  const ModuleAllowed& module_allowed);

}  // namespace shell::menu
