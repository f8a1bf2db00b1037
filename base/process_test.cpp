/*
 * Starts real children through spawn and checks what comes back: arguments, environment, exit
 * status, captured output, and how deadlines, cancellation and destruction end them. Many cases
 * build options with the shell helper and pass them to run, which spawns, waits and returns the
 * WaitResult; cases that need a pid or a pipe end call spawn themselves. Whether a process has
 * ended is judged from outside, by signal 0 and the state letter in /proc, so the tests depend on
 * Linux. The last case forks a parent of its own, since that parent has to be killed while the
 * test process lives on.
 */
#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/temp_folder.h"

namespace base {
namespace {

using namespace std::chrono_literals;

SpawnOptions shell(std::string script) {
    SpawnOptions o;
    // The last "sh" becomes $0 of the script, so arguments appended later start at $1 and show up
    // in "$@".
    o.argv = {"/bin/sh", "-c", std::move(script), "sh"};
    return o;
}

// A failed spawn or wait is recorded as a test failure and gives a default WaitResult, so the
// caller can go on to its own checks without testing for an error.
WaitResult run(SpawnOptions o, WaitOptions w = {}) {
    auto child = spawn(o);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error());
    if (!child) return {};
    auto r = wait_with_deadline(*child, w);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : WaitResult{};
}

// Whether a process id is gone (or only a zombie waiting for its new parent to reap it).
bool process_gone(pid_t pid) {
    // Killing takes effect with a delay, so this polls up to 200 times with 10 ms between tries,
    // about two seconds in all.
    for (int i = 0; i < 200; ++i) {
        // Signal 0 delivers nothing and only asks whether the id exists. ESRCH is required because
        // another error, such as EPERM, would mean that the process is still there.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may hold a ')' itself, so the last one
        // counts. In "12 (a) b) Z 1" it is at index 8, and the state letter is at index 10.
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
    // printf repeats its format for each argument, so every argument ends in its own bar and the
    // empty one still shows, as the second bar of the final "||".
    auto o = shell("printf '%s|' \"$@\"");
    o.argv.insert(o.argv.end(), {"a b", "$(echo no);", "*", ""});
    o.stdout_mode = Stdio::pipe;
    auto r = run(o);
    EXPECT_TRUE(r.status.success());
    EXPECT_EQ(r.out.tail, "a b|$(echo no);|*||");
}

TEST(Process, WorkingFolderAndEnvironment) {
    auto dir = TempFolder::create("process-test-").value();
    ::setenv("PROCESS_TEST_KEEP", "kept", 1);
    ::setenv("PROCESS_TEST_DROP", "dropped", 1);
    // ${NAME-unset} falls back only when the variable does not exist, so a variable that was
    // merely emptied would not pass for a removed one.
    auto o = shell("pwd; echo \"$PROCESS_TEST_KEEP/${PROCESS_TEST_DROP-unset}/$PROCESS_TEST_NEW\"");
    o.working_folder = dir.path();
    o.unset_environment = {"PROCESS_TEST_DROP"};
    o.set_environment = {{"PROCESS_TEST_NEW", "new"}, {"PROCESS_TEST_KEEP", "replaced"}};
    o.stdout_mode = Stdio::pipe;
    auto r = run(o);
    EXPECT_EQ(r.out.tail, dir.path() + "\nreplaced/unset/new\n");

    auto cleared = shell("echo \"${PROCESS_TEST_KEEP-none}\"");
    cleared.clear_environment = true;
    cleared.stdout_mode = Stdio::pipe;
    EXPECT_EQ(run(cleared).out.tail, "none\n");
}

TEST(Process, RelativeProgramPathMeansTheParentsFolder) {
    auto dir = TempFolder::create("process-test-").value();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The temporary folder holds no sh, so "./sh" can start only if it is resolved against /bin,
    // the parent's folder at the time of the spawn.
    ASSERT_EQ(::chdir("/bin"), 0);
    SpawnOptions o;
    o.argv = {"./sh", "-c", "exit 7"};
    o.working_folder = dir.path();
    auto child = spawn(o);
    // The folder is restored before the result is checked, so a failed spawn does not leave the
    // following tests in /bin.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_EQ(child->wait()->code, 7);
}

TEST(Process, NullDevicesAndStartFailures) {
    // Standard input on the null device reads end of file at once.
    auto r = run(shell("cat; echo done >&2"), {});
    EXPECT_TRUE(r.status.success());

    // The two "sh" rows differ only in search_path: without it the name is not looked up in PATH
    // and the start fails. Strings with a NUL are built with an explicit length, as "-c\0rm" with
    // 5, because a plain literal would end at the NUL.
    struct Case {
        std::vector<std::string> argv;
        bool search_path;
        std::string working_folder;
        std::string error;  // empty: starts
    } cases[] = {
        {{"/nonexistent/program"}, false, "", "No such file or directory (os error 2)"},
        {{"sh", "-c", "exit 0"}, true, "", ""},
        {{"sh", "-c", "exit 0"}, false, "", "No such file or directory (os error 2)"},
        {{"/bin/sh", "-c", "exit 0"}, false, "/nonexistent-folder", "No such file or directory (os error 2)"},
        {{"/etc/passwd"}, false, "", "Permission denied (os error 13)"},
        {{}, false, "", "Invalid argument (os error 22)"},
        // The system would cut each at the NUL and start something else.
        {{"/bin/sh", std::string("-c\0rm", 5), "exit 0"}, false, "", "an argument holds a NUL byte"},
        {{std::string("/bin/sh\0x", 9), "-c", "exit 0"}, false, "", "an argument holds a NUL byte"},
        {{"/bin/sh", "-c", "exit 0"}, false, std::string("/\0tmp", 5), "the working folder holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SpawnOptions o;
        o.argv = c.argv;
        o.search_path = c.search_path;
        o.working_folder = c.working_folder;
        auto child = spawn(o);
        if (c.error.empty()) {
            ASSERT_TRUE(child.has_value()) << child.error();
            EXPECT_TRUE(child->wait()->success());
        } else {
            ASSERT_FALSE(child.has_value()) << c.argv.at(0);
            EXPECT_EQ(child.error(), c.error);
        }
    }
}

TEST(Process, ExitStatusTable) {
    struct Case {
        // $$ is the shell's own id, so the shell itself dies of the signal. Were it a child of the
        // shell, the shell would report an ordinary exit code of 128 plus the signal number
        // instead.
        std::string script;
        bool signaled;
        int code;
        std::string text;
    } cases[] = {
        {"exit 0", false, 0, "exit code: 0"},
        {"exit 3", false, 3, "exit code: 3"},
        {"exit 255", false, 255, "exit code: 255"},
        {"kill -KILL $$", true, SIGKILL, "signal: 9 (SIGKILL)"},
        {"kill -TERM $$", true, SIGTERM, "signal: 15 (SIGTERM)"},
    };
    for (const auto& c : cases) {
        auto r = run(shell(c.script));
        EXPECT_EQ(r.status.signaled, c.signaled) << c.script;
        EXPECT_EQ(r.status.code, c.code) << c.script;
        EXPECT_EQ(r.status.describe(), c.text);
        EXPECT_FALSE(r.timed_out);
    }
}

TEST(Process, OwnGroupPollingAndKill) {
    auto child = spawn(shell("sleep 30")).value();
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    // The result has two layers: the outer one tells whether the poll worked, and the inner one
    // stays empty while the child runs.
    auto polled = child.poll_exit();
    ASSERT_TRUE(polled.has_value());
    EXPECT_FALSE(polled->has_value());
    ASSERT_TRUE(child.kill_group().has_value());
    auto st = child.wait().value();
    EXPECT_TRUE(st.signaled);
    EXPECT_EQ(st.code, SIGKILL);
    EXPECT_TRUE(child.reaped());
    EXPECT_TRUE(child.kill_group().has_value());  // a reaped child is left alone
}

TEST(Process, PipesAreCloseOnExec) {
    auto o = shell("exit 0");
    o.stdin_mode = Stdio::pipe;
    o.stdout_mode = Stdio::pipe;
    o.stderr_mode = Stdio::pipe;
    auto child = spawn(o).value();
    // Without the flag, a child started later would inherit these ends, and a copy of a write end
    // held there would keep the reader from seeing end of file.
    for (int fd : {child.stdin_fd(), child.stdout_fd(), child.stderr_fd()}) {
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    child.close_stdin();
    EXPECT_EQ(child.stdin_fd(), -1);
    EXPECT_TRUE(child.wait()->success());
}

TEST(Process, ChattyChildDoesNotBlock) {
    // 4 MiB on standard error and 1 MiB on standard output, far above a pipe's buffer.
    auto o = shell("head -c 4194304 /dev/zero >&2; head -c 1048576 /dev/zero; echo end >&2");
    // The script fills standard error before it writes to standard output, so a wait that read
    // standard output to its end first would block together with the child. Both pipes have to be
    // drained side by side.
    o.stdout_mode = Stdio::pipe;
    o.stderr_mode = Stdio::pipe;
    WaitOptions w;
    w.deadline = 20s;
    w.poll_interval = 20ms;
    // Only the tail is cut to this size, while total_bytes counts everything. For standard error
    // that leaves 996 zero bytes and the four bytes of "end\n".
    w.keep_bytes = 1000;
    auto r = run(o, w);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status.success());
    EXPECT_EQ(r.err.total_bytes, 4194304u + 4u);
    EXPECT_EQ(r.out.total_bytes, 1048576u);
    EXPECT_EQ(r.err.tail.size(), 1000u);
    EXPECT_TRUE(r.err.tail.ends_with("\nend\n") || r.err.tail.ends_with(std::string(1, '\0') + "end\n"));
}

TEST(Process, DeadlineEndsTheChildAndItsDescendants) {
    auto dir = TempFolder::create("process-test-").value();
    // A shell without job control leaves its background sleep in its own group, which is how
    // ending the group reaches it. $! gives its id.
    auto o = shell("sleep 60 & echo $! > grandchild; sleep 60");
    o.working_folder = dir.path();
    WaitOptions w;
    w.deadline = 1500ms;  // time enough for the shell to write the id under load
    w.poll_interval = 10ms;
    auto start = std::chrono::steady_clock::now();
    auto child = spawn(o).value();
    pid_t pid = child.pid();
    auto r = wait_with_deadline(child, w).value();
    // Both sleeps last 60 seconds, so returning within 10 shows that the deadline ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(r.timed_out);
    EXPECT_TRUE(r.status.signaled);
    EXPECT_EQ(r.status.code, SIGKILL);
    std::ifstream in(dir.file("grandchild"));
    pid_t grandchild = 0;
    in >> grandchild;
    // An id of 0 would make kill address the test's own group, which exists as long as the test
    // does.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_gone(grandchild));
    EXPECT_TRUE(process_gone(pid));
}

TEST(Process, EndGroupOnExitAndCancel) {
    auto dir = TempFolder::create("process-test-").value();
    auto o = shell("sleep 60 & echo $! > grandchild");
    o.working_folder = dir.path();
    WaitOptions w;
    // The shell exits at once and leaves its sleep behind. Ending the group then must not change
    // the reported status, which stays the shell's own success.
    w.end_group_on_exit = true;
    auto r = run(o, w);
    EXPECT_TRUE(r.status.success());
    std::ifstream in(dir.file("grandchild"));
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_gone(grandchild));

    std::atomic<bool> cancel{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    WaitOptions c;
    // The wait reads the flag through this pointer while the thread sets it, so the flag has to
    // outlive both. The join comes before the flag goes out of scope.
    c.cancel = &cancel;
    c.poll_interval = 10ms;
    auto cancelled = run(shell("sleep 60"), c);
    setter.join();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.status.signaled);
}

TEST(Process, DestroyingARunningChildEndsIt) {
    pid_t pid;
    {
        auto child = spawn(shell("sleep 60")).value();
        pid = child.pid();
    }
    // A zombie would still answer signal 0, so ESRCH straight after the block shows that the
    // destructor both killed and reaped the child.
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace
}  // namespace base

#include <sys/wait.h>

namespace base {
namespace {

// Whether a process runs (a zombie has ended).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The state is read before the clock, so even a limit of zero gives one check.
    while (running(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A child started to end with its parent sits in a group led by a watcher: the group ends
// when the parent is killed outright, and the watcher goes when the child is reaped.
TEST(Process, GroupEndsWithTheParent) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // This branch runs in the forked copy and must not return into the test runner, so it pauses
    // until it is killed.
    if (parent == 0) {
        SpawnOptions o;
        o.argv = {"sleep", "60"};
        o.search_path = true;
        o.end_with_parent = true;
        auto child = spawn(o);
        // A failed spawn sends -1 for both ids, which the test process turns into a failed
        // assertion instead of waiting for ever.
        const pid_t ids[2] = {child ? child->pid() : -1, child ? child->group() : -1};
        (void)!::write(fds[1], ids, sizeof ids);
        ::pause();
        _exit(0);
    }
    ::close(fds[1]);
    pid_t ids[2] = {-1, -1};
    // The two ids are far smaller than PIPE_BUF, so they are written in one piece and a single
    // read gets both.
    ASSERT_EQ(::read(fds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
    ::close(fds[0]);
    ASSERT_GT(ids[0], 0);
    EXPECT_NE(ids[0], ids[1]);  // the watcher leads the group
    EXPECT_EQ(::getpgid(ids[0]), ids[1]);
    // Without this check, a child that had already died would make the later checks pass for the
    // wrong reason.
    ASSERT_TRUE(running(ids[0]));
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    EXPECT_TRUE(ends_within(ids[0], 2000ms));
    EXPECT_TRUE(ends_within(ids[1], 2000ms));

    SpawnOptions quick;
    quick.argv = {"true"};
    quick.search_path = true;
    quick.end_with_parent = true;
    auto child = spawn(quick);
    ASSERT_TRUE(child.has_value());
    // The group id is taken before the wait, because the watcher that it names is gone afterwards.
    const pid_t watcher = child->group();
    ASSERT_TRUE(child->wait().has_value());
    EXPECT_TRUE(::kill(watcher, 0) != 0 && errno == ESRCH);  // reaped, not a zombie
}

}  // namespace
}  // namespace base
