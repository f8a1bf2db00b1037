/*
 * Drives the menu event handler through a fake platform with two windows and checks three effects:
 * scripts received by each window, lines on the error stream, and the number of quits. One test
 * walks the whole action table against independently written script forms, and another pins
 * literal ids, traces and scripts. The rest cover quitting and windows that cannot take a script.
 * Recorded scripts and lines accumulate in the fake, so the looping tests clear them before each
 * choice.
 */
#include "shell/menu/menu_actions.h"

#include <gtest/gtest.h>

#include "shell/platform/fake/fake_platform.h"

namespace shell::menu {
namespace {

using platform::fake::FakePlatform;

// Each test gets a fresh fake platform and a zero quit counter. Two windows exist so that a script
// sent to the wrong one shows up.
class MenuActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.windows.create_window({.label = "main"}));
        ASSERT_TRUE(fake.windows.create_window({.label = "panneau-2"}));
        // The quit callback captures the fixture and only counts, so a test can choose quit
        // without ending the process.
        fake.windows.set_menu_event_handler(
            menu_event_handler(fake.windows, fake.console, [this] { ++quits; }));
    }
    void choose(std::string_view id, std::string_view window) { fake.windows.menu_event_handler(id, window); }
    // Returns the fake's own list by reference, which lets tests clear it as well as read it. The
    // label must name an existing window, as the lookup result is dereferenced unchecked.
    std::vector<std::string>& scripts(std::string_view window) {
        return fake.windows.window(window)->scripts;
    }

    FakePlatform fake;
    int quits = 0;
};

// The script forms, written out here apart from the code that builds them.
std::string expected_script(const MenuActionRow& row) {
    switch (row.form) {
        case ActionForm::handler:
            return "if (window.menuHandlers) window.menuHandlers." + std::string(row.argument) + "()";
        case ActionForm::command:
            return "if (window.Corvane) window.Corvane.commands.execute('" + std::string(row.argument) + "')";
        case ActionForm::script:
            return std::string(row.argument);
        case ActionForm::quit:
            return "";
    }
    return "";
}

TEST_F(MenuActionsTest, EveryIdRunsExactlyItsScriptInTheChosenWindow) {
    for (const MenuActionRow& row : menu_action_table()) {
        // Quit has no script and would raise the counter that must still be 0 at the end.
        if (row.form == ActionForm::quit) continue;
        for (std::string_view window : {"main", "panneau-2"}) {
            scripts("main").clear();
            scripts("panneau-2").clear();
            fake.console.err_lines.clear();
            choose(row.id, window);
            // Comparing the whole list also catches a script that was sent twice.
            EXPECT_EQ(scripts(window), std::vector<std::string>{expected_script(row)}) << row.id;
            EXPECT_TRUE(scripts(window == "main" ? "panneau-2" : "main").empty()) << row.id;
            const std::vector<std::string> trace =
                row.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(row.log)};
            EXPECT_EQ(fake.console.err_lines, trace) << row.id;
            // Unlike the error lines, these are not cleared in the loop, so output from an earlier
            // row would fail here too.
            EXPECT_TRUE(fake.console.out_lines.empty()) << row.id;
        }
    }
    EXPECT_EQ(quits, 0);
}

TEST_F(MenuActionsTest, ChosenItems) {
    struct Case {
        std::string_view id;
        std::vector<std::string> trace;
        std::vector<std::string> scripts;
    };
    // Expected values are literals, so a wrong table row is caught here; the test above takes its
    // expectations from the table itself and cannot see one.
    const std::vector<Case> cases = {
        {"view_panel_files",
         {},
         {"if (window.Corvane) window.Corvane.commands.execute('core.fichiers.toggle')"}},
        {"save", {"Menu: Sauvegarder"}, {"if (window.menuHandlers) window.menuHandlers.save()"}},
        {"auto_normalize",
         {"Menu: Standardisation automatique"},
         {"if (typeof window.showAutoNormalizationSettings === 'function') { "
          "window.showAutoNormalizationSettings(); } "
          "else { window.location.href = '/standardization'; }"}},
        {"auto_cockpit", {}, {"if (window.menuHandlers) window.menuHandlers.automationCockpit()"}},
        {"export_project",
         {"Menu: Exporter projet (.vbk)"},
         {"if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.exportProject(); else "
          "showNotification('Aucun projet actif', 'warning');"}},
        {"license",
         {"Menu: Licence d'utilisation"},
         {"if (window.menuHandlers) window.menuHandlers.usageLicense()"}},
        {"plexor", {"Menu: Corvane Plexor"}, {"window.location.href = '/advanced_analysis'"}},
        // Unknown ids, a letter case apart included, do nothing at all.
        {"Save", {}, {}},
        {"menu_file", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        scripts("panneau-2").clear();
        fake.console.err_lines.clear();
        choose(c.id, "panneau-2");
        EXPECT_EQ(fake.console.err_lines, c.trace) << c.id;
        EXPECT_EQ(scripts("panneau-2"), c.scripts) << c.id;
        // The scripts of "main" are never cleared in this test, so the check covers every case run
        // so far.
        EXPECT_TRUE(scripts("main").empty()) << c.id;
    }
    EXPECT_EQ(quits, 0);
}

TEST_F(MenuActionsTest, QuitTracesAndQuitsWithoutScript) {
    choose("quit", "main");
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(fake.console.err_lines, std::vector<std::string>{"Menu: Quitter"});
    EXPECT_TRUE(scripts("main").empty());
}

TEST_F(MenuActionsTest, AWindowThatCannotEvaluateOnlyLosesTheScript) {
    auto panel = fake.windows.window("panneau-2");
    // The trace is written before the script is attempted, so the line appears although evaluation
    // fails.
    panel->fail_with = "the page is gone";
    choose("zoom_in", "panneau-2");
    EXPECT_EQ(fake.console.err_lines, std::vector<std::string>{"Menu: Zoom avant"});
    // With the failure lifted, closing the window is the only thing left that can stop the script.
    panel->fail_with.reset();
    ASSERT_TRUE(panel->close());
    choose("zoom_out", "panneau-2");
    // This label was never created. Together with the closed window it accounts for the two
    // identical "Zoom arrière" lines below.
    choose("zoom_out", "panneau-9");
    EXPECT_EQ(fake.console.err_lines,
              (std::vector<std::string>{"Menu: Zoom avant", "Menu: Zoom arrière", "Menu: Zoom arrière"}));
    EXPECT_TRUE(scripts("main").empty());
    EXPECT_TRUE(panel->scripts.empty());
}

}  // namespace
}  // namespace shell::menu
