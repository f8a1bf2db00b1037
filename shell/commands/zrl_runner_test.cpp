/*
 * Runs a stub program through run_zrl_process to check arguments, environment, streams, exit codes
 * and interruption, then tests the working folders on real directories. The Runner fixture gives
 * each test its own fake environment, registry and temporary folder. Tests that interrupt a
 * running tree start the blocking call on another thread and first wait for the pids the stub
 * writes, so there is a tree to end. The WorkFolders tests start no child: they set up folders,
 * links and lock files and look at what is left.
 */
#include "shell/commands/zrl_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "base/atomic_file.h"
#include "shell/app/test_support.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::fake::FakeEnvironment;

const fs::path stub = ZRL_STUB_PROGRAM;

// Its run() blocks until the stub ends. Without a claim the child is stored under token 0, where
// only interrupt_all() reaches it.
struct Runner : ::testing::Test {
    FakeEnvironment env;
    RunningRuns runs;
    app::testing::TempDir dir;

    std::expected<ZrlProcessOutcome, std::string> run(
        std::vector<std::string> args, const RunningRuns::Claim& claim = RunningRuns::Claim()) {
        return run_zrl_process(stub, args, dir.path(), env, runs, claim);
    }
};

// Gone, or a zombie left to its new parent.
bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state letter follows the command's closing parenthesis. Z is a zombie, which kill()
    // still finds.
    return line.find(") Z ") != std::string::npos;
}

bool eventually(const std::function<bool()>& condition) {
    // 1000 sleeps of 10 ms give the condition about ten seconds; the check after the loop covers
    // the last sleep.
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The two pids that a "stub-tree" child writes once its grandchild exists.
std::pair<pid_t, pid_t> tree_pids(const fs::path& file) {
    std::pair<pid_t, pid_t> pids{0, 0};
    EXPECT_TRUE(eventually([&] { return fs::exists(file); }));
    std::ifstream(file) >> pids.first >> pids.second;
    return pids;
}

TEST_F(Runner, PassesEachArgumentAsItIsWithoutAShell) {
    // A shell would split "a b", expand $(echo x), strip the quotes and run ls. The bracketed
    // output shows that each argument arrives whole, the empty one included.
    auto r = run({"stub-args", "a b", "$(echo x)", "", "'q'", ";ls *"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->sortie, "[a b]\n[$(echo x)]\n[]\n['q']\n[;ls *]\n");
}

TEST_F(Runner, RunsInTheWorkingFolderWithoutZrlEngine) {
    // ZRL_ENGINE is set here and still must not reach the child. HOME is not in the fake
    // environment, so finding it unset shows that the test's own variables are not inherited.
    env.vars = {{"ZRL_ENGINE", "plexor"}, {"MARK", "é 1"}};
    auto cwd = run({"stub-cwd"});
    ASSERT_TRUE(cwd) << cwd.error();
    EXPECT_EQ(cwd->sortie, dir.path().string() + "\n");
    auto vars = run({"stub-env", "ZRL_ENGINE", "MARK", "HOME"});
    ASSERT_TRUE(vars) << vars.error();
    EXPECT_EQ(vars->sortie, "ZRL_ENGINE unset\nMARK=é 1\nHOME unset\n");
}

TEST_F(Runner, ExitCodesAndStreamsUntrimmed) {
    // 255 is the largest status a process can exit with. A non-zero code is still a result, not an
    // error text.
    for (int code : {0, 1, 2, 3, 255}) {
        auto r = run({"stub-exit", std::to_string(code)});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->code, code);
        EXPECT_EQ(r->sortie, "out");
        EXPECT_EQ(r->journal, "err");
    }
}

TEST_F(Runner, OutputThatIsNotUtf8GetsReplacementCharacters) {
    // Bytes that are not UTF-8 become U+FFFD, while the valid characters beside them stay.
    auto r = run({"stub-bad-utf8"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->sortie, "a\uFFFD\uFFFDb");
    EXPECT_EQ(r->journal, "\uFFFD(");
}

TEST_F(Runner, ReadsMoreThanAMebibyteOnBothStreams) {
    // 3 * 1048576 + 123 = 3145851 bytes per stream, far more than a pipe holds by default. Reading
    // one stream to its end before the other could block the child for good.
    const std::size_t size = (std::size_t{3} << 20) + 123;
    auto r = run({"stub-flood", std::to_string(size)});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->sortie.size(), size);
    EXPECT_EQ(r->journal.size(), size);
    EXPECT_EQ(r->sortie.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(r->journal.find_first_not_of('e'), std::string::npos);
}

TEST_F(Runner, AProgramThatCannotStartIsAnErrorText) {
    // The start fails before add() is reached, so even a held token shows no process.
    RunningRuns::Claim claim = runs.claim(9);
    auto r = run_zrl_process(dir.path() / "missing", {"x"}, dir.path(), env, runs, claim);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Lancement d'ZRL impossible : ")) << r.error();
    EXPECT_TRUE(runs.process_ids(9).empty());
}

TEST_F(Runner, InterruptionEndsTheWholeTreeOfOneOfTwoConcurrentRuns) {
    RunningRuns::Claim first = runs.claim(11);
    RunningRuns::Claim second = runs.claim(22);
    // Each run blocks a thread of its own. The claims are declared before the futures, so they
    // outlive both runs.
    auto a = std::async(std::launch::async, [&] { return run({"stub-tree", "a.pids"}, first); });
    auto b = std::async(std::launch::async, [&] { return run({"stub-tree", "b.pids"}, second); });
    const auto [a_child, a_grandchild] = tree_pids(dir.path() / "a.pids");
    const auto [b_child, b_grandchild] = tree_pids(dir.path() / "b.pids");
    EXPECT_EQ(runs.process_ids(11), std::vector<std::uint32_t>{static_cast<std::uint32_t>(a_child)});

    auto answer = zrl_interrompre(runs, 11);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, app::Json(true));
    auto ended = a.get();
    ASSERT_TRUE(ended) << ended.error();
    // 128 + 9 = 137: an interrupted run still gives an outcome and not an error.
    EXPECT_EQ(ended->code, 128 + SIGKILL);
    EXPECT_TRUE(runs.process_ids(11).empty());
    // The run may return before the grandchild has left the process table, hence the wait.
    EXPECT_TRUE(eventually([&] { return process_gone(a_child) && process_gone(a_grandchild); }));
    EXPECT_FALSE(process_gone(b_child));
    EXPECT_FALSE(process_gone(b_grandchild));

    EXPECT_TRUE(runs.interrupt(22));
    ASSERT_TRUE(b.get());
    EXPECT_TRUE(eventually([&] { return process_gone(b_child) && process_gone(b_grandchild); }));
}

TEST_F(Runner, TokenZeroIsNeverRegisteredNorInterrupted) {
    auto r = run({"stub-exit", "0"}, runs.claim(0));
    ASSERT_TRUE(r);
    // Token 0 is turned away at once; 12345 has neither a claim nor a process, so nothing is
    // marked or ended.
    EXPECT_EQ(zrl_interrompre(runs, 0), app::Json(false));
    EXPECT_EQ(zrl_interrompre(runs, 12345), app::Json(false));
}

TEST_F(Runner, AnInterruptedClaimEndsTheNextChildAtOnce) {
    RunningRuns::Claim claim = runs.claim(7);
    // A model run between its two stages: no process, yet the token is held.
    EXPECT_TRUE(runs.interrupt(7));
    EXPECT_TRUE(claim.interrupted());
    // add() sees the mark and ends the child right after registering it, so this call returns
    // instead of waiting on a tree that nobody would stop.
    auto r = run({"stub-tree", "late.pids"}, claim);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->code, 128 + SIGKILL);
    EXPECT_TRUE(runs.process_ids(7).empty());
    // A later claim of the same token starts clean.
    RunningRuns::Claim later = runs.claim(7);
    // The mark lives in each claim's own state, not with the token, so the older claim of 7, still
    // held here, does not affect this one.
    EXPECT_FALSE(later.interrupted());
}

// The shell's end: what runs is ended, and whatever starts afterwards ends at once.
TEST_F(Runner, InterruptAllEndsEveryRunAndWhatStartsLater) {
    RunningRuns::Claim held = runs.claim(4);
    // Without a token interrupt() could not reach this child; interrupt_all() takes every entry,
    // whatever its token.
    auto tokenless = std::async(std::launch::async, [&] { return run({"stub-tree", "zero.pids"}); });
    auto registered = std::async(std::launch::async, [&] { return run({"stub-tree", "four.pids"}, held); });
    const auto zero = tree_pids(dir.path() / "zero.pids");
    const auto four = tree_pids(dir.path() / "four.pids");
    runs.interrupt_all();
    for (auto* f : {&tokenless, &registered}) {
        auto r = f->get();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->code, 128 + SIGKILL);
    }
    for (pid_t pid : {zero.first, zero.second, four.first, four.second})
        EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << pid;
    EXPECT_TRUE(held.interrupted());
    EXPECT_TRUE(runs.claim(5).interrupted());
    // There is no claim to carry a mark here, so add() goes by closed_ alone.
    auto late = run({"stub-tree", "late.pids"});
    ASSERT_TRUE(late) << late.error();
    EXPECT_EQ(late->code, 128 + SIGKILL);
}

// The child gets TMPDIR when a temporary folder is given, and its group is led by the
// watcher that ends it with the shell.
TEST_F(Runner, TemporaryFolderAndWatcher) {
    env.vars = {{"TMPDIR", "/shell/tmp"}, {"PATH", "/usr/bin"}};
    // The given folder replaces the shell's TMPDIR; the second run gives none, so the shell's
    // value passes through.
    auto own = run_zrl_process(stub, {"stub-env", "TMPDIR"}, dir.path(), env, runs, RunningRuns::Claim(),
                               dir.path() / "tmp");
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->sortie, "TMPDIR=" + (dir.path() / "tmp").string() + "\n");
    auto inherited = run({"stub-env", "TMPDIR"});
    ASSERT_TRUE(inherited) << inherited.error();
    EXPECT_EQ(inherited->sortie, "TMPDIR=/shell/tmp\n");

    auto tree = std::async(std::launch::async, [&] {
        // The temporary claim lives until the whole return expression is done, so token 6 is held
        // for the entire run.
        return run({"stub-tree", "group.pids"}, runs.claim(6));
    });
    const auto pids = tree_pids(dir.path() / "group.pids");
    // The child is in a group that it does not lead. The next check matters as well: in the test's
    // own group, killing that group would end the test.
    EXPECT_NE(::getpgid(pids.first), pids.first);
    EXPECT_NE(::getpgid(pids.first), ::getpgrp());
    EXPECT_TRUE(runs.interrupt(6));
    ASSERT_TRUE(tree.get());
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    // 07777 keeps the permission bits and drops the file type.
    return st.st_mode & 07777;
}

TEST(WorkFolders, PrivateBaseUnderRuntimeFolderElseDataFolder) {
    app::testing::TempDir dir;
    FakeEnvironment env;
    fs::create_directories(dir.path() / "runtime");
    env.vars = {{"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()}};
    auto base = zrl_work_base(env, dir.path() / "data");
    ASSERT_TRUE(base) << base.error();
    EXPECT_EQ(*base, (dir.path() / "runtime" / "corvane-zrl").string());
    EXPECT_EQ(mode_of(*base), 0700u);

    // A relative value is passed over, so the base comes from the data folder, which does not
    // exist yet and is made on the way.
    env.vars = {{"XDG_RUNTIME_DIR", "relative"}};
    base = zrl_work_base(env, dir.path() / "data");
    ASSERT_TRUE(base) << base.error();
    EXPECT_EQ(*base, (dir.path() / "data" / "zrl-runs").string());
    EXPECT_EQ(mode_of(*base), 0700u);

    // A base opened to others is closed again; a link planted in its place is refused.
    ::chmod(base->c_str(), 0777);
    ASSERT_TRUE(zrl_work_base(env, dir.path() / "data"));
    EXPECT_EQ(mode_of(*base), 0700u);
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directories(dir.path() / "data2");
    // The link leads to a real directory, yet it is refused because lstat sees the link itself.
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "data2" / "zrl-runs");
    auto planted = zrl_work_base(env, dir.path() / "data2");
    ASSERT_FALSE(planted);
    EXPECT_TRUE(planted.error().starts_with("Répertoire de travail : ")) << planted.error();
    // The runtime value is still "relative", so without a data folder there is no base to choose.
    EXPECT_FALSE(zrl_work_base(env, std::nullopt));
}

TEST(WorkFolders, NewPrivateFolderPerRunReplacingEarlierOnesOfTheStamp) {
    app::testing::TempDir dir;
    const std::string base = dir.path().string();
    auto kept = make_work_dir(base, 42, true);
    ASSERT_TRUE(kept) << kept.error();
    const std::string kept_path = kept->keep();
    // 421 begins with the digits of 42 and must outlast the replacement of stamp 42 below.
    auto other = make_work_dir(base, 421, true);
    ASSERT_TRUE(other);
    EXPECT_TRUE(fs::path(kept_path).filename().string().starts_with("corvane-zrl-42-"));
    EXPECT_EQ(mode_of(kept_path), 0700u);

    auto next = make_work_dir(base, 42, true);
    ASSERT_TRUE(next);
    EXPECT_NE(next->path(), kept_path);
    EXPECT_FALSE(fs::exists(kept_path));
    EXPECT_TRUE(fs::exists(other->path()));

    auto source = write_model_source(*next, "RESERVOIR é\n");
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ(base::read_whole_file(*source).value_or(""), "RESERVOIR é\n");
    EXPECT_EQ(mode_of(*source), 0600u);
    // A link planted under the source's name is not followed.
    fs::remove(*source);
    fs::create_symlink(dir.path() / "target", *source);
    auto refused = write_model_source(*next, "x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Écriture de modele.zrl : ")) << refused.error();
    // Had the write gone through the link, it would have made this file.
    EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

// Which folders a start removes: only those whose owner's lock is free or gone.
TEST(WorkFolders, LeftFoldersOfEndedShellsGo) {
    app::testing::TempDir dir;
    const std::string base = dir.path().string();
    // Stands for a running shell, although it shares the process with the clean-up: flock refuses
    // a second descriptor even there.
    WorkFolderOwner live;
    const auto live_lock = live.lock_name(base);
    ASSERT_TRUE(live_lock);
    EXPECT_EQ(live.lock_name(base), live_lock);  // one per base
    const std::string dead_lock = "corvane-shell-AAAAAA.lock";
    std::ofstream(dir.path() / dead_lock) << "";  // free: its shell has ended
    struct Case {
        const char* name;
        std::optional<std::string> owner;
        bool removed;
    };
    // Only a folder with the right prefix whose owner names a free or missing lock goes. Case 5
    // names no valid lock, and "other-folder" names a free one but lacks the prefix.
    const Case cases[] = {
        {"corvane-zrl-1-live", *live_lock + "\n", false},
        {"corvane-zrl-2-free", dead_lock + "\n", true},
        {"corvane-zrl-3-gone", std::string("corvane-shell-ZZZZZZ.lock\n"), true},
        {"corvane-zrl-4-kept", std::nullopt, false},
        {"corvane-zrl-5-odd", std::string("../elsewhere.lock"), false},
        {"other-folder", dead_lock, false},
    };
    for (const auto& c : cases) {
        fs::create_directories(dir.path() / c.name / "tmp");
        if (c.owner) std::ofstream(dir.path() / c.name / "owner") << *c.owner;
    }
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.removed) expected.push_back((dir.path() / c.name).string());
    auto removed = remove_left_work_dirs(base);
    // readdir promises no order, while the expected list is already sorted by the digit in each
    // name.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, expected);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    EXPECT_FALSE(fs::exists(dir.path() / dead_lock));  // a free lock goes too
    // The clean-up finds this lock file as well, but cannot lock it while the owner object holds
    // it.
    EXPECT_TRUE(fs::exists(dir.path() / *live_lock));
}

}  // namespace
}  // namespace shell::commands
