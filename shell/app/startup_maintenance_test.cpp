/*
 * Exercises the startup steps that wait for another instance's lock, end leftover backend
 * processes, renew caches when the installation has changed, and compute the stamp that identifies
 * an installation. The fixture tests run on fakes and a temporary folder. They judge the steps
 * largely by the [BOOT] lines that the installed boot trace leaves in the fake console's error
 * output. State in the fakes and on disk carries over from one case to the next within a test, so
 * each case first clears what it is about to measure. The stamp test needs a single file and no
 * fakes.
 */
#include "shell/app/startup_maintenance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app/boot_trace.h"
#include "shell/app/test_support.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Outcome = platform::InstanceLock::Outcome;

class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.folders.local = dir.path() / "local";
        // This is the program file itself, not a folder; the orphan test takes its parent, app, as
        // the installation folder.
        fake.folders.program = dir.path() / "app" / "corvane";
        // Gives the program path a real 13-byte file, so the stamp taken in CacheRenewal describes
        // an existing file.
        dir.write("app/corvane", "shell program");
        install_boot_trace(&trace);
    }
    // Detaches the trace before the fixture, and `trace` with it, is destroyed; otherwise the
    // installed pointer would outlive its object.
    void TearDown() override { install_boot_trace(nullptr); }
    // Keeps the boot lines only and cuts each one after " ms] ", so the expected texts don't
    // depend on the time printed in front of them.
    std::vector<std::string> traces() {
        std::vector<std::string> out;
        for (const auto& l : fake.console.err_lines)
            if (l.rfind("[BOOT] ", 0) == 0) out.push_back(l.substr(l.find(" ms] ") + 5));
        return out;
    }

    testing::TempDir dir;
    platform::fake::FakePlatform fake;
    // Declared last because members are constructed in order, and the trace is built from the
    // clock and console inside `fake`.
    BootTrace trace{fake.clock, fake.console, [this] { return dir.path() / "boot.log"; }};
};

TEST_F(MaintenanceTest, LiveInstanceWait) {
    struct Case {
        const char* what;
        std::deque<Outcome> outcomes;  // then acquired
        int allowed_seconds;
        LiveInstance state;
        std::size_t pauses;
    };
    // Far more refusals than the 34 pauses expected, so the queue can't run dry and grant the lock
    // before the five seconds are over.
    std::deque<Outcome> always_held(100, Outcome::held);
    // Each refusal that is waited out costs one pause: two held outcomes give two pauses, then the
    // lock. With zero seconds allowed, a single refusal already means alive. A failed outcome
    // isn't retried even when five seconds are allowed.
    const Case cases[] = {
        {"no other instance", {}, 0, LiveInstance::none, 0},
        {"another one, no wait allowed", {Outcome::held}, 0, LiveInstance::alive, 0},
        {"the old one lets go after two tries", {Outcome::held, Outcome::held}, 5, LiveInstance::none, 2},
        {"the old one stays 5 s", always_held, 5, LiveInstance::alive,
         34},  // 33 × 150 ms < 5 s ≤ 34 × 150 ms
        {"no lock can be made", {Outcome::failed}, 5, LiveInstance::unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::fake::FakeInstanceLock lock;
        lock.outcomes = c.outcomes;
        // The fixture's clock is shared by all cases, so pauses of the previous case would
        // otherwise be counted again.
        fake.clock.slept.clear();
        EXPECT_EQ(detect_live_instance(lock, "Corvane", fake.clock, fake.console,
                                       std::chrono::seconds(c.allowed_seconds)),
                  c.state);
        EXPECT_EQ(fake.clock.slept.size(), c.pauses);
        for (auto d : fake.clock.slept) EXPECT_EQ(d, 150ms);
        // front() relies on the lock being asked for at least once, which must hold even when no
        // waiting is allowed.
        EXPECT_EQ(lock.asked.front(), "Corvane");
    }
}

TEST_F(MaintenanceTest, OrphansOfThisInstallationOnly) {
    using platform::ProcessEntry;
    platform::fake::FakeProcesses processes;
    platform::fake::FakeHttp http;
    Editions editions(fake.folders, fake.environment, fake.console);
    BackendSupervisor backend(fake.platform(), editions, processes, http);
    const auto app = dir.path() / "app";
    // Entries differ from a real orphan in one respect at a time: id, name, folder or user. 708
    // shows that one " (deleted)" suffix still counts as a backend of this installation, 710 that
    // a doubled suffix doesn't.
    processes.table = {
        {3, 1000, app / "backend/corvane_backend"},  // low id: never
        {700, 1000, app / "binaries/backend/corvane_backend-x86_64-unknown-linux-gnu"},
        {701, 1000, app / "corvane_backend"},
        {702, 1000, app / "unins000"},              // under the folder, not a backend
        {703, 1000, "/opt/other/corvane_backend"},  // same name elsewhere
        {704, 1001, app / "corvane_backend"},       // another user's
        {705, 1000, app / "corvane"},               // a copy of the shell
        {706, 1000, app / "resources/binaries/backend/corvane_backend"},
        {707, 1000, dir.path() / "local/Corvane/corvane_backend"},         // data folder: not a root here
        {708, 1000, app.string() + "/backend/corvane_backend (deleted)"},  // its file was replaced
        {709, 1000, app.string() + "/corvane (deleted)"},                  // a replaced shell
        {710, 1000, app.string() + "/backend/corvane_backend (deleted) (deleted)"},
    };
    processes.unkillable = {706};
    // Copied so that the run without the lock starts from the same processes, whatever the first
    // run did to the table.
    const auto table = processes.table;
    orphelins(backend);
    // `killed` records attempts, so the unkillable 706 appears here but has no "terminé" line in
    // the trace below.
    EXPECT_THAT(processes.killed, ElementsAre(700, 701, 706, 708));
    EXPECT_THAT(
        traces(),
        ElementsAre("orphelins: terminé pid=700 " +
                        (app / "binaries/backend/corvane_backend-x86_64-unknown-linux-gnu").string(),
                    "orphelins: terminé pid=701 " + (app / "corvane_backend").string(),
                    "orphelins: terminé pid=708 " + app.string() + "/backend/corvane_backend (deleted)"));

    // Without the instance lock another shell may own them: nothing is ended.
    fake.console.err_lines.clear();
    processes.killed.clear();
    processes.table = table;
    // A second supervisor takes the unknown-lock state, which leaves `backend` as it was for the
    // last check.
    BackendSupervisor unlocked(fake.platform(), editions, processes, http);
    unlocked.set_lock_unknown();
    orphelins(unlocked);
    EXPECT_TRUE(processes.killed.empty());
    EXPECT_THAT(traces(), ElementsAre("orphelins: verrou d'instance indisponible, nettoyage laissé de côté"));

    fake.console.err_lines.clear();
    // A failed process listing is reported like an empty one, as no orphans.
    processes.list_fails = true;
    orphelins(backend);
    EXPECT_THAT(traces(), ElementsAre("orphelins: aucun"));
}

TEST_F(MaintenanceTest, CacheRenewal) {
    const auto local = dir.path() / "local";
    const auto web = local / "com.corvane.app" / "EBWebView";
    // Taken once for all cases, since the loop never touches the program file.
    const std::string stamp = installation_stamp(fake.folders.program);
    const auto data = local / "Corvane";

    struct Case {
        const char* what;
        std::string marker;  // "" none
        bool other_alive;
        bool webview;
        std::vector<std::string> lines;
        bool marker_written;
    };
    const std::string absent = "mise_a_jour: webview absente de " + web.string();
    // The first marker is the current stamp with a space before and a newline after it, so
    // surrounding whitespace must not make an installation look new. In the postponed case the old
    // marker stays, which keeps the renewal due for a start with no other instance. A missing web
    // view folder is only reported: the renewal still completes and writes its marker.
    const Case cases[] = {
        {"same installation", " " + stamp + "\n", false, true, {}, false},
        {"postponed while another instance runs",
         "old",
         true,
         true,
         {"mise_a_jour: autre instance active, renouvellement reporté"},
         false},
        {"first start without web view data",
         "",
         false,
         false,
         {"mise_a_jour: installation nouvelle, renouvellement des caches", absent,
          "mise_a_jour: caches renouvelés"},
         true},
        {"new installation",
         "2.0.0|1|2",
         false,
         true,
         {"mise_a_jour: installation nouvelle, renouvellement des caches", "mise_a_jour: caches renouvelés"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the marker and caches left by the previous case, which would otherwise decide
        // this one.
        std::filesystem::remove_all(local);
        fake.console.err_lines.clear();
        if (!c.marker.empty()) dir.write("local/Corvane/installation.txt", c.marker);
        dir.write("local/Corvane/runtime/x", "1");
        dir.write("local/Corvane/cache/y", "1");
        if (c.webview) {
            for (const char* p :
                 {"Default/Cache/f", "Default/Code Cache/f", "Default/GPUCache/f", "Default/DawnCache/f",
                  "Default/DawnGraphiteCache/f", "Default/DawnWebGPUCache/f", "GrShaderCache/f",
                  "GraphiteDawnCache/f", "ShaderCache/f", "Default/localstorage/keep"})
                dir.write(std::filesystem::path("local/com.corvane.app/EBWebView") / p, "1");
        }
        mise_a_jour(fake.folders, "Corvane", c.other_alive);
        EXPECT_THAT(traces(), ElementsAreArray(c.lines));
        // Clearing the caches and writing the marker go together: a case that expects one expects
        // the other.
        const bool renewed = c.marker_written;
        // A renewal leaves exactly the stamp. Otherwise the old text must survive byte for byte,
        // including the first case's extra whitespace, and a marker that was never there must read
        // as "<missing>".
        EXPECT_EQ(dir.read("local/Corvane/installation.txt"), renewed            ? stamp
                                                              : c.marker.empty() ? "<missing>"
                                                                                 : c.marker);
        EXPECT_EQ(std::filesystem::exists(data / "runtime/x"), !renewed);
        // The folder itself has to exist after a renewal too; only its content goes.
        EXPECT_TRUE(std::filesystem::is_directory(data / "runtime"));
        if (c.webview) {
            EXPECT_EQ(std::filesystem::exists(web / "Default/Cache"), !renewed);
            EXPECT_EQ(std::filesystem::exists(web / "ShaderCache"), !renewed);
            EXPECT_TRUE(std::filesystem::exists(web / "Default/localstorage/keep"));  // data is kept
        }
    }

    // Without a data folder the step is skipped silently.
    fake.folders.local.reset();
    fake.console.err_lines.clear();
    mise_a_jour(fake.folders, "Corvane", false);
    EXPECT_TRUE(traces().empty());
}

TEST(InstallationStamp, VersionSizeAndTime) {
    testing::TempDir dir;
    const auto program = dir.write("corvane", std::string(1234, 'x'));
    // The file clock's epoch is up to the implementation, so the Unix time is converted with
    // from_sys; the stamp must give the same 1700000000 back.
    std::filesystem::last_write_time(program,
                                     std::filesystem::file_time_type::clock::from_sys(
                                         std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
    EXPECT_EQ(installation_stamp(program), "2.1.0|1234|1700000000");
    // A missing file and an absent path both give zeros for size and time instead of an error, so
    // their stamps are equal.
    EXPECT_EQ(installation_stamp(dir.path() / "missing"), "2.1.0|0|0");
    EXPECT_EQ(installation_stamp(std::nullopt), "2.1.0|0|0");
}

}  // namespace
}  // namespace shell::app
