// The native menu as data: the bar, the entries of each submenu, the labels and the actions.
// The tables are written by scripts/gen-menu-tables; code looks rows up and never repeats them.
#pragma once

#include <span>
#include <string_view>

namespace shell::menu {

// A submenu of the bar. `module` empty: always shown; otherwise shown when the module is
// allowed, or, when it is refused and `alternate_module` is not empty, when that one is.
struct MenuBarRow {
    int position;
    std::string_view title_key;
    std::string_view module;
    std::string_view alternate_module;
};

// The four edit kinds are the toolkit's own Cut, Copy, Paste and Select All.
enum class EntryKind { item, submenu, separator, cut, copy, paste, select_all };

// One entry of the submenu named by `parent` (the title key of that submenu). Items carry
// their id and the key of their title; a nested submenu carries its title key only.
struct MenuEntry {
    std::string_view parent;
    int position;
    EntryKind kind;
    std::string_view id;
    std::string_view label_key;
};

struct MenuLabelRow {
    std::string_view key;
    std::string_view french;
    std::string_view english;
};

// handler: `argument` names a function of window.menuHandlers; command: a command of
// window.Corvane.commands; script: `argument` is the whole script; quit: quits.
enum class ActionForm { handler, command, script, quit };

struct MenuActionRow {
    std::string_view id;
    std::string_view log;  // the trace line on the error stream; empty: none
    ActionForm form;
    std::string_view argument;
};

std::span<const MenuBarRow> menu_bar_table();
std::span<const MenuEntry> menu_entry_table();
std::span<const MenuLabelRow> menu_label_table();
std::span<const MenuActionRow> menu_action_table();

}  // namespace shell::menu
