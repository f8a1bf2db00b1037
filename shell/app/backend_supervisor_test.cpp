/*
 * Runs the backend supervisor against fake windows, clock, processes and HTTP, and checks what
 * each start or stop leaves behind in them. A test queues probe and readiness answers, calls `run`
 * on its own thread, then reads back boot-trace lines, splash events, sleeps, HTTP requests and
 * ended processes. The table tests loop inside one fixture, so each case has to clear the records
 * it will read. Tests that need a supervisor without history build their own, with their own
 * process and HTTP fakes, but still share the fixture's windows, clock, console and random source.
 */
#include "shell/app/backend_supervisor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app/boot_trace.h"
#include "shell/app/test_support.h"
#include "shell/app/window_config.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::app {
namespace {

// The splash error for a port someone else holds.
constexpr const char* kPortBusy =
    "Le port 8001 est occupé par un autre programme, ou par une autre édition d'Corvane encore ouverte. "
    "Fermez-la, puis relancez Corvane.";

using namespace std::chrono_literals;
using platform::HttpAnswer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;
using Answer = std::expected<HttpAnswer, std::string>;

// 16 bytes 0..15 from the fake random source.
constexpr std::string_view fake_id = "000102030405060708090a0b0c0d0e0f";

// Wraps an answer that did arrive, whatever its status: a 503 made here still holds a value,
// unlike `refused`, which holds only an error text.
Answer ok(std::string body, int status = 200) {
    return HttpAnswer{status, std::move(body)};
}
// Counts as ready only for a supervisor whose id is `fake_id`, so that supervisor must draw its id
// while the fake random source still stands at 0.
Answer ready_body() {
    return ok(R"({"ready":true,"instance":")" + std::string(fake_id) + "\"}");
}
Answer refused() {
    return std::unexpected(std::string("connection refused"));
}

// Member order matters: `editions`, `trace` and `supervisor` refer to the fakes declared above
// them, which are therefore built first and destroyed last. The single supervisor lives through
// the whole test, so its instance id, its tracked backend and its lock flag carry over from one
// table case to the next.
class SupervisorTest : public ::testing::Test {
protected:
    // Can be called again in the middle of a test, as `WaitingRules` does. It adds a new pair of
    // windows each time and does not remove the old ones, so the caller empties `window_list`
    // first.
    void SetUp() override {
        fake.folders.local = dir.path() / "local";
        fake.folders.program = dir.path() / "app" / "corvane";
        dir.write("app/corvane", "shell");
        fake.windows.policy = bridge_policy();
        // The boot trace is reached through a global pointer, here aimed at a fixture member.
        // `TearDown` has to reset it before that member is destroyed.
        install_boot_trace(&trace);
        trace.start(fake.clock.steady_now());
        (void)fake.windows.create_window(main_window_config());
        (void)fake.windows.create_window(splash_window_config("corvane", "Corvane"));
        // Puts the time a fake request takes on the same clock as the supervisor's sleeps.
        // Assigning `http = {}` drops this pointer, so a case that measures time must set it
        // again.
        http.clock = &fake.clock;
    }
    void TearDown() override { install_boot_trace(nullptr); }

    // The default path leads to the standalone form, whose working folder is the folder that holds
    // the program. The file stays in `dir` until the test ends, so a case that needs no backend
    // has to run before this call.
    void install_backend(
        const std::string& relative = "app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu") {
        dir.write(relative, "backend");
    }
    // Boot-trace messages in order, without their time stamps.
    std::vector<std::string> traces() {
        std::vector<std::string> out;
        // The 5 is the length of " ms] ", so a line ending in " ms] fastapi_thread: enter" becomes
        // "fastapi_thread: enter". The cut relies on that marker being present in each line that
        // starts with "[BOOT] ".
        for (const auto& l : fake.console.err_lines)
            if (l.rfind("[BOOT] ", 0) == 0) out.push_back(l.substr(l.find(" ms] ") + 5));
        return out;
    }
    // Payloads of `event` that reached the splash page, decoded.
    std::vector<std::string> splash_events(std::string_view event) {
        std::vector<std::string> out;
        // After a successful start the splash is closed and `window` no longer finds it, so its
        // events come from the list of created windows instead. One branch names a member and the
        // other returns a temporary, so the conditional yields a new vector, which the loop keeps
        // alive.
        for (const auto& [name, payload] : fake.windows.window("splashscreen")
                                               ? fake.windows.window("splashscreen")->events
                                               : closed_splash_events())
            if (name == event) out.push_back(Json::parse(payload).get<std::string>());
        return out;
    }
    // Gives the events of the first splash window ever created and still listed. A case that skips
    // clearing `window_list` would therefore read an earlier case's events here.
    std::vector<std::pair<std::string, std::string>> closed_splash_events() {
        for (const auto& w : fake.windows.window_list)
            if (w->label() == "splashscreen") return w->events;
        return {};
    }
    // Adds up the sleeps the fake clock recorded; no real time passes.
    std::chrono::milliseconds slept_total() {
        std::chrono::milliseconds t{0};
        for (auto d : fake.clock.slept) t += d;
        return t;
    }
    // Runs the supervisor on the calling thread rather than through `start`, so its effects are
    // complete when this returns and need no waiting. The token has a recognisable beginning so
    // that a test can search the console output for it.
    void run() {
        supervisor.run(SupervisorInputs{"fr", "TOKEN-abcdefghijklmnopqrstuvwxyz-0123456789", "standard"});
    }

    testing::TempDir dir;
    platform::fake::FakePlatform fake;
    platform::fake::FakeProcesses processes;
    platform::fake::FakeHttp http;
    // Built before `SetUp` fills in the folders, so the tests depend on the folders being read
    // later than this construction.
    Editions editions{fake.folders, fake.environment, fake.console};
    // The log path is a lambda, evaluated when the trace asks for it, with `this` captured; the
    // trace must not outlive the fixture.
    BootTrace trace{fake.clock, fake.console, [this] { return dir.path() / "boot.log"; }};
    BackendSupervisor supervisor{fake.platform(), editions, processes, http};
};

// Fixes the order of the checks. Status and parsing come first: a 503 is NotReady even with a
// perfect body, and so is text that does not parse. The instance comes next: parsed JSON without
// this run's id is Etranger, even when `ready` is false or the value is an array. Only then does
// `ready` count, and it must be the boolean true, so the string "true" is NotReady.
TEST(ReadyAnswer, OutcomeOfEachAnswer) {
    struct Case {
        const char* what;
        Answer answer;
        Readiness expected;
    };
    const std::string id(fake_id);
    const Case cases[] = {
        {"ready for this run", ready_body(), Readiness::Ready},
        {"ready false", ok(R"({"ready":false,"instance":")" + id + "\"}"), Readiness::NotReady},
        {"ready not a boolean", ok(R"({"ready":"true","instance":")" + id + "\"}"), Readiness::NotReady},
        {"503 with this run's body", ok(R"({"ready":true,"instance":")" + id + "\"}", 503),
         Readiness::NotReady},
        {"refused connection", refused(), Readiness::NotReady},
        {"invalid body", ok("not json"), Readiness::NotReady},
        {"another run's id", ok(R"({"ready":true,"instance":"ffff"})"), Readiness::Etranger},
        {"no instance member, ready false", ok(R"({"ready":false})"), Readiness::Etranger},
        {"instance not a string", ok(R"({"ready":true,"instance":7})"), Readiness::Etranger},
        {"not an object", ok("[1]"), Readiness::Etranger},
    };
    for (const Case& c : cases) EXPECT_EQ(judge_ready_answer(c.answer, id), c.expected) << c.what;
}

// The reference run: the other tests check departures from this sequence. `ElementsAre` makes the
// lists exact, so an added, missing or reordered step fails here.
TEST_F(SupervisorTest, ReadyAtOnceGivesEveryStepInOrder) {
    install_backend();
    // With one answer that is ready, attempt 1 succeeds and no 500 ms retry pause is taken.
    http.ready_answers = {ready_body()};
    run();
    EXPECT_THAT(
        traces(),
        ElementsAre("fastapi_thread: enter", "fastapi_thread: before_spawn", "fastapi_thread: spawn_returned",
                    "fastapi_thread: job_rattache", "fastapi_thread: wait_for_server_start",
                    "wait_for_server: Ready at attempt=1", "fastapi_thread: server_ready state=Ready",
                    "fastapi_thread: navigate_eval_ok", "fastapi_thread: main_window_shown"));
    EXPECT_THAT(splash_events("set-language"), ElementsAre("fr"));
    EXPECT_THAT(
        splash_events("loading-status"),
        ElementsAre("Initialisation d'Corvane...", "Démarrage du serveur...",
                    "Démarrage du serveur... (1/40)", "Serveur prêt !", "Chargement de l'interface..."));
    // These two pauses belong to the successful path. Their sum is the 1000 ms that `WaitingRules`
    // expects on top of the retry pauses.
    EXPECT_THAT(fake.clock.slept, ElementsAre(200ms, 800ms));

    ASSERT_EQ(processes.launches.size(), 1u);
    const auto& launch = processes.launches[0];
    EXPECT_EQ(launch.program, dir.path() / "app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu");
    EXPECT_EQ(launch.working_folder, dir.path() / "app/binaries/backend");
    EXPECT_EQ(launch.stderr_file, dir.path() / "local/Corvane/logs/backend_amorce.log");
    // The token, the instance id and the network mode reach the backend through its environment.
    // The id must equal the one the readiness answer is compared with, or the supervisor would
    // take its own backend for a foreign one.
    EXPECT_THAT(
        launch.environment,
        ElementsAre(std::pair<std::string, std::string>{"CORVANE_SECURITY_TOKEN",
                                                        "TOKEN-abcdefghijklmnopqrstuvwxyz-0123456789"},
                    std::pair<std::string, std::string>{"CORVANE_INSTANCE_ID", std::string(fake_id)},
                    std::pair<std::string, std::string>{"CORVANE_NETWORK_MODE", "standard"},
                    std::pair<std::string, std::string>{"CORVANE_EDITION", "corvane"},
                    std::pair<std::string, std::string>{"CORVANE_STRICT_ASSET_COVERAGE", "0"}));
    // The port is probed before anything else is sent. No probe result was queued, and the fake
    // then reports the port free.
    EXPECT_EQ(http.requests.front(), "PROBE 8001 300ms");
    EXPECT_THAT(http.requests, Contains("GET 8001 /api/ready"));
    // A probe adds no entry to `timeouts`, so index 0 belongs to the first readiness request.
    EXPECT_EQ(http.timeouts[0].connect, 500ms);
    EXPECT_EQ(http.timeouts[0].read, 800ms);

    auto main = fake.windows.window("main");
    EXPECT_TRUE(main->visible);
    // `location.replace` leaves no history entry, so going back cannot return the window to the
    // page it showed before the backend was ready.
    EXPECT_THAT(main->scripts, ElementsAre("window.location.replace('http://localhost:8001/')"));
    EXPECT_FALSE(fake.windows.window("splashscreen"));  // closed
    EXPECT_EQ(main->calls.back(), "focus");
    // Tracking outlasts `run`: the child stays held so that a later `stop_backend` can end it.
    EXPECT_TRUE(supervisor.tracking_backend());
    for (const auto& l : fake.console.out_lines) EXPECT_THAT(l, Not(::testing::HasSubstr("TOKEN-")));
    for (const auto& l : fake.console.err_lines) EXPECT_THAT(l, Not(::testing::HasSubstr("TOKEN-")));
}

// A NotReady answer costs one attempt and a 500 ms pause, each fourth one is traced, and the wait
// gives up after 40. A foreign backend ends the wait at once, since more attempts cannot turn its
// id into this run's.
TEST_F(SupervisorTest, WaitingRules) {
    struct Case {
        const char* what;
        int not_ready_before;  // NotReady answers before the last one
        // Empty when the NotReady answers alone use up the 40 attempts.
        std::optional<Answer> last;
        std::vector<std::string> wait_lines;
        std::optional<std::string> failure;
    };
    const std::string foreign = ok(R"({"ready":true,"instance":"other"})").value().body;
    const Case cases[] = {
        {"ready at attempt 14",
         13,
         ready_body(),
         {"wait_for_server: still_waiting attempt=4", "wait_for_server: still_waiting attempt=8",
          "wait_for_server: still_waiting attempt=12", "wait_for_server: Ready at attempt=14"},
         std::nullopt},
        {"another run's backend at attempt 3",
         2,
         ok(foreign),
         {"wait_for_server: backend_etranger at attempt=3"},
         "Une ancienne instance d'Corvane occupe encore le serveur local. Fermez Corvane, attendez quelques "
         "secondes, "
         "puis relancez-le."},
        {"never ready",
         40,
         std::nullopt,
         {"wait_for_server: still_waiting attempt=4", "wait_for_server: still_waiting attempt=8",
          "wait_for_server: still_waiting attempt=12", "wait_for_server: still_waiting attempt=16",
          "wait_for_server: still_waiting attempt=20", "wait_for_server: still_waiting attempt=24",
          "wait_for_server: still_waiting attempt=28", "wait_for_server: still_waiting attempt=32",
          "wait_for_server: still_waiting attempt=36", "wait_for_server: still_waiting attempt=40"},
         "Le serveur n'a pas pu démarrer dans le temps imparti"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fixture functions are called by hand to give each case a new trace start and new
        // windows. The supervisor itself is not rebuilt.
        TearDown();
        fake.console.err_lines.clear();
        fake.console.out_lines.clear();
        fake.clock.slept.clear();
        // Assigning into the existing objects matters: the supervisor holds references to `http`
        // and `processes`, so their contents are reset while the references stay valid. `SetUp`
        // below restores the clock pointer.
        http = {};
        processes = {};
        fake.windows.window_list.clear();
        SetUp();
        install_backend();
        // Rotates through three kinds of NotReady: no connection, a 503, and a body that does not
        // parse. For 13 answers that makes 5 refusals, 4 of the 503s and 4 broken bodies, and the
        // attempt count must treat them alike.
        for (int i = 0; i < c.not_ready_before; ++i)
            http.ready_answers.push_back(i % 3 == 0 ? refused() : i % 3 == 1 ? ok("", 503) : ok("{"));
        if (c.last) http.ready_answers.push_back(*c.last);
        run();

        std::vector<std::string> wait_lines;
        for (const auto& t : traces())
            if (t.rfind("wait_for_server: ", 0) == 0) wait_lines.push_back(t);
        EXPECT_THAT(wait_lines, ElementsAreArray(c.wait_lines));
        const auto status = splash_events("loading-status");
        // The splash counter is sent before the answer is judged, so the deciding attempt counts
        // too: 13 + 1 gives 14 messages, and the last case gives 40 + 0.
        const int attempts = c.not_ready_before + (c.last ? 1 : 0);
        EXPECT_EQ(
            std::count_if(status.begin(), status.end(),
                          [](const std::string& s) { return s.rfind("Démarrage du serveur... (", 0) == 0; }),
            attempts);
        // Ready at attempt 14 gives 13 × 500 + 1000 = 7500 ms. The foreign backend gives 2 × 500 =
        // 1000 ms, with no pause after the verdict. Never ready gives 40 × 500 = 20000 ms, so the
        // pause is taken after the last attempt as well.
        EXPECT_EQ(slept_total(), 500ms * c.not_ready_before + (c.failure ? 0ms : 1000ms));
        if (c.failure) {
            EXPECT_EQ(traces().back(), "fastapi_thread: wait_for_server_failed");
            EXPECT_THAT(splash_events("loading-error"), ElementsAre(*c.failure));
            EXPECT_THAT(fake.console.err_lines, Contains("Erreur au démarrage du serveur: " + *c.failure));
            EXPECT_FALSE(fake.windows.window("main")->visible);
            EXPECT_TRUE(supervisor.tracking_backend());  // left running for the stop
        } else {
            EXPECT_EQ(traces().back(), "fastapi_thread: main_window_shown");
        }
    }
}

// A busy port leads to one clean-up, then up to 20 probes with 150 ms pauses. The backend is
// launched only once a probe finds the port free.
TEST_F(SupervisorTest, PortFreeing) {
    using platform::ProcessEntry;
    install_backend();
    const auto ours = dir.path() / "app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu";
    struct Case {
        const char* what;
        int busy_probes_after_clean;  // probes that still find the port busy after the clean-up
        bool freed;
    };
    // The limits on both sides: with 19 busy probes the 20th finds the port free and the start
    // goes on, while 20 busy probes use up the allowance.
    const Case cases[] = {{"freed at the first probe after the clean-up", 0, true},
                          {"freed at the 20th", 19, true},
                          {"still busy", 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.console.err_lines.clear();
        fake.clock.slept.clear();
        http = {};
        http.clock = &fake.clock;
        processes.killed.clear();
        // Each entry differs from the first in one respect, its user, its path or its process id,
        // so that a dropped condition in the clean-up shows up as an extra id in `killed`.
        // Matching is by full path: the same file name in another folder is not enough.
        processes.table = {
            ProcessEntry{900, 1000, ours},                          // this installation's backend: ended
            ProcessEntry{901, 2000, ours},                          // another user's: left
            ProcessEntry{902, 1000, "/usr/bin/python3"},            // something else on the port: left
            ProcessEntry{903, 1000, "/elsewhere/corvane_backend"},  // same name elsewhere: left
            ProcessEntry{500, 1000, ours},                          // the shell itself: left
        };
        // This first busy result is the probe that triggers the clean-up; the loop adds those that
        // follow it. Once the queue is empty, the fake reports the port free.
        http.probes = {true};
        for (int i = 0; i < c.busy_probes_after_clean; ++i) http.probes.push_back(true);
        fake.windows.window_list.clear();
        (void)fake.windows.create_window(main_window_config());
        (void)fake.windows.create_window(splash_window_config("corvane", "Corvane"));
        // Queued for the still-busy case too, where it goes unused because the run ends before any
        // launch.
        http.ready_answers = {ready_body()};
        run();
        EXPECT_THAT(processes.killed, ElementsAre(900));
        const auto t = traces();
        EXPECT_EQ(t[1], "liberer_port: 8001 occupé, arrêt des backends orphelins");
        if (c.freed) {
            EXPECT_EQ(t[2], "liberer_port: port libéré");
            EXPECT_EQ(t[3], "fastapi_thread: before_spawn");
        } else {
            EXPECT_THAT(t, ElementsAre("fastapi_thread: enter",
                                       "liberer_port: 8001 occupé, arrêt des backends orphelins",
                                       "fastapi_thread: port_occupe"));
            EXPECT_THAT(splash_events("loading-error"), ElementsAre(kPortBusy));
            // 20 pauses of 150 ms make 3000 ms. The 21 probes below are the first one plus the 20
            // after the clean-up.
            EXPECT_EQ(slept_total(), 20 * 150ms);
            EXPECT_EQ(std::count(http.requests.begin(), http.requests.end(), "PROBE 8001 300ms"), 21);
        }
    }
}

// Pins the search order by placing lower-ranked candidates next to the expected one. A standalone
// build named with the target triple wins, then the legacy name under `backend`, then the
// single-file forms, where the program folder comes before `binaries`. A single file under
// `binaries` still runs with `app` as its working folder, not its own folder.
TEST_F(SupervisorTest, LocatingTheBackend) {
    struct Case {
        std::vector<std::string> present;
        std::string program;
        std::string working_folder;
        // Only the beginning of the console line; the text after it depends on the temporary
        // folder.
        std::string line;
    };
    const std::string triple = "corvane_backend-x86_64-unknown-linux-gnu";
    const Case cases[] = {
        {{"app/" + triple, "app/backend/corvane_backend", "app/resources/binaries/backend/" + triple},
         "app/resources/binaries/backend/" + triple,
         "app/resources/binaries/backend",
         "[FastAPI] Mode STANDALONE detecte: "},
        {{"app/backend/corvane_backend", "app/backend/" + triple + "/x"},
         "app/backend/" + triple,
         "app/backend",
         "[FastAPI] Mode STANDALONE detecte: "},  // a folder of that name counts
        {{"app/backend/corvane_backend", "app/" + triple},
         "app/backend/corvane_backend",
         "app/backend",
         "[FastAPI] Mode STANDALONE (legacy) detecte: "},
        {{"app/binaries/corvane_backend", "app/corvane_backend"},
         "app/corvane_backend",
         "app",
         "[FastAPI] Mode ONEFILE detecte: "},
        {{"app/binaries/corvane_backend"},
         "app/binaries/corvane_backend",
         "app",
         "[FastAPI] Mode ONEFILE detecte: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        testing::TempDir app;
        fake.folders.program = app.path() / "app" / "corvane";
        // A new `Editions`, supervisor and pair of fakes per case, so nothing found for an earlier
        // folder can be reused and `launches[0]` belongs to this case.
        Editions fresh(fake.folders, fake.environment, fake.console);
        platform::fake::FakeProcesses procs;
        platform::fake::FakeHttp net;
        // Readiness is of no interest here: the launch is recorded before the wait begins, so the
        // checks hold although the start does not succeed.
        net.ready_answers = {refused()};
        BackendSupervisor s(fake.platform(), fresh, procs, net);
        for (const auto& p : c.present) app.write(p, "x");
        fake.console.out_lines.clear();
        s.run(SupervisorInputs{"fr", "t", ""});
        ASSERT_EQ(procs.launches.size(), 1u);
        EXPECT_EQ(procs.launches[0].program, app.path() / c.program);
        EXPECT_EQ(procs.launches[0].working_folder, app.path() / c.working_folder);
        EXPECT_TRUE(std::any_of(fake.console.out_lines.begin(), fake.console.out_lines.end(),
                                [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }));
    }
}

// A backend that cannot be found and one the system refuses to start end the same way: a
// `spawn_failed` trace, the error text on the splash, and nothing tracked.
TEST_F(SupervisorTest, StartFailures) {
    struct Case {
        const char* what;
        bool installed;
        std::optional<std::string> refusal;
        std::string error;
    };
    // The order of the cases matters: the second installs a file that stays in `dir`, so the case
    // with nothing installed must come first.
    const Case cases[] = {
        {"nothing installed", false, std::nullopt,
         "Backend introuvable (ni standalone ni onefile) dans " + (dir.path() / "app").string()},
        {"the system refuses", true, "Permission denied (os error 13)", "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.installed) install_backend();
        processes.refuse_start = c.refusal;
        fake.console.err_lines.clear();
        fake.windows.window_list.clear();
        (void)fake.windows.create_window(main_window_config());
        (void)fake.windows.create_window(splash_window_config("corvane", "Corvane"));
        run();
        EXPECT_EQ(traces().back(), "fastapi_thread: spawn_failed");
        EXPECT_THAT(splash_events("loading-error"),
                    ElementsAre("Impossible de démarrer le serveur: " + c.error));
        EXPECT_THAT(fake.console.err_lines, Contains("Erreur au lancement de FastAPI: " + c.error));
        if (!c.installed) {
            EXPECT_THAT(fake.console.err_lines, Contains("[ERREUR] " + c.error));
        }
        EXPECT_FALSE(supervisor.tracking_backend());
    }
}

// Not being able to tie the backend to the shell is traced but does not stop the start. A failed
// navigation does end it with a splash error, and the attempt to show the main window is traced
// before that failure.
TEST_F(SupervisorTest, UntiedBackendAndFailedNavigationAreTraced) {
    install_backend();
    processes.tie = false;
    http.ready_answers = {ready_body()};
    // Makes both the navigation and the showing of this window fail with the same text, which must
    // reach the traces and the splash unchanged.
    fake.windows.window("main")->fail_with = "the window is closed";
    run();
    const auto t = traces();
    EXPECT_THAT(t, Contains("fastapi_thread: job_echec"));
    EXPECT_THAT(t, Contains("fastapi_thread: main_window_show_failed: the window is closed"));
    EXPECT_EQ(t.back(), "fastapi_thread: navigate_eval_failed: the window is closed");
    EXPECT_THAT(splash_events("loading-error"),
                ElementsAre("Echec de navigation vers le backend : the window is closed"));
    // The success path closes the splash; here it has to remain, as it carries the error message.
    EXPECT_TRUE(fake.windows.window("splashscreen"));  // stays open
}

// The stop sends the shutdown request, polls the child, and forces it if it has not ended in time.
// A failing poll gives no way to see the child end, so force follows without waiting.
TEST_F(SupervisorTest, StoppingTheBackend) {
    struct Case {
        const char* what;
        // -1 means the child does not end by itself.
        int exits_after_polls;
        bool poll_fails;
        std::string outcome;
        // Three polls make 300 ms, so polls are 100 ms apart; a child that ignores the request is
        // given 5000 ms.
        std::chrono::milliseconds waited;  // from the request's return to the decision
        bool forced;
    };
    const Case cases[] = {
        {"ends after the request", 3, false, "sortie propre", 300ms, false},
        {"ignores the request", -1, false, "arrêt forcé", 5000ms, true},
        {"cannot be asked", -1, true, "arrêt forcé", 0ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install_backend();
        http = {};
        http.clock = &fake.clock;
        // The request uses its full 2000 ms allowance, which shows that the polling time starts
        // after it returns. The totals are 2300, 7000 and 2000 ms.
        http.post_takes = 2000ms;
        http.ready_answers = {ready_body()};
        // Set before `run`, because these values configure the child that the launch will hand
        // out.
        processes.next_child.exits_after_polls = c.exits_after_polls;
        processes.next_child.poll_fails = c.poll_fails;
        fake.windows.window_list.clear();
        (void)fake.windows.create_window(main_window_config());
        (void)fake.windows.create_window(splash_window_config("corvane", "Corvane"));
        run();
        ASSERT_TRUE(supervisor.tracking_backend());
        // Taken before the stop, since the supervisor no longer tracks the child afterwards while
        // the checks still need its `killed` and `waited` marks.
        auto child = processes.children.back();
        fake.console.out_lines.clear();
        const auto before = fake.clock.steady_now();
        supervisor.stop_backend();
        EXPECT_EQ(http.requests.back(), "POST 8001 /api/shutdown X-Corvane-Source: ostrel-close");
        EXPECT_EQ(http.timeouts.back().overall, 2000ms);
        EXPECT_EQ(fake.clock.steady_now() - before, 2000ms + c.waited);
        EXPECT_EQ(child->killed, c.forced);
        // The child is waited for after a forced end and after an exit of its own alike, so its
        // exit status is collected in both.
        EXPECT_TRUE(child->waited);
        EXPECT_THAT(fake.console.out_lines, ElementsAre("[App] Backend arrêté (" + c.outcome + ")"));
        EXPECT_FALSE(supervisor.tracking_backend());

        // A second stop finds nothing to stop and sends nothing.
        const auto sent = http.requests.size();
        supervisor.stop_backend();
        EXPECT_EQ(fake.console.out_lines.back(), "[App] Aucun backend suivi à arrêter");
        EXPECT_EQ(http.requests.size(), sent);
    }
}

TEST_F(SupervisorTest, TheIpv6LoopbackIsHeldBeforeTheBackendStarts) {
    using Hold = platform::LocalHttp::Hold;
    struct Case {
        const char* what;
        Hold hold;
        bool starts;
    };
    const Case cases[] = {
        {"held by this shell", Hold::held, true},
        {"no IPv6 loopback: nothing to hold", Hold::no_address, true},
        {"someone else holds it", Hold::in_use, false},
    };
    install_backend();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::fake::FakeProcesses procs;
        platform::fake::FakeHttp net;
        net.hold = c.hold;
        net.ready_answers = {ready_body()};
        // Each new supervisor draws its own id, and a draw advances the fake source. Going back to
        // 0 gives `fake_id` again, which `ready_body` needs to match.
        fake.random.next = 0;  // the same instance id
        BackendSupervisor s(fake.platform(), editions, procs, net);
        fake.console.err_lines.clear();
        fake.windows.window_list.clear();
        (void)fake.windows.create_window(main_window_config());
        (void)fake.windows.create_window(splash_window_config("corvane", "Corvane"));
        s.run(SupervisorInputs{"fr", "t", ""});
        // The port is held once per run, also when the answer is that someone else has it.
        EXPECT_THAT(net.holds, ElementsAre(8001));
        EXPECT_EQ(procs.launches.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_EQ(traces().back(), "fastapi_thread: main_window_shown");
        } else {
            EXPECT_THAT(traces(), ElementsAre("fastapi_thread: enter",
                                              "liberer_port: [::1]:8001 occupé par un autre programme",
                                              "fastapi_thread: port_occupe"));
            EXPECT_THAT(splash_events("loading-error"), ElementsAre(kPortBusy));
            EXPECT_TRUE(net.requests ==
                        std::vector<std::string>{"PROBE 8001 300ms"});  // never asked for readiness
        }
    }
}

// Without the instance lock, a matching executable may belong to another live shell, so a path
// match is no longer reason enough to end it. The flag is set once and stays on for both runs and
// both stops below.
TEST_F(SupervisorTest, UnknownInstanceLockEndsNoOtherProcess) {
    using platform::ProcessEntry;
    install_backend();
    const auto ours = dir.path() / "app/binaries/backend/corvane_backend-x86_64-unknown-linux-gnu";
    processes.table = {ProcessEntry{900, 1000, ours}};  // perhaps another shell's live backend
    supervisor.set_lock_unknown();

    // The port is busy: nothing is ended, the start fails at once.
    http.probes = {true};
    run();
    EXPECT_TRUE(processes.killed.empty());
    EXPECT_THAT(
        traces(),
        ElementsAre("fastapi_thread: enter",
                    "liberer_port: 8001 occupé, verrou d'instance indisponible : aucun processus arrêté",
                    "fastapi_thread: port_occupe"));
    EXPECT_THAT(splash_events("loading-error"), ElementsAre(kPortBusy));
    // Since no process was ended, there is no release to wait for: none of the 150 ms pauses of
    // the normal clean-up is taken.
    EXPECT_TRUE(fake.clock.slept.empty());

    // Its stop ends only what it started, never by name.
    supervisor.stop_backend();
    EXPECT_THAT(fake.console.out_lines, Contains("[App] Aucun backend suivi à arrêter"));
    EXPECT_TRUE(processes.killed.empty());

    // With a free port it starts its own backend, and stops only that one.
    fake.console.err_lines.clear();
    fake.windows.window_list.clear();
    (void)fake.windows.create_window(main_window_config());
    (void)fake.windows.create_window(splash_window_config("corvane", "Corvane"));
    http.ready_answers = {ready_body()};
    // The child has already ended at the first poll, so the stop needs no force.
    processes.next_child.exits_after_polls = 0;
    run();
    ASSERT_TRUE(supervisor.tracking_backend());
    supervisor.stop_backend();
    EXPECT_THAT(fake.console.out_lines, Contains("[App] Backend arrêté (sortie propre)"));
    EXPECT_TRUE(processes.killed.empty());
}

// Access to the shell is tied to the backend's life. Once it has ended, another program could take
// port 8001 and serve pages under the same origin, so calls from that origin and events to it must
// both stop.
TEST_F(SupervisorTest, ABackendThatEndsLosesTheBridge) {
    const std::string page = "http://localhost:8001/";
    // The two pages differ in path and window but share one origin, and access is withdrawn for
    // the origin as a whole.
    const std::string panel = "http://localhost:8001/static/panneau_detache.html?p=a";
    const std::string line =
        "[App] Le backend s'est arrêté : les pages de http://localhost:8001 n'ont plus accès au shell";
    struct Case {
        const char* what;
        bool stopped;  // ended by the shell's own stop
    };
    const Case cases[] = {{"ends while the shell runs", false}, {"stopped by the shell", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::fake::FakeProcesses procs;
        platform::fake::FakeHttp net;
        net.ready_answers = {ready_body()};
        install_backend();
        // Each case starts from a new policy, as the previous one ended with the backend's origin
        // refused.
        fake.windows.policy = bridge_policy();
        fake.windows.set_command_handler(
            [](platform::CommandRequest, platform::CommandResponder r) { r.resolve("true"); });
        fake.random.next = 0;
        BackendSupervisor s(fake.platform(), editions, procs, net);
        s.run(SupervisorInputs{"fr", "t", ""});
        ASSERT_EQ(procs.launches.size(), 1u);
        // The supervisor hands this callback over at launch. The test calls it by hand, in place
        // of the system reporting that the process ended.
        ASSERT_TRUE(procs.launches[0].on_end);
        // Shows that the page had access beforehand, so the refusals further down come from the
        // end of the backend.
        EXPECT_TRUE(fake.windows.invoke("main", page, "app_version", "{}").ok);
        fake.console.out_lines.clear();
        if (c.stopped) {
            procs.next_child.exits_after_polls = 0;
            // The child already exists, so changing `next_child` alone would not affect it; its
            // own setting has to change.
            procs.children.back()->exits_after_polls = 0;
            s.stop_backend();
        }
        procs.launches[0].on_end();
        // The console line reports an end that the shell did not cause. After the shell's own stop
        // the callback still arrives, but adds no line.
        EXPECT_EQ(std::count(fake.console.out_lines.begin(), fake.console.out_lines.end(), line),
                  c.stopped ? 0 : 1);
        EXPECT_FALSE(fake.windows.invoke("main", page, "app_version", "{}").ok);
        EXPECT_FALSE(fake.windows.invoke("panneau-1", panel, "app_version", "{}").ok);
        // The shell's own pages have a different origin and keep their access.
        EXPECT_TRUE(fake.windows.invoke("main", "corvane://app/index.html", "app_version", "{}").ok);
        auto main = fake.windows.window("main");
        main->events.clear();
        // Places the window on the backend's page, because delivery of an event depends on the
        // page the window is showing.
        main->url = page;
        (void)main->emit("set-language", "\"fr\"");
        EXPECT_TRUE(main->events.empty());
        if (!c.stopped) {
            // The stop that follows asks nobody to shut down: the port may be someone else's now.
            const auto sent = net.requests.size();
            s.stop_backend();
            EXPECT_EQ(net.requests.size(), sent);
            EXPECT_EQ(fake.console.out_lines.back(), "[App] Backend arrêté (sortie propre)");
            // The ended child is still waited for, even though there was nothing left to ask or to
            // force.
            EXPECT_TRUE(procs.children.back()->waited);
        }
    }
}

// The fake source hands out consecutive bytes, so a second draw would give an id starting with
// 10111213 and the second check would fail. A changing id would make the supervisor reject the
// backend it had started with the first one.
TEST_F(SupervisorTest, InstanceIdIsDrawnOnce) {
    EXPECT_EQ(supervisor.instance_id(), fake_id);
    EXPECT_EQ(supervisor.instance_id(), fake_id);
    platform::fake::FakeRandom other;
    // Bytes F0 to FF check that the letters are lower case and that the bytes keep the order in
    // which they were drawn; `fake_id` checks that leading zeros are kept.
    other.next = 0xF0;
    EXPECT_EQ(draw_instance_id(other).value(), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

}  // namespace
}  // namespace shell::app
