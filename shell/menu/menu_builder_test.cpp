/*
 * Builds the native menu with chosen module answers and checks the resulting tree. The tests cover
 * which bar submenus appear and which modules are asked, that the QDRF submenu does not depend on
 * which module opened it, the totals and ids of all nodes, and titles in two languages. Expected
 * counts and positions are literals, so adding, removing or moving table entries means updating
 * them.
 */
#include "shell/menu/menu_builder.h"

#include <gtest/gtest.h>

#include <set>

namespace shell::menu {
namespace {

using platform::MenuNode;

std::vector<std::string> titles(const std::vector<MenuNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.label);
    return out;
}

// Searches only the given level, not nested submenus. The pointer refers into `nodes` and is valid
// only while that vector stays unchanged.
const MenuNode* find_title(const std::vector<MenuNode>& nodes, std::string_view title) {
    for (const auto& n : nodes)
        if (n.label == title) return &n;
    return nullptr;
}

TEST(BuildNativeMenu, ModulesDecideWhichSubmenusShow) {
    struct Case {
        std::string name;
        std::set<std::string_view> allowed;  // "*": every module
        std::vector<std::string> bar;
        std::vector<std::string> asked;
    };
    // The 11 ungated submenus. The full bar has 18, and the other 7 match the seven first-choice
    // modules asked about below.
    const std::vector<std::string> always = {
        "Fichier",  "Édition", "Affichage",          "Outils", "Automatisation", "Données", "Standards",
        "Éléments", "CRM",     "Base communautaire", "Aide"};
    // "qdrf_verify" is the alternate of "qdrf_signing", so it is asked about only where signing is
    // refused: it is missing from the first case and comes last in the others.
    const std::vector<Case> cases = {
        {"every module",
         {"*"},
         {"Fichier", "Plexor", "Édition", "Affichage", "Analyse", "Outils", "Automatisation", "ZRL",
          "Plugins", "Données", "Standards", "Éléments", "CRM", "Base communautaire", "Utilisateur",
          "Protection", "QDRF", "Aide"},
         {"plexor_basic", "simulation_3d_basic", "zrl", "plugins", "multi_user", "aes_db_encryption",
          "qdrf_signing"}},
        {"no module",
         {},
         always,
         {"plexor_basic", "simulation_3d_basic", "zrl", "plugins", "multi_user", "aes_db_encryption",
          "qdrf_signing", "qdrf_verify"}},
        {"only verification of QDRF files",
         {"qdrf_verify"},
         {"Fichier", "Édition", "Affichage", "Outils", "Automatisation", "Données", "Standards", "Éléments",
          "CRM", "Base communautaire", "QDRF", "Aide"},
         {"plexor_basic", "simulation_3d_basic", "zrl", "plugins", "multi_user", "aes_db_encryption",
          "qdrf_signing", "qdrf_verify"}},
        {"the language tool and users",
         {"zrl", "multi_user"},
         {"Fichier", "Édition", "Affichage", "Outils", "Automatisation", "ZRL", "Données", "Standards",
          "Éléments", "CRM", "Base communautaire", "Utilisateur", "Aide"},
         {"plexor_basic", "simulation_3d_basic", "zrl", "plugins", "multi_user", "aes_db_encryption",
          "qdrf_signing", "qdrf_verify"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        const auto bar = build_native_menu("fr", [&](std::string_view m) {
            // Records each question in order, as a copy, so repeated or needless questions also
            // fail the comparison.
            asked.emplace_back(m);
            return c.allowed.contains("*") || c.allowed.contains(m);
        });
        EXPECT_EQ(titles(bar), c.bar) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(BuildNativeMenu, QdrfSubmenuIsWholeWhicheverModuleOpensIt) {
    // Signing opens the submenu at the first question, verification only as the alternate; both
    // must give the same 14 children.
    for (std::string_view module : {"qdrf_signing", "qdrf_verify"}) {
        const auto bar = build_native_menu("fr", [&](std::string_view m) { return m == module; });
        const MenuNode* qdrf = find_title(bar, "QDRF");
        ASSERT_NE(qdrf, nullptr) << module;
        EXPECT_EQ(qdrf->children.size(), 14u) << module;
    }
}

TEST(BuildNativeMenu, EntriesIdsTitlesAndNativeItems) {
    for (std::string_view language : {"fr", "en"}) {
        const auto bar = build_native_menu(language, [](std::string_view) { return true; });
        // Every custom item once, with its id; the edit items carry nothing of their own.
        std::set<std::string> ids;
        std::size_t items = 0, natives = 0, nested = 0;
        // An explicit stack walks the tree. The pointers stay valid because `bar` is not modified,
        // and the visiting order does not matter for counting.
        std::vector<const MenuNode*> todo;
        for (const auto& n : bar) todo.push_back(&n);
        while (!todo.empty()) {
            const MenuNode* n = todo.back();
            todo.pop_back();
            for (const auto& c : n->children) todo.push_back(&c);
            switch (n->kind) {
                case MenuNode::Kind::item:
                    ++items;
                    ids.insert(n->id);
                    EXPECT_FALSE(n->label.empty()) << n->id;
                    break;
                case MenuNode::Kind::submenu:
                    // Counts submenus that have entries, those of the bar included, because the
                    // walk starts from them. An empty submenu would lower the total.
                    nested += n->children.empty() ? 0 : 1;
                    EXPECT_TRUE(n->id.empty()) << n->label;
                    break;
                case MenuNode::Kind::separator:
                    break;
                // Only cut, copy, paste and select_all are expected here, hence the total of 4.
                default:
                    ++natives;
                    EXPECT_TRUE(n->id.empty() && n->label.empty());
                    break;
            }
        }
        EXPECT_EQ(items, 158u) << language;
        // The set drops duplicates, so a size equal to the item count proves that no id is used
        // twice.
        EXPECT_EQ(ids.size(), 158u) << language;
        EXPECT_EQ(natives, 4u) << language;
        EXPECT_EQ(nested, 22u) << language;

        // Index 2 is the edit submenu only because every module is allowed: Plexor then sits
        // between it and the file submenu.
        const MenuNode& edit = bar[2];
        ASSERT_EQ(edit.children.size(), 9u);
        const std::vector<MenuNode::Kind> kinds = {MenuNode::Kind::cut, MenuNode::Kind::copy,
                                                   MenuNode::Kind::paste, MenuNode::Kind::select_all};
        // The four native items occupy positions 3 to 6, which the size check above keeps in
        // range.
        for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(edit.children[3 + i].kind, kinds[i]);
    }
}

TEST(BuildNativeMenu, TitlesFollowTheLanguageAndTheTitleKey) {
    const auto fr = build_native_menu("fr", [](std::string_view) { return true; });
    const auto en = build_native_menu("en", [](std::string_view) { return true; });
    EXPECT_EQ(titles(en)[0], "File");
    EXPECT_EQ(titles(en)[2], "Edit");
    const MenuNode& file = fr[0];
    // Positions count every child, separators and nested submenus included.
    EXPECT_EQ(file.children[12].id, "export");
    EXPECT_EQ(file.children[12].label, "Exporter résultats...");
    EXPECT_EQ(file.children[3].kind, MenuNode::Kind::submenu);
    EXPECT_EQ(file.children[3].label, "Ouvrir un objet");
    // Reading the children of a nested submenu shows that its own entries were attached to it, in
    // table order.
    EXPECT_EQ(titles(file.children[11].children),
              (std::vector<std::string>{"Depuis CSV", "Depuis Excel", "Depuis instrument",
                                        "Depuis base de données"}));
    EXPECT_EQ(file.children[11].children[0].id, "import_csv");
    EXPECT_EQ(fr[1].children[0].id, "plexor");
    EXPECT_EQ(fr[1].children[0].label, "Corvane Plexor");
    EXPECT_EQ(en[0].children[18].label, "Quit");
}

}  // namespace
}  // namespace shell::menu
