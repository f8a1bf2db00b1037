/*
 * Turns the flat menu tables into a tree of nodes for the native menu bar. A builder first groups
 * the entries by parent key and loads the labels of the language; then each bar row that its
 * modules allow is expanded recursively into a submenu. Gating applies to whole bar submenus,
 * never to single entries.
 */
#include "shell/menu/menu_builder.h"

#include <map>

#include "shell/menu/menu_labels.h"
#include "shell/menu/menu_tables.h"

namespace shell::menu {
namespace {

using platform::MenuNode;

class Builder {
public:
    explicit Builder(std::string_view language) : labels_(menu_labels(language)) {
        // Entries keep their table order within a parent. The map holds pointers and views into
        // the table, which must therefore outlive the builder.
        for (const MenuEntry& e : menu_entry_table()) children_[e.parent].push_back(&e);
    }

    // The submenu titled by `key` with its entries; nested submenus are followed down to the
    // platform's depth limit.
    MenuNode submenu(std::string_view key, int depth) const {
        MenuNode node{MenuNode::Kind::submenu, "", menu_label(labels_, key), {}};
        const auto it = children_.find(key);
        // A key without entries still yields a titled, empty submenu.
        if (it == children_.end()) return node;
        for (const MenuEntry* e : it->second) {
            switch (e->kind) {
                case EntryKind::item:
                    node.children.push_back(MenuNode{
                        MenuNode::Kind::item, std::string(e->id), menu_label(labels_, e->label_key), {}});
                    break;
                case EntryKind::submenu:
                    // The label key of a submenu entry is also the parent key of its own entries.
                    // With a limit of 3, a submenu at depth 2 is added and one at depth 3 is
                    // dropped along with its contents. The limit also ends the recursion if
                    // entries ever form a loop.
                    if (depth + 1 < platform::max_menu_depth)
                        node.children.push_back(submenu(e->label_key, depth + 1));
                    break;
                case EntryKind::separator:
                    node.children.push_back(MenuNode{MenuNode::Kind::separator, "", "", {}});
                    break;
                case EntryKind::cut:
                    node.children.push_back(MenuNode{MenuNode::Kind::cut, "", "", {}});
                    break;
                case EntryKind::copy:
                    node.children.push_back(MenuNode{MenuNode::Kind::copy, "", "", {}});
                    break;
                case EntryKind::paste:
                    node.children.push_back(MenuNode{MenuNode::Kind::paste, "", "", {}});
                    break;
                case EntryKind::select_all:
                    node.children.push_back(MenuNode{MenuNode::Kind::select_all, "", "", {}});
                    break;
            }
        }
        return node;
    }

private:
    MenuLabels labels_;
    std::map<std::string_view, std::vector<const MenuEntry*>, std::less<>> children_;
};

}  // namespace

std::vector<platform::MenuNode> build_native_menu(std::string_view language,
                                                  const ModuleAllowed& module_allowed) {
    const Builder builder(language);
    std::vector<platform::MenuNode> bar;
    for (const MenuBarRow& row : menu_bar_table()) {
        // An empty module means the row is ungated, and the short circuit keeps the callback from
        // being asked about it.
        bool shown = row.module.empty() || module_allowed(row.module);
        if (!shown && !row.alternate_module.empty()) shown = module_allowed(row.alternate_module);
        if (shown) bar.push_back(builder.submenu(row.title_key, 1));
    }
    return bar;
}

}  // namespace shell::menu
