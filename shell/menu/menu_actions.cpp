/*
 * Turns the id of a chosen menu item into its effect: the id is looked up in the action table, the
 * row's trace is written, and then the shell quits or a script goes to the window. The handler
 * made here carries its own context, but that context only refers to the window system and the
 * console, so both must outlive it.
 */
#include "shell/menu/menu_actions.h"

#include <memory>

namespace shell::menu {

const MenuActionRow* find_menu_action(std::string_view id) {
    // A linear search; with duplicate ids the first row wins.
    for (const MenuActionRow& row : menu_action_table())
        if (row.id == id) return &row;
    return nullptr;
}

std::string action_script(const MenuActionRow& row) {
    switch (row.form) {
        case ActionForm::handler:
            return "if (window.menuHandlers) window.menuHandlers." + std::string(row.argument) + "()";
        case ActionForm::command:
            return "if (window.Corvane) window.Corvane.commands.execute('" + std::string(row.argument) + "')";
        case ActionForm::script:
            return std::string(row.argument);
        case ActionForm::quit:
            break;
    }
    return {};
}

void on_menu_event(const MenuEventContext& context, std::string_view item_id, std::string_view window_label) {
    const MenuActionRow* row = find_menu_action(item_id);
    if (!row) return;
    if (!row->log.empty()) context.console.err(row->log);
    if (row->form == ActionForm::quit) {
        // Calling an empty std::function would throw.
        if (context.quit) context.quit();
        return;
    }
    if (auto window = context.windows.find_window(window_label))
        (void)window->evaluate_script(action_script(*row));
}

platform::MenuEventHandler menu_event_handler(platform::WindowSystem& windows, platform::Console& console,
                                              std::function<void()> quit) {
    // Copies of the handler share this one context.
    auto context = std::make_shared<MenuEventContext>(MenuEventContext{windows, console, std::move(quit)});
    return [context](std::string_view item_id, std::string_view window_label) {
        on_menu_event(*context, item_id, window_label);
    };
}

}  // namespace shell::menu
