/*
 * Drives the shell through complete starts, closes, quits and hand-overs on fake windows, tray,
 * lock and processes. The fake event loop returns by itself, so shell_main comes back and a test
 * can then fire tray events, close requests or hand-overs at the shell it built. Posted work waits
 * for run_pending, whereas a quit runs on a real detached thread, which is why those tests poll
 * for the recorded quit or exit code. Files go to a temporary folder, and the last test checks the
 * built-in pages without a shell.
 */
#include "shell/app/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "shell/app/test_support.h"
#include "shell/app/window_config.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets its own folder and fake platform, so logs, settings and recorded calls don't
// carry over.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.folders.local = dir.path() / "local";
        fake.folders.program = dir.path() / "app" / "corvane";
        // The bridge tests depend on this policy: it decides which window and address may call the
        // shell.
        fake.windows.policy = bridge_policy();
        monitor(1920, 1080, 1.0);
    }
    // Replaces the whole monitor list, leaving one screen at the origin as the primary.
    void monitor(std::uint32_t w, std::uint32_t h, double s) {
        fake.windows.monitor_list = {platform::Monitor{"DP-1", 0, 0, w, h, s}};
        fake.windows.primary_index = 0;
    }
    // Gives the trace texts without their time stamps. The first line's text, "boot_trace_init",
    // has 15 characters behind a 13-character stamp, so its line end is found at 28 and the next
    // line starts at 30. A last line without a line end is left out.
    std::vector<std::string> boot_lines() {
        std::vector<std::string> lines;
        const std::string text = dir.read("local/Corvane/logs/boot.log");
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at + 13, end - at - 13));  // after "[      0 ms] "
            at = end + 2;
        }
        return lines;
    }
    // Compares whole lines; a part of a line is not enough.
    bool has_out(const std::string& line) {
        const auto& l = fake.console.out_lines;
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    testing::TempDir dir;
    platform::fake::FakePlatform fake;
};

TEST_F(ShellTest, StartUpSequence) {
    // The old line has to be gone afterwards: the exact list of trace lines below would fail if
    // the log were merely appended to.
    dir.write("local/Corvane/logs/boot.log", "[      1 ms] previous run\r\n");
    // No services and no hooks, so instance detection, clean-up and backend start are all skipped
    // and leave no trace lines.
    Shell shell(fake.platform());
    EXPECT_EQ(shell.shell_main(), 0);
    EXPECT_THAT(boot_lines(), ElementsAre("boot_trace_init", "before_load_config", "after_load_config"));
    EXPECT_TRUE(has_out("[Startup] Language: fr"));
    EXPECT_TRUE(has_out("[Splash] Chargement : splash_corvane.html"));
    EXPECT_TRUE(has_out("[Security] Token de securite genere"));

    auto main = fake.windows.window("main");
    ASSERT_TRUE(main);
    // Start-up leaves the main window hidden behind the visible splash; shell_main itself doesn't
    // show it.
    EXPECT_FALSE(main->visible);
    EXPECT_FALSE(main->config.decorations);
    EXPECT_EQ(main->url, "corvane://app/index.html");
    EXPECT_EQ(main->config.title, "Corvane");
    EXPECT_THAT(main->calls, Contains("set_title Corvane"));

    auto splash = fake.windows.window("splashscreen");
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->visible);
    EXPECT_EQ(splash->url, "corvane://app/splash_corvane.html");
    EXPECT_FALSE(splash->config.resizable);
    EXPECT_FALSE(splash->config.decorations);
    EXPECT_TRUE(splash->config.centered);
    EXPECT_EQ(splash->config.inner_size.width, 500);
    EXPECT_EQ(splash->config.inner_size.height, 400);

    ASSERT_TRUE(fake.tray.config);
    ASSERT_EQ(fake.tray.config->menu.size(), 3u);
    EXPECT_EQ(fake.tray.config->menu[0].label, "Ouvrir Corvane");
    EXPECT_EQ(fake.tray.config->menu[2].id, "plateau_quitter");
}

TEST_F(ShellTest, EditionChoosesSplashAndTitle) {
    // The manifest lies in the folder of the program, which SetUp places at app/corvane.
    dir.write(
        "app/edition_manifest.json",
        R"({"id": "gathrin", "display_name": "Gathrin", "appdata_subdir": "Gathrin", "hkcu_key": "Software\\Gathrin"})");
    Shell shell(fake.platform());
    EXPECT_EQ(shell.shell_main(), 0);
    EXPECT_EQ(fake.windows.window("splashscreen")->url, "corvane://app/splash_gathrin.html");
    EXPECT_EQ(fake.windows.window("splashscreen")->config.title, "Gathrin");
    EXPECT_EQ(fake.windows.window("main")->config.title, "Gathrin");
    // The folder comes from appdata_subdir and the store key below from hkcu_key, so neither may
    // fall back to the default edition's names.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "local/Gathrin/logs/boot.log"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "local/Gathrin/config.json"));
    EXPECT_EQ(fake.store.read_string(platform::Hive::current_user, "Software\\Gathrin", "Language"), "fr");
}

TEST_F(ShellTest, RelaunchMarkerIsRemovedAndAllowsAWait) {
    // The empty value shows that the marker works by being present, whatever it holds.
    fake.environment.vars = {{"CORVANE_RELANCE", ""}, {"PATH", "/bin"}};
    // Starts at -1, a wait the shell doesn't ask for, so a hook that was not called can't pass for
    // one called with zero.
    std::chrono::seconds asked{-1};
    StartupHooks hooks;
    hooks.detect_live_instance = [&](std::chrono::seconds wait) {
        asked = wait;
        return true;
    };
    bool cleaned = false;
    hooks.orphelins = [&] { cleaned = true; };
    Shell shell(fake.platform(), hooks);
    // The hook reports a live instance, but no hand_over is set, so the start continues and ends
    // with the loop's code.
    EXPECT_EQ(shell.shell_main(), 0);
    EXPECT_EQ(asked, std::chrono::seconds(5));
    EXPECT_FALSE(fake.environment.get("CORVANE_RELANCE"));
    EXPECT_FALSE(cleaned);
    EXPECT_THAT(boot_lines(), Contains("orphelins: instance vivante, nettoyage laissé de côté"));
}

TEST_F(ShellTest, EnvironmentThatCannotBeChangedStopsTheStart) {
    fake.environment.vars = {{"CORVANE_RELANCE", "1"}};
    fake.environment.refuse_changes = true;
    Shell shell(fake.platform());
    EXPECT_EQ(shell.shell_main(), 3);
    EXPECT_THAT(fake.console.err_lines.back(), HasSubstr("CORVANE_RELANCE"));
    // The start ends before the first window is made.
    EXPECT_FALSE(fake.windows.window("main"));
}

TEST_F(ShellTest, FailuresToMakeWindowsStopTheStart) {
    // The main window is the first one created, so the refusal meets it in shell_main and not the
    // splash in setup.
    fake.windows.refuse_create = "no display";
    Shell shell(fake.platform());
    EXPECT_EQ(shell.shell_main(), 1);
    EXPECT_EQ(fake.console.err_lines.back(), "error while building the application: no display");
}

// Sizes in the log are logical, those of the window physical. At 1920x1080 and 150 % the limit is
// 1920 / 1.5 - 40 = 1240 by 1080 / 1.5 - 40 = 680, which is 1860x1020 physical. Centring leaves
// (1920 - 1860) / 2 = 30 on the left and (1080 - 1020) / 2 = 30 at the top.
TEST_F(ShellTest, MainWindowFitsItsScreen) {
    struct Case {
        std::uint32_t w, h;
        double s;
        std::optional<std::string> fit;  // none: the window is left alone
        std::optional<std::string> zoom;
        platform::PhysicalSize size;          // the window's inner size afterwards, physical
        platform::PhysicalPosition position;  // its top-left corner
        platform::PhysicalSize needs{};       // the smallest size its content takes
    };
    // clang-format off
    const Case cases[] = {
        {1920, 1080, 1.0, std::nullopt, std::nullopt, {1400, 900}, {0, 0}},
        {1920, 1080, 1.5, "[Échelle] Fenêtre 1400x900 ramenée à 1240x680 (écran 1920x1080 à 150 %)",
         "set_zoom 0.800000", {1860, 1020}, {30, 30}},
        {1366, 768, 1.25, "[Échelle] Fenêtre 1400x900 ramenée à 1053x600 (écran 1366x768 à 125 %)",
         "set_zoom 0.800000", {1316, 750}, {25, 9}},
        {1280, 1024, 1.0, "[Échelle] Fenêtre 1400x900 ramenée à 1240x900 (écran 1280x1024 à 100 %)",
         std::nullopt, {1240, 900}, {20, 62}},
        {1280, 720, 1.0, "[Échelle] Fenêtre 1400x900 ramenée à 1240x680 (écran 1280x720 à 100 %)",
         std::nullopt, {1240, 680}, {20, 20}},
        // The 600 floor is taller than the screen: the top edge stays on it.
        {1920, 1080, 2.0, "[Échelle] Fenêtre 1400x900 ramenée à 920x600 (écran 1920x1080 à 200 %)",
         "set_zoom 0.600000", {1840, 1200}, {40, 0}},
        // Content that cannot be made narrower: the line gives the width taken, and the
        // window wider than the screen keeps its left edge on it.
        {1280, 720, 1.0, "[Échelle] Fenêtre 1400x900 ramenée à 1291x680 (écran 1280x720 à 100 %)",
         std::nullopt, {1291, 680}, {0, 20}, {1291, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.s));
        // A new platform for each case keeps the log lines and window calls of one screen out of
        // the next case's checks.
        platform::fake::FakePlatform local;
        local.folders = fake.folders;
        local.windows.monitor_list = {platform::Monitor{"", 0, 0, c.w, c.h, c.s}};
        local.windows.primary_index = 0;
        Shell shell(local.platform());
        // setup is called directly, so the main window that shell_main would have made must be
        // created here first.
        ASSERT_TRUE(local.windows.create_window(main_window_config()));
        const auto main = local.windows.window("main");
        // Set after creation and before setup, so the limit acts on the resize. With a minimum
        // width of 1291, the 1240 asked for is not reached and the log must give 1291.
        main->min_size = c.needs;
        ASSERT_TRUE(shell.setup());
        const auto& out = local.console.out_lines;
        const bool fitted = std::any_of(out.begin(), out.end(), [](const std::string& l) {
            return l.find("ramenée") != std::string::npos;
        });
        // Checked in both directions: a window that fits must not be reported as resized, nor be
        // centred.
        EXPECT_EQ(fitted, c.fit.has_value());
        if (c.fit) {
            EXPECT_THAT(out, Contains(*c.fit));
            EXPECT_THAT(main->calls, Contains("center"));
        } else {
            EXPECT_THAT(main->calls, Not(Contains("center")));
        }
        // With the 600 floor at 200 % the height is 1200 on a screen of 1080. Plain centring would
        // put the top at (1080 - 1200) / 2 = -60, and the expected position is 0 instead.
        EXPECT_EQ(main->size.width, c.size.width);
        EXPECT_EQ(main->size.height, c.size.height);
        EXPECT_EQ(main->position.x, c.position.x);
        EXPECT_EQ(main->position.y, c.position.y);
        const bool zoomed = std::any_of(main->calls.begin(), main->calls.end(),
                                        [](const std::string& l) { return l.starts_with("set_zoom"); });
        // A factor of 1 must leave no set_zoom call at all.
        EXPECT_EQ(zoomed, c.zoom.has_value());
        if (c.zoom) {
            EXPECT_THAT(main->calls, Contains(*c.zoom));
        }
    }
}

TEST_F(ShellTest, MonitorMessages) {
    // With no monitor, both the fitting and the zoom are skipped, yet setup has to reach the
    // token, which the last check shows.
    fake.windows.monitor_list.clear();
    Shell shell(fake.platform());
    ASSERT_TRUE(fake.windows.create_window(main_window_config()));
    ASSERT_TRUE(shell.setup());
    EXPECT_THAT(fake.console.err_lines, Contains("[Échelle] Aucun moniteur rendu par current_monitor"));
    EXPECT_THAT(fake.console.out_lines, Contains("[Security] Token de securite genere"));
}

TEST_F(ShellTest, SplashFailureEndsSetUp) {
    Shell shell(fake.platform());
    ASSERT_TRUE(fake.windows.create_window(main_window_config()));
    // Set after the main window exists, so the refusal falls on the splash. setup hands the error
    // text on unchanged.
    fake.windows.refuse_create = "refused";
    EXPECT_EQ(shell.setup().error(), "refused");
}

TEST_F(ShellTest, SecurityToken) {
    platform::fake::FakeRandom random;
    // The fake source counts up from here: 200, 201, 202 and 203 give the indexes 8 to 11, hence
    // "IJKL".
    random.next = 200;
    const auto token = draw_security_token(random);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 43u);
    EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(token->substr(0, 4), "IJKL");  // 200 & 63 = 8
    // The source goes on from where the first token left it, so a second draw has to differ.
    EXPECT_NE(*draw_security_token(random), *token);
}

// The installed handler receives what the bridge policy lets through, with the window and origin.
TEST_F(ShellTest, CommandsThroughTheBridge) {
    Shell shell(fake.platform());
    // The answer is built from the label, the origin and the command name, so one comparison
    // checks all three. The handler must be set before shell_main, which installs it.
    shell.set_command_handler([](platform::CommandRequest r, platform::CommandResponder responder) {
        responder.resolve("\"" + r.window_label + " " + r.origin + " " + r.name + "\"");
    });
    ASSERT_EQ(shell.shell_main(), 0);
    struct Case {
        const char* label;
        const char* uri;
        bool ok;
        const char* answer;
    };
    // The same address on port 8001 is accepted from the main window and a panel but refused from
    // the splash, so the label and the origin count together. Port 9000 is refused even to the
    // main window.
    const Case cases[] = {
        {"splashscreen", "corvane://app/splash_corvane.html", true,
         "\"splashscreen corvane://app app_version\""},
        {"main", "http://localhost:8001/", true, "\"main http://localhost:8001 app_version\""},
        {"panneau-3", "http://localhost:8001/static/panneau_detache.html?p=a", true,
         "\"panneau-3 http://localhost:8001 app_version\""},
        {"main", "http://localhost:9000/", false, "this page may not call the shell"},
        {"splashscreen", "http://localhost:8001/", false, "this page may not call the shell"},
    };
    for (const Case& c : cases) {
        const auto a = fake.windows.invoke(c.label, c.uri, "app_version", "{}");
        EXPECT_EQ(a.ok, c.ok) << c.label << " " << c.uri;
        EXPECT_EQ(a.value, c.answer) << c.label << " " << c.uri;
    }
}

TEST_F(ShellTest, WithoutAHandlerNoCommandIsFound) {
    Shell shell(fake.platform());
    ASSERT_EQ(shell.shell_main(), 0);
    // This page may call the shell, so the answer comes from the default handler and not from the
    // bridge's refusal.
    const auto a = fake.windows.invoke("main", "corvane://app/index.html", "app_version", "{}");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "command app_version not found");
}

TEST_F(ShellTest, CloseBehaviourOfTheMainWindow) {
    dir.write("local/Corvane/ui_state.json", R"({"close_behavior": "zone"})");
    Shell shell(fake.platform());
    ASSERT_EQ(shell.shell_main(), 0);
    auto main = fake.windows.window("main");
    // The main window is still hidden after the start; without this the check that closing hides
    // it would prove nothing.
    ASSERT_TRUE(main->show());
    // True means that the shell kept the window from closing by itself.
    EXPECT_TRUE(fake.windows.request_close("main"));
    EXPECT_FALSE(main->visible);
    EXPECT_TRUE(has_out("[App] Fermeture interceptée : fenêtre masquée, backend conservé"));
    EXPECT_FALSE(fake.windows.quit_called);

    // The tray's open item shows it again.
    fake.tray.handler(platform::TrayEvent{platform::TrayEvent::Kind::menu_item, "plateau_ouvrir"});
    EXPECT_TRUE(main->visible);
    EXPECT_THAT(main->calls, Contains("unminimize"));
    // An item id the shell doesn't know must be ignored.
    fake.tray.handler(platform::TrayEvent{platform::TrayEvent::Kind::menu_item, "autre"});

    // The file changes while the shell runs, and the next close request has to follow it, because
    // the setting is read again each time.
    dir.write("local/Corvane/ui_state.json", R"({"close_behavior": "quitter"})");
    EXPECT_TRUE(fake.windows.request_close("main"));
    EXPECT_TRUE(has_out("[App] Fermeture demandée - arrêt du backend..."));
    // The quit happens on its own thread; this waits at most 200 times 5 ms, one second.
    for (int i = 0; i < 200 && !fake.windows.quit_called; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fake.windows.quit_called);
    EXPECT_FALSE(main->visible);
    // The quit hides all windows, the splash included, and not just the one that was closed.
    EXPECT_FALSE(fake.windows.window("splashscreen")->visible);
}

TEST_F(ShellTest, TrayQuitStopsOnce) {
    int stops = 0;
    StartupHooks hooks;
    hooks.stop_backend = [&] { ++stops; };
    Shell shell(fake.platform(), hooks);
    ASSERT_EQ(shell.shell_main(), 0);
    EXPECT_EQ(stops, 1);  // the loop's end
    fake.tray.handler(platform::TrayEvent{platform::TrayEvent::Kind::menu_item, "plateau_quitter"});
    // The second click finds the quit under way and must not start another.
    fake.tray.handler(platform::TrayEvent{platform::TrayEvent::Kind::menu_item, "plateau_quitter"});
    for (int i = 0; i < 200 && !fake.windows.quit_called; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fake.windows.quit_called);
    // One stop from the end of the loop and one from the two clicks together.
    EXPECT_EQ(stops, 2);
    // Both clicks are logged, since the line is written before the quit looks whether one is
    // already running.
    EXPECT_EQ(std::count(fake.console.out_lines.begin(), fake.console.out_lines.end(),
                         "[App] Quitter demande depuis la zone de notification"),
              2);
}

TEST_F(ShellTest, SecondStartHandsOverAndExits) {
    platform::fake::FakeProcesses processes;
    platform::fake::FakeHttp http;
    platform::fake::FakeInstanceLock lock;
    // The lock is held by another instance, so the default detection reports it alive and the
    // default hand-over is used.
    lock.outcomes = {platform::InstanceLock::Outcome::held};
    Shell shell(fake.platform(), {}, ShellServices{processes, http, lock}, {"--x"});
    EXPECT_EQ(shell.shell_main(), 0);
    ASSERT_EQ(lock.handed_over.size(), 1u);
    EXPECT_THAT(lock.handed_over[0].first, ElementsAre("--x"));
    // A start that handed over makes no window and, as the next check shows, launches no process.
    EXPECT_FALSE(fake.windows.window("main"));
    EXPECT_TRUE(processes.launches.empty());
    // The exact list shows that the start ended after the first load of the configuration, without
    // clean-up.
    EXPECT_THAT(boot_lines(),
                ElementsAre("boot_trace_init", "orphelins: instance vivante, nettoyage laissé de côté",
                            "mise_a_jour: autre instance active, renouvellement reporté",
                            "before_load_config", "after_load_config"));

    // An instance that does not acknowledge: the second start fails.
    platform::fake::FakeInstanceLock silent;
    silent.outcomes = {platform::InstanceLock::Outcome::held};
    // An error from the lock is different from a declined hand-over: it ends the start with 1 and
    // without waiting.
    silent.refuse_hand_over = "Connection refused (os error 111)";
    Shell again(fake.platform(), {}, ShellServices{processes, http, silent});
    EXPECT_EQ(again.shell_main(), 1);
}

TEST_F(ShellTest, SecondStartShowsTheWindowOrTurnsTheQuitIntoARelaunch) {
    platform::fake::FakeProcesses processes;
    platform::fake::FakeHttp http;
    platform::fake::FakeInstanceLock lock;
    StartupHooks hooks;
    hooks.start_supervisor = [](const std::string&, const std::string&, const std::string&) {};
    Shell shell(fake.platform(), hooks, ShellServices{processes, http, lock}, {"-a"});
    ASSERT_EQ(shell.shell_main(), 0);
    // Finding no other instance makes the shell listen, and the tests use this listener to play a
    // second start.
    ASSERT_TRUE(lock.listener);

    lock.listener({"ignored"}, "/somewhere");
    // The hand-over only posts the showing, so the window appears once the pending work runs.
    fake.windows.run_pending();
    EXPECT_TRUE(fake.windows.window("main")->visible);
    EXPECT_FALSE(shell.relaunch_requested());

    // Sets the flag without starting the quit thread, so the ending stays undecided and the
    // hand-over can ask for a relaunch.
    shell.quitting().store(true);
    lock.listener({}, "/");
    fake.windows.run_pending();
    EXPECT_TRUE(shell.relaunch_requested());

    shell.relancer_application();
    ASSERT_EQ(processes.restarts.size(), 1u);
    // The restart uses the shell's own arguments, not those of the second start.
    EXPECT_THAT(processes.restarts[0].first, ElementsAre("-a"));
    EXPECT_THAT(processes.restarts[0].second,
                ElementsAre(std::pair<std::string, std::string>{"CORVANE_RELANCE", "1"}));
    EXPECT_FALSE(fake.environment.get("CORVANE_RELANCE"));  // never set in this process
    EXPECT_THAT(processes.exit_codes, ElementsAre(0));
}

TEST_F(ShellTest, QuitDuringWhichASecondStartCameRelaunches) {
    platform::fake::FakeProcesses processes;
    platform::fake::FakeHttp http;
    platform::fake::FakeInstanceLock lock;
    StartupHooks hooks;
    hooks.start_supervisor = [](const std::string&, const std::string&, const std::string&) {};
    hooks.stop_backend = [] {};
    Shell shell(fake.platform(), hooks, ShellServices{processes, http, lock});
    ASSERT_EQ(shell.shell_main(), 0);
    // Stands for a second start that came before the quit decided how to end.
    shell.relaunch_requested().store(true);
    shell.quitter_application();
    for (int i = 0; i < 400 && processes.exit_codes.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_THAT(processes.exit_codes, ElementsAre(0));
    // The restart is requested before exit_now, so it is already recorded once an exit code is
    // seen.
    EXPECT_EQ(processes.restarts.size(), 1u);
    // A relaunch ends the process through exit_now and leaves the event loop's quit unused.
    EXPECT_FALSE(fake.windows.quit_called);
}

// A signal quits as the tray's item does, with 128 + the signal as exit code: windows
// hidden, backend stopped, then the tasks ended; before the shell has windows it exits at once.
TEST_F(ShellTest, SignalsQuitInOrder) {
    struct Case {
        int signal;
        int code;
    };
    for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}, Case{SIGHUP, 129}}) {
        // Each signal gets its own platform, because a quit recorded for one would end the next
        // one's wait at once.
        platform::fake::FakePlatform fresh;
        fresh.folders.local = dir.path() / "local";
        fresh.folders.program = dir.path() / "app" / "corvane";
        fresh.windows.monitor_list = fake.windows.monitor_list;
        platform::fake::FakeProcesses processes;
        platform::fake::FakeHttp http;
        platform::fake::FakeInstanceLock lock;
        std::vector<std::string> steps;
        // The steps are recorded on the quit thread and read on the test's thread.
        std::mutex m;
        auto step = [&](std::string s) {
            std::lock_guard g(m);
            steps.push_back(std::move(s));
        };
        StartupHooks hooks;
        hooks.start_supervisor = [](const std::string&, const std::string&, const std::string&) {};
        // This shell hasn't run shell_main and so has no windows; the signal must take the direct
        // exit.
        Shell early(fresh.platform(), hooks, ShellServices{processes, http, lock});
        early.quit_on_signal(c.signal);
        EXPECT_THAT(processes.exit_codes, ElementsAre(c.code));

        // Looks at the main window at the moment of the stop: "stop (visible)" would mean the
        // backend was stopped before the windows were hidden.
        hooks.stop_backend = [&] { step(fresh.windows.window("main")->visible ? "stop (visible)" : "stop"); };
        Shell shell(fresh.platform(), hooks, ShellServices{processes, http, lock});
        shell.set_end_tasks([&] { step("end_tasks"); });
        ASSERT_EQ(shell.shell_main(), 0);
        // The end of the loop in shell_main has already recorded both steps, in the other order.
        steps.clear();
        // The window is hidden after a start; made visible here, it lets the hiding be noticed.
        fresh.windows.window("main")->visible = true;
        shell.quit_on_signal(c.signal);
        shell.quit_on_signal(c.signal);  // the quit under way goes on
        for (int i = 0; i < 400 && !fresh.windows.quit_called; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fresh.windows.quit_called);
        EXPECT_EQ(fresh.windows.quit_code_value.load(), c.code);
        std::lock_guard g(m);
        // Exactly one of each, although the signal came twice.
        EXPECT_THAT(steps, ElementsAre("stop", "end_tasks"));
        const char* name = ::sigabbrev_np(c.signal);
        EXPECT_THAT(fresh.console.out_lines,
                    Contains("[App] Signal SIG" + std::string(name) + " reçu : fermeture (code " +
                             std::to_string(c.code) + ")"));
    }
}

// What a hand-over gets while this shell runs, quits, or has decided how it ends.
TEST_F(ShellTest, HandOversWhileQuitting) {
    platform::fake::FakeProcesses processes;
    platform::fake::FakeHttp http;
    platform::fake::FakeInstanceLock lock;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> hold{false};  // the quit's stop waits for the test
    StartupHooks hooks;
    hooks.start_supervisor = [](const std::string&, const std::string&, const std::string&) {};
    hooks.stop_backend = [&] {
        // The exchange makes just one stop wait. The stop at the end of shell_main runs while hold
        // is still false and passes through.
        if (hold.exchange(false)) released.wait();
    };
    Shell shell(fake.platform(), hooks, ShellServices{processes, http, lock});
    ASSERT_EQ(shell.shell_main(), 0);
    // Running: taken, and shown on the loop.
    EXPECT_TRUE(lock.listener({}, "/"));
    fake.windows.run_pending();
    EXPECT_TRUE(fake.windows.window("main")->visible);
    // Quitting, before the end is decided: taken, as a relaunch.
    hold = true;
    shell.quitter_application();
    // The quit thread is held in its stop, so the ending can't have been decided yet and the
    // answer doesn't depend on timing.
    EXPECT_TRUE(lock.listener({}, "/"));
    EXPECT_TRUE(shell.relaunch_requested());
    release.set_value();
    for (int i = 0; i < 400 && processes.exit_codes.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The accepted hand-over leads to one restart and not to a plain exit.
    EXPECT_EQ(processes.restarts.size(), 1u);
    EXPECT_TRUE(lock.listener({}, "/"));  // relaunching: the new shell shows the window

    // A hand-over taken but not yet shown when the quit decides turns the exit into a relaunch.
    platform::fake::FakeProcesses processes2;
    platform::fake::FakeInstanceLock lock2;
    StartupHooks quick;
    quick.start_supervisor = hooks.start_supervisor;
    quick.stop_backend = [] {};
    platform::fake::FakePlatform fake2;
    fake2.folders.local = dir.path() / "local2";
    Shell pending(fake2.platform(), quick, ShellServices{processes2, http, lock2});
    ASSERT_EQ(pending.shell_main(), 0);
    // run_pending is deliberately not called, so the hand-over stays counted as not yet shown when
    // the quit decides.
    EXPECT_TRUE(lock2.listener({}, "/"));
    pending.quitter_application();
    for (int i = 0; i < 400 && processes2.exit_codes.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(processes2.restarts.size(), 1u);

    // An exit decided without a relaunch: declined.
    platform::fake::FakeProcesses processes3;
    platform::fake::FakeInstanceLock lock3;
    platform::fake::FakePlatform fake3;
    fake3.folders.local = dir.path() / "local3";
    Shell exiting(fake3.platform(), quick, ShellServices{processes3, http, lock3});
    ASSERT_EQ(exiting.shell_main(), 0);
    // Nothing has been handed over to this shell, so its quit decides on an exit.
    exiting.quitter_application();
    for (int i = 0; i < 400 && !fake3.windows.quit_called; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fake3.windows.quit_called);
    // False tells the second start to wait for this process to go and then start itself.
    EXPECT_FALSE(lock3.listener({}, "/"));
    EXPECT_TRUE(processes3.restarts.empty());
}

// A second start that a quitting shell declines waits for the lock and starts itself; when
// the lock stays held it gives up.
TEST_F(ShellTest, DeclinedSecondStartStartsOnceTheFirstHasGone) {
    platform::fake::FakeProcesses processes;
    platform::fake::FakeHttp http;
    platform::fake::FakeInstanceLock lock;
    // The first detection finds the lock held, and the longer wait after the declined hand-over
    // uses up the remaining answers until the lock is free.
    lock.outcomes = {platform::InstanceLock::Outcome::held, platform::InstanceLock::Outcome::held,
                     platform::InstanceLock::Outcome::held};
    lock.declines = {true};
    StartupHooks hooks;
    hooks.start_supervisor = [](const std::string&, const std::string&, const std::string&) {};
    Shell shell(fake.platform(), hooks, ShellServices{processes, http, lock});
    EXPECT_EQ(shell.shell_main(), 0);
    EXPECT_EQ(lock.handed_over.size(), 1u);
    EXPECT_TRUE(has_out("[App] L'instance ouverte se ferme : démarrage après sa sortie"));
    ASSERT_TRUE(fake.windows.window("main"));
    // The detection that found the lock free also started to listen, so this shell takes
    // hand-overs from now on.
    EXPECT_TRUE(lock.listener);
    // The clean-up was skipped while the first instance lived and has to be made up for after the
    // wait.
    EXPECT_THAT(boot_lines(), Contains("orphelins: aucun"));

    platform::fake::FakePlatform other;
    other.folders.local = dir.path() / "local2";
    platform::fake::FakeInstanceLock stuck;
    // So many held answers that the wait ends before the lock comes free, and the start gives up
    // with 1.
    stuck.outcomes.assign(400, platform::InstanceLock::Outcome::held);
    stuck.declines = {true};
    Shell again(other.platform(), hooks, ShellServices{processes, http, stuck});
    EXPECT_EQ(again.shell_main(), 1);
    EXPECT_FALSE(other.windows.window("main"));
}

TEST(StartupPages, EveryEditionHasASplashPageAndUnknownNamesGiveThePlaceholder) {
    // The index page is the placeholder, and the checks below use its body to recognise a name
    // that was not found.
    const auto index = resolve_page("index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body, "<html><head></head><body>Loading Corvane...\n</body></html>");
    EXPECT_EQ(index->content_security_policy, content_security_policy);
    for (const char* id :
         {"corvane", "corvane_essential", "durmel", "fenwald", "gathrin", "halvek", "jasmel"}) {
        const auto page = resolve_page(splash_page_name(id));
        ASSERT_TRUE(page) << id;
        // A missing splash page would come back as the placeholder instead of an error, so success
        // alone proves nothing.
        EXPECT_NE(page->body, index->body) << id;
        // Splash pages carry a policy of their own with a hash in it, while the index page has the
        // general one.
        EXPECT_THAT(page->content_security_policy, HasSubstr("'unsafe-eval' 'sha256-")) << id;
        EXPECT_EQ(page->mime, "text/html; charset=utf-8");
    }
    EXPECT_THAT(resolve_page("splash_durmel.html")->body, HasSubstr("<title>Durmel</title>"));
    EXPECT_THAT(resolve_page("splash_durmel.html")->body, HasSubstr("<span>mel</span>"));  // right meta text
    EXPECT_THAT(resolve_page("splash_corvane_essential.html")->body, HasSubstr("#E8EEF7"));
    EXPECT_EQ(resolve_page("splash_unknown.html")->body, index->body);
    // A name with path parts is treated like any unknown name and gives the placeholder.
    EXPECT_EQ(resolve_page("../etc/passwd")->body, index->body);
}

}  // namespace
}  // namespace shell::app
