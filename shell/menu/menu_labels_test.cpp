/*
 * Checks the language choice, the texts and the fallback of menu_labels and menu_label against the
 * real tables, so that a change to the table data can fail here without any change to the code.
 */
#include "shell/menu/menu_labels.h"

#include <gtest/gtest.h>

namespace shell::menu {
namespace {

// Each code runs the whole path from language to titles; "en " with a trailing space shows that
// nothing is trimmed.
TEST(MenuLabels, OnlyExactlyEnGivesEnglish) {
    struct Case {
        std::string_view language;
        std::vector<std::string> bar;  // menu_file, menu_edit, menu_view
    };
    const std::vector<std::string> english{"File", "Edit", "View"};
    const std::vector<std::string> french{"Fichier", "Édition", "Affichage"};
    for (const Case& c : {Case{"en", english}, Case{"EN", french}, Case{"en-US", french},
                          Case{"en-GB", french}, Case{"fr", french}, Case{"", french}, Case{"en ", french}}) {
        const MenuLabels labels = menu_labels(c.language);
        EXPECT_EQ((std::vector<std::string>{menu_label(labels, "menu_file"), menu_label(labels, "menu_edit"),
                                            menu_label(labels, "menu_view")}),
                  c.bar)
            << "'" << c.language << "'";
    }
}

TEST(MenuLabels, TextsAreCopiedExactly) {
    const MenuLabels fr = menu_labels("fr");
    const MenuLabels en = menu_labels("en");
    EXPECT_EQ(menu_label(fr, "export_results"), "Exporter résultats...");
    EXPECT_EQ(menu_label(fr, "about"), "À propos d'Corvane");
    EXPECT_EQ(menu_label(fr, "auto_simulate"), "Simuler un workflow (à vide)...");
    EXPECT_EQ(menu_label(en, "corvane_plexor"), "Corvane Plexor");
    EXPECT_EQ(menu_label(en, "zrl_open_model"), "Open an .zrl file...");
    // Both maps hold 180 titles, one for each table row, so a repeated key would lower these
    // counts.
    EXPECT_EQ(fr.size(), 180u);
    EXPECT_EQ(en.size(), 180u);
}

// The fallback is the same for a missing key and an empty map; a stored title wins over it.
TEST(MenuLabels, MissingKeyGivesTheKey) {
    EXPECT_EQ(menu_label(menu_labels("fr"), "no_such_key"), "no_such_key");
    EXPECT_EQ(menu_label(MenuLabels{}, "menu_file"), "menu_file");
    EXPECT_EQ(menu_label(MenuLabels{{"menu_file", "F"}}, "menu_file"), "F");
    // Item ids titled by another key are not label keys themselves.
    EXPECT_EQ(menu_label(menu_labels("en"), "export"), "export");
}

}  // namespace
}  // namespace shell::menu
