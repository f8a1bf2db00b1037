// Cross-checks of the menu tables: transcription slips show up here.
#include "shell/menu/menu_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace shell::menu {
namespace {

// Collects the names a submenu can go by: the title keys of the bar and the label keys of nested
// submenu entries. These are the values that MenuEntry::parent may hold.
std::set<std::string_view> submenu_keys() {
    std::set<std::string_view> keys;
    for (const auto& row : menu_bar_table()) keys.insert(row.title_key);
    for (const auto& e : menu_entry_table())
        if (e.kind == EntryKind::submenu) keys.insert(e.label_key);
    return keys;
}

// The totals hang together: 18 bar submenus and 4 nested ones give 22 keys, and 22 with the 158
// item titles make the 180 labels. An item with a title of its own raises the item, action and
// label counts together.
TEST(MenuTables, CountsOfTheBar) {
    std::map<EntryKind, int> kinds;
    for (const auto& e : menu_entry_table()) ++kinds[e.kind];
    EXPECT_EQ(menu_bar_table().size(), 18u);
    EXPECT_EQ(kinds[EntryKind::submenu], 4);
    EXPECT_EQ(kinds[EntryKind::item], 158);
    EXPECT_EQ(menu_action_table().size(), 158u);
    EXPECT_EQ(menu_label_table().size(), 180u);
    EXPECT_EQ(submenu_keys().size(), 22u);
    for (EntryKind k : {EntryKind::cut, EntryKind::copy, EntryKind::paste, EntryKind::select_all})
        EXPECT_EQ(kinds[k], 1);
}

// Positions must run 1, 2, 3 and so on in table order, and the gated submenus are compared in that
// order too, so moving a row can fail both checks.
TEST(MenuTables, BarPositionsAndGates) {
    int expected = 1;
    std::vector<std::pair<std::string_view, std::string_view>> gated;
    for (const auto& row : menu_bar_table()) {
        EXPECT_EQ(row.position, expected++) << row.title_key;
        if (!row.module.empty()) gated.emplace_back(row.title_key, row.module);
        // An alternate only matters once the first module is refused, so a row with an alternate
        // needs a module as well.
        if (!row.alternate_module.empty()) {
            EXPECT_FALSE(row.module.empty()) << row.title_key;
        }
    }
    const std::vector<std::pair<std::string_view, std::string_view>> want = {
        {"menu_plexor", "plexor_basic"},
        {"menu_analysis", "simulation_3d_basic"},
        {"menu_zrl", "zrl"},
        {"menu_plugins", "plugins"},
        {"menu_user", "multi_user"},
        {"menu_protection", "aes_db_encryption"},
        {"menu_qdrf", "qdrf_signing"}};
    EXPECT_EQ(gated, want);
}

// Items and actions are matched in both directions: an item without an action fails in the first
// loop, an action without an item in the second.
TEST(MenuTables, EveryCustomItemHasOneActionAndUniqueId) {
    std::map<std::string_view, int> items, actions;
    for (const auto& e : menu_entry_table())
        if (e.kind == EntryKind::item) ++items[e.id];
    for (const auto& a : menu_action_table()) ++actions[a.id];
    for (const auto& [id, n] : items) {
        EXPECT_EQ(n, 1) << "item id twice: " << id;
        EXPECT_EQ(actions[id], 1) << "actions of " << id;
    }
    for (const auto& [id, n] : actions) EXPECT_TRUE(items.contains(id)) << "action without an item: " << id;
    // Submenu names are not ids, and no id is one.
    for (std::string_view key : submenu_keys()) EXPECT_FALSE(items.contains(key)) << key;
}

// Compares the full list, so a new mismatch between id and label key fails until it is listed
// here.
TEST(MenuTables, ItemsTitledByAnotherKey) {
    std::map<std::string_view, std::string_view> renamed;
    for (const auto& e : menu_entry_table())
        if (e.kind == EntryKind::item && e.id != e.label_key) renamed[e.id] = e.label_key;
    const std::map<std::string_view, std::string_view> want = {{"import_csv", "from_csv"},
                                                               {"import_excel", "from_excel"},
                                                               {"import_instrument", "from_instrument"},
                                                               {"import_database", "from_database"},
                                                               {"export", "export_results"},
                                                               {"plexor", "corvane_plexor"}};
    EXPECT_EQ(renamed, want);
}

TEST(MenuTables, SubmenusAreContiguousAndReachable) {
    const auto keys = submenu_keys();
    std::map<std::string_view, int> last;
    std::map<std::string_view, int> nested_in;
    for (const auto& e : menu_entry_table()) {
        EXPECT_TRUE(keys.contains(e.parent)) << "entries of an unknown submenu " << e.parent;
        // A separate count for each parent starts at 0, so the first entry of a submenu must have
        // position 1 and the next 2, even if rows of different parents alternate.
        EXPECT_EQ(e.position, ++last[e.parent]) << e.parent << " " << e.id;
        if (e.kind == EntryKind::submenu) ++nested_in[e.label_key];
        const bool has_id = e.kind == EntryKind::item;
        // Separators and the four edit kinds have neither id nor label key; a nested submenu has a
        // label key but no id.
        EXPECT_EQ(!e.id.empty(), has_id) << e.parent << " #" << e.position;
        EXPECT_EQ(!e.label_key.empty(), has_id || e.kind == EntryKind::submenu)
            << e.parent << " #" << e.position;
    }
    for (std::string_view key : keys) EXPECT_GT(last[key], 0) << "empty submenu " << key;
    // A nested submenu hangs in one place only.
    for (const auto& [key, n] : nested_in) EXPECT_EQ(n, 1) << key;
    // Relies on the order of EntryKind: the edit kinds are declared last, so a kind added after
    // them would be held to menu_edit too.
    for (const auto& e : menu_entry_table())
        if (e.kind >= EntryKind::cut) {
            EXPECT_EQ(e.parent, "menu_edit");
        }
}

// The keys used by the bar and entries and the keys of the label table must be the same set.
// Repeats are caught by insert, because menu_labels would silently keep the first row alone.
TEST(MenuTables, EveryKeyHasBothLabelsAndNoneIsUnused) {
    std::set<std::string_view> used;
    for (const auto& row : menu_bar_table()) used.insert(row.title_key);
    for (const auto& e : menu_entry_table())
        if (!e.label_key.empty()) used.insert(e.label_key);
    std::set<std::string_view> keys;
    for (const auto& row : menu_label_table()) {
        EXPECT_TRUE(keys.insert(row.key).second) << "key twice: " << row.key;
        EXPECT_FALSE(row.french.empty()) << row.key;
        EXPECT_FALSE(row.english.empty()) << row.key;
        EXPECT_TRUE(used.contains(row.key)) << "unused key " << row.key;
    }
    for (std::string_view key : used) EXPECT_TRUE(keys.contains(key)) << "no label for " << key;
}

TEST(MenuTables, TraceLines) {
    // Only the automation items and the view_ items of the view menu leave no trace line.
    std::map<std::string_view, std::string_view> parent;
    for (const auto& e : menu_entry_table()) parent[e.id] = e.parent;
    int silent = 0;
    for (const auto& a : menu_action_table()) {
        const std::string_view p = parent[a.id];
        // The view_ prefix counts only below menu_view and menu_panels; under another parent such
        // an item needs a trace line.
        const bool quiet =
            p == "menu_automation" || ((p == "menu_view" || p == "menu_panels") && a.id.starts_with("view_"));
        if (quiet) {
            ++silent;
            EXPECT_TRUE(a.log.empty()) << a.id;
        } else {
            // The prefix is 6 characters long, so a length above 6 demands text after it.
            EXPECT_TRUE(a.log.starts_with("Menu: ") && a.log.size() > 6) << a.id << ": " << a.log;
        }
    }
    EXPECT_EQ(silent, 19);
}

TEST(MenuTables, ActionArgumentsAreNamesAndOnlyQuitQuits) {
    int quits = 0;
    for (const auto& a : menu_action_table()) {
        switch (a.form) {
            case ActionForm::quit:
                ++quits;
                EXPECT_EQ(a.id, "quit");
                break;
            case ActionForm::handler:
            case ActionForm::command:
                // Spliced into a script: only names, never a quote or a bracket.
                EXPECT_FALSE(a.argument.empty()) << a.id;
                EXPECT_TRUE(std::all_of(a.argument.begin(), a.argument.end(),
                                        [](char c) {
                                            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
                                                   c == '.';
                                        }))
                    << a.id << ": " << a.argument;
                break;
            case ActionForm::script:
                EXPECT_FALSE(a.argument.empty()) << a.id;
                break;
        }
    }
    // Together with the id check above, this leaves "quit" as the one action that quits.
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace shell::menu
