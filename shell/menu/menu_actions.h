// What choosing a custom item of the native menu does: a trace line and a script for the
// page of the window in which it was chosen, or quitting.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/menu/menu_tables.h"
#include "shell/platform/console.h"
#include "shell/platform/window_system.h"

namespace shell::menu {

// The row of `id` (exact comparison), or none.
const MenuActionRow* find_menu_action(std::string_view id);

// The script of a row whose action is not quit; built only from the row's constants.
std::string action_script(const MenuActionRow& row);

struct MenuEventContext {
    platform::WindowSystem& windows;
    platform::Console& console;
    std::function<void()> quit;  // the shell's quitting sequence
};

// Handles one menu choice on the event-loop thread without waiting: an unknown id does
// nothing; otherwise the row's trace line (if any) goes to the error stream first, then
// either `quit` runs or the script is queued to the window `window_label`. A window that is
// gone or cannot evaluate is not reported.
void on_menu_event(const MenuEventContext& context, std::string_view item_id, std::string_view window_label);

// on_menu_event bound to its context, for the window system's menu event listener.
platform::MenuEventHandler menu_event_handler(platform::WindowSystem& windows, platform::Console& console,
                                              std::function<void()> quit);

}  // namespace shell::menu
