/*
 * Runs the panel and monitor commands against an in-memory window system and checks their JSON
 * answers, the windows they leave behind and the calls those windows received. PanelsTest calls
 * the commands directly; its open() flattens a result into one string, so successes and failures
 * fit the same tables. PanelEventsTest adds a real Shell as the window-event handler to follow
 * what closing a panel sends to the main window. Tests switch the fake's failure fields on and off
 * and mark windows closed to free their slots, so the order of steps within a test matters.
 */
#include "shell/commands/panels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "shell/app/shell.h"
#include "shell/app/test_support.h"
#include "shell/app/window_config.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::commands {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// What the expected URLs begin with; the encoded ids follow directly.
constexpr const char* page = "http://localhost:8001/static/panneau_detache.html?p=";

class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.windows.policy = app::bridge_policy();
        fake.windows.monitor_list = {platform::Monitor{"DP-1", 0, 0, 1920, 1080, 1.0}};
        fake.windows.primary_index = 0;
        // The main window has to exist for ecrans_lister, and it receives the events sent when a
        // panel closes. Being created first, it is also the first entry of window_list.
        main = make("main", "http://localhost:8001/");
    }
    // Goes straight to the fake window system, past the command under test, so a test can occupy
    // any slot or use a label that is no panel's.
    std::shared_ptr<platform::fake::FakeWindow> make(const std::string& label,
                                                     const std::string& url = "about:blank") {
        platform::WindowConfig c;
        c.label = label;
        c.url = url;
        EXPECT_TRUE(fake.windows.create_window(c));
        return fake.windows.window(label);
    }
    // A success is the JSON text of the label, quotes included, and a failure is its text after
    // "error: ", so a missing failure cannot pass for a label.
    std::string open(std::vector<std::string> panneaux, std::optional<RequestedGeometry> g = std::nullopt) {
        auto r = fenetre_panneau_ouvrir(fake.windows, panneaux, g);
        return r ? r->dump() : "error: " + r.error();
    }

    platform::fake::FakePlatform fake;
    // Holding the pointer keeps the object alive after the window is closed, so its events can
    // still be read.
    std::shared_ptr<platform::fake::FakeWindow> main;
};

TEST_F(PanelsTest, OpenTakesTheFirstFreeSlotAndEncodesTheIds) {
    struct Case {
        std::vector<std::string> already_open;
        std::vector<std::string> panneaux;
        std::string answer;
        std::string url;
        std::string listed;
    };
    // The rows cover an empty start, a gap between open slots, spaces, é and reserved characters
    // in the ids, one empty id, all four slots taken, and an empty list. An empty `url` marks the
    // rows that must fail.
    const Case cases[] = {
        {{}, {"journal", "db"}, R"("panneau-1")", std::string(page) + "journal%2Cdb", R"(["panneau-1"])"},
        {{"panneau-1", "panneau-3"},
         {"files"},
         R"("panneau-2")",
         std::string(page) + "files",
         R"(["panneau-1","panneau-2","panneau-3"])"},
        {{"panneau-1", "panneau-2", "panneau-3"},
         {"a b", "é", "x-y.z_~"},
         R"("panneau-4")",
         std::string(page) + "a%20b%2C%C3%A9%2Cx-y.z_~",
         R"(["panneau-1","panneau-2","panneau-3","panneau-4"])"},
        {{"panneau-2"},
         {"a/b?c=d&e#f%"},
         R"("panneau-1")",
         std::string(page) + "a%2Fb%3Fc%3Dd%26e%23f%25",
         R"(["panneau-1","panneau-2"])"},
        {{}, {""}, R"("panneau-1")", std::string(page), R"(["panneau-1"])"},
        {{"panneau-1", "panneau-2", "panneau-3", "panneau-4"},
         {"db"},
         "error: Les 4 emplacements de fenetre sont occupes",
         "",
         R"(["panneau-1","panneau-2","panneau-3","panneau-4"])"},
        {{"panneau-4"}, {}, "error: Aucun panneau demande", "", R"(["panneau-4"])"},
    };
    for (const Case& c : cases) {
        // Drops everything but the first window, which is main, so a row starts without the panels
        // of the row before.
        fake.windows.window_list.erase(fake.windows.window_list.begin() + 1, fake.windows.window_list.end());
        for (const auto& l : c.already_open) make(l);
        const std::size_t before = fake.windows.windows().size();
        EXPECT_EQ(open(c.panneaux), c.answer) << c.answer;
        EXPECT_EQ(fenetres_panneaux_lister(fake.windows)->dump(), c.listed) << c.answer;
        if (c.url.empty()) {
            // A refused open must leave no window behind, not even a hidden one.
            EXPECT_EQ(fake.windows.windows().size(), before) << c.answer;
            continue;
        }
        // The answer is JSON text, so parsing it takes the quotes off and leaves the label to look
        // up.
        const auto w = fake.windows.window(nlohmann::json::parse(c.answer).get<std::string>());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->url, c.url);
        EXPECT_EQ(w->config.title, "Corvane");
        EXPECT_TRUE(w->config.show_menu);  // the menu bar, as in the main window
        EXPECT_EQ(w->size.width, 520u);
        EXPECT_EQ(w->size.height, 760u);
        EXPECT_TRUE(w->visible);
        EXPECT_THAT(w->calls, ElementsAre("show"));  // shown, not moved, when no geometry is given
    }
}

TEST_F(PanelsTest, OpenPlacesThePanelAtTheGivenGeometry) {
    struct Case {
        RequestedGeometry geometrie;
        double scale;
        platform::PhysicalSize size;
        platform::PhysicalPosition position;
    };
    // Width 150 and width -5 are both raised to 200, while a negative x is kept, as it is normal
    // for a monitor to the left. At scale 2 the 900 by 1200 asked for must come out as 900 by 1200
    // physical pixels, although the command sets 450 by 600.
    const Case cases[] = {
        {{100, 50, 150, 900}, 1.0, {200, 900}, {100, 50}},
        {{-800, 0, 800, 600}, 1.0, {800, 600}, {-800, 0}},
        {{0, 0, -5, 200}, 1.0, {200, 200}, {0, 0}},
        {{10, 20, 900, 1200}, 2.0, {900, 1200}, {10, 20}},  // physical pixels on a scaled monitor
    };
    for (const Case& c : cases) {
        fake.windows.monitor_list[0].scale = c.scale;
        ASSERT_EQ(open({"db"}, c.geometrie), R"("panneau-1")");
        const auto w = fake.windows.window("panneau-1");
        EXPECT_EQ(w->size.width, c.size.width) << c.geometrie[0];
        EXPECT_EQ(w->size.height, c.size.height) << c.geometrie[0];
        EXPECT_EQ(w->position.x, c.position.x);
        EXPECT_EQ(w->position.y, c.position.y);
        EXPECT_EQ(w->calls.back(), "show");  // placed before it shows
        // Frees panneau-1, which the next row expects to get again.
        w->closed = true;
    }
}

TEST_F(PanelsTest, OpenFailures) {
    fake.windows.refuse_create = "no display";
    // The window system's own text is passed on, and the empty list below shows that the slot was
    // not used up.
    EXPECT_EQ(open({"db"}), "error: no display");
    EXPECT_EQ(fenetres_panneaux_lister(fake.windows)->dump(), "[]");
    fake.windows.refuse_create.reset();

    // Placing fails silently; showing fails with the window's text and the window stays.
    fake.windows.new_windows_fail_with = "cannot show";
    EXPECT_EQ(open({"db"}, RequestedGeometry{1, 2, 300, 300}), "error: cannot show");
    // The call is recorded although it failed: placement was tried, its error dropped, and the
    // command went on to show the window.
    EXPECT_THAT(fake.windows.window("panneau-1")->calls, Contains("set_outer_position 1,2"));
    fake.windows.new_windows_fail_with.reset();
    // panneau-1 still exists after its failed show, so the next open moves on to the second slot.
    EXPECT_EQ(open({"db"}), R"("panneau-2")");
    EXPECT_EQ(fenetres_panneaux_lister(fake.windows)->dump(), R"(["panneau-1","panneau-2"])");
}

TEST_F(PanelsTest, OpenFromTwoThreadsAtOnceTakesTwoSlots) {
    // A clash depends on timing, so the race is repeated; one round could pass by luck.
    for (int round = 0; round < 100; ++round) {
        // Closes the panels of the previous round, so both slots the threads compete for are free
        // again.
        for (const auto& w : fake.windows.window_list)
            if (w->label() != "main") w->closed = true;
        std::string a, b;
        // Neither thread goes on until both have arrived, which brings the two opens as close
        // together as possible.
        std::latch start(2);
        std::thread first([&] {
            start.arrive_and_wait();
            a = open({"a"});
        });
        std::thread second([&] {
            start.arrive_and_wait();
            b = open({"b"});
        });
        first.join();
        second.join();
        // Were the search and the creation separate steps, both threads could pick panneau-1. The
        // next check rules out that the answers differ merely because one is an error.
        EXPECT_NE(a, b);
        EXPECT_THAT((std::vector<std::string>{a, b}), Not(Contains(::testing::StartsWith("error"))));
    }
}

TEST_F(PanelsTest, CloseListMoveAndGeometryTakeAnyLabel) {
    make("panneau-2");
    // Not a panel label: the list below leaves it out, while moving, measuring and closing accept
    // it.
    auto splash = make("splashscreen");
    splash->position = {30, 40};
    splash->size = {500, 400};

    EXPECT_EQ(fenetres_panneaux_lister(fake.windows)->dump(), R"(["panneau-2"])");
    // Closing an unknown window counts as done and answers null; moving or measuring one is an
    // error.
    EXPECT_EQ(fenetre_panneau_fermer(fake.windows, "inconnue")->dump(), "null");
    EXPECT_EQ(fenetre_panneau_deplacer(fake.windows, "inconnue", 1, 2).error(),
              "Fenetre inconnue : inconnue");
    EXPECT_EQ(fenetre_panneau_geometrie(fake.windows, "inconnue").error(), "Fenetre inconnue : inconnue");

    EXPECT_EQ(fenetre_panneau_deplacer(fake.windows, "splashscreen", -1920, 5)->dump(), "null");
    // The move changed x and y and left the 500 by 400 size alone; a negative x is kept.
    EXPECT_EQ(fenetre_panneau_geometrie(fake.windows, "splashscreen")->dump(), "[-1920,5,500,400]");
    EXPECT_EQ(fenetre_panneau_geometrie(fake.windows, "main")->dump(), "[0,0,800,600]");

    // From here the window refuses its calls. Move and close pass its text on, whereas the
    // geometry command replaces it with a fixed one.
    splash->fail_with = "gone";
    EXPECT_EQ(fenetre_panneau_deplacer(fake.windows, "splashscreen", 0, 0).error(), "gone");
    EXPECT_EQ(fenetre_panneau_geometrie(fake.windows, "splashscreen").error(), "Geometrie indisponible");
    EXPECT_EQ(fenetre_panneau_fermer(fake.windows, "splashscreen").error(), "gone");
    splash->fail_with.reset();

    // Closed directly: no close request, so no event reaches the main window.
    EXPECT_EQ(fenetre_panneau_fermer(fake.windows, "panneau-2")->dump(), "null");
    EXPECT_EQ(fake.windows.window("panneau-2"), nullptr);
    // The commands make no exception for the main window: it closes like the others.
    EXPECT_EQ(fenetre_panneau_fermer(fake.windows, "main")->dump(), "null");
    EXPECT_EQ(fake.windows.window("main"), nullptr);
    EXPECT_THAT(main->events, IsEmpty());
    EXPECT_EQ(fenetres_panneaux_lister(fake.windows)->dump(), "[]");
}

TEST_F(PanelsTest, Monitors) {
    using M = platform::Monitor;
    struct Case {
        std::vector<M> monitors;
        std::optional<std::size_t> primary;
        std::string answer;
    };
    // The primary is given as an index into the list, so 1 marks HDMI-1. An unnamed monitor is not
    // reported as primary even when the index points at it, since the command matches by name.
    // With no primary at all the answer is still a success.
    const Case cases[] = {
        {{M{"DP-1", 0, 0, 2560, 1440, 1.5}, M{"HDMI-1", -1920, 0, 1920, 1080, 1.0}},
         1,
         R"([{"nom":"DP-1","x":0,"y":0,"largeur":2560,"hauteur":1440,"echelle":1.5,"principal":false},)"
         R"({"nom":"HDMI-1","x":-1920,"y":0,"largeur":1920,"hauteur":1080,"echelle":1.0,"principal":true}])"},
        {{M{"", 0, 0, 1280, 720, 1.0}},
         0,
         R"([{"nom":"","x":0,"y":0,"largeur":1280,"hauteur":720,"echelle":1.0,"principal":false}])"},
        {{M{"DP-1", 0, 0, 1280, 720, 2.0}},
         std::nullopt,
         R"([{"nom":"DP-1","x":0,"y":0,"largeur":1280,"hauteur":720,"echelle":2.0,"principal":false}])"},
        {{}, std::nullopt, "[]"},
    };
    for (const Case& c : cases) {
        fake.windows.monitor_list = c.monitors;
        fake.windows.primary_index = c.primary;
        const auto r = ecrans_lister(fake.windows);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->dump(), c.answer);
    }
    // The list depends on the main window being there, although the monitors themselves have not
    // changed.
    main->closed = true;
    EXPECT_EQ(ecrans_lister(fake.windows).error(), "Fenetre principale absente");
}

// Through the shell's window-event handler, as a click on a window's close button.
class PanelEventsTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        // Gives the shell a temporary directory as its local folder, so nothing it may write lands
        // in the user's own.
        fake.folders.local = dir.path() / "local";
        // Passes the shell's verdict back to the fake, where it decides whether request_close
        // reports the window as held back.
        fake.windows.window_event_handler = [this](platform::Window& w, const platform::WindowEvent& e) {
            return shell.on_window_event(w, e);
        };
    }
    app::testing::TempDir dir;
    // Declared after `dir` and built from the base class's `fake`, so both exist before the shell
    // and outlive it.
    app::Shell shell{fake.platform()};
};

TEST_F(PanelEventsTest, ClosingAPanelSendsItsGeometryToTheMainWindowOnly) {
    ASSERT_EQ(open({"db"}), R"("panneau-1")");
    // At the fixture's scale of 1 the geometry asked for here is the one the close event must
    // report.
    ASSERT_EQ(open({"journal"}, RequestedGeometry{-800, 10, 640, 480}), R"("panneau-2")");

    EXPECT_FALSE(fake.windows.request_close("panneau-2"));  // not held back
    EXPECT_EQ(fake.windows.window("panneau-2"), nullptr);
    // One close gives one event; the size is asserted before the element is read.
    ASSERT_EQ(main->events.size(), 1u);
    EXPECT_EQ(main->events[0].first, "fenetre-panneau-fermee");
    EXPECT_EQ(main->events[0].second, R"({"label":"panneau-2","geometrie":[-800,10,640,480]})");
    EXPECT_THAT(fake.windows.window("panneau-1")->events, IsEmpty());
    EXPECT_THAT(fake.console.err_lines, IsEmpty());  // no diagnostics for panels

    // The slot is free again and is the first taken.
    EXPECT_EQ(open({"db"}), R"("panneau-2")");

    // A geometry that cannot be read is sent as null; without a main window nothing is sent.
    fake.windows.window("panneau-2")->fail_with = "unreadable";
    // An unreadable geometry does not stop the close: the event is still sent, with null in its
    // place.
    EXPECT_FALSE(fake.windows.request_close("panneau-2"));
    ASSERT_EQ(main->events.size(), 2u);
    EXPECT_EQ(main->events[1].second, R"({"label":"panneau-2","geometrie":null})");
    main->closed = true;
    EXPECT_FALSE(fake.windows.request_close("panneau-1"));
    // The count stays at two: the third close went through, but there was no main window left to
    // tell.
    EXPECT_EQ(main->events.size(), 2u);
}

}  // namespace
}  // namespace shell::commands
