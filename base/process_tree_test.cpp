#include "base/process_tree.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

#include "base/temp_folder.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Gone, or a zombie that nobody will run again.
bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<pid_t> read_pids(const std::string& file, std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(file);
        std::vector<pid_t> pids;
        for (pid_t p; in >> p;) pids.push_back(p);
        if (pids.size() >= count) return pids;
        std::this_thread::sleep_for(5ms);
    }
    return {};
}

// A watcher process in which a library has started a thread of its own, with the default
// signal mask.
[[noreturn]] void become_watcher(const TreeWatch& watch) {
    std::thread([] {
        for (;;) ::pause();
    }).detach();
    run_tree_watcher(watch);
}

// The program: itself, a worker in its group, and a process in a session of its own whose
// parent has gone (so it is an orphan of the tree); then it waits or exits.
TreeWatch watch_of(pid_t parent, const std::string& pids, const std::string& last) {
    const std::string script =
        "echo $$ >\"$1\"; sleep 300 & echo $! >>\"$1\"; "
        "setsid sh -c 'sleep 300 & echo $! >>\"$1\"' sh \"$1\"; "
        "while [ \"$(wc -l <\"$1\")\" -lt 3 ]; do sleep 0.01; done; " +
        last;
    return TreeWatch{parent, {"/bin/sh", "-c", script, "sh", pids}, ""};
}

TEST(TreeWatcher, EndsTheWholeTreeWhicheverWayItEnds) {
    struct Case {
        const char* what;
        const char* last;  // what the program does once its tree is made
        bool kill_parent;  // the watcher's parent dies (else the test is its parent)
        bool terminate;    // the watcher gets SIGTERM
        int exit_code;     // of the watcher, when the test is its parent
    };
    const Case cases[] = {
        {"the parent is killed", "exec sleep 300", true, false, -1},
        {"the watcher is asked to end", "exec sleep 300", false, true, 128 + SIGKILL},
        {"the program ends", "exit 7", false, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = TempFolder::create("process-tree-test-").value();
        const std::string pids = dir.file("pids");
        pid_t parent = ::getpid();
        pid_t watcher = -1;
        if (c.kill_parent) {
            parent = ::fork();
            ASSERT_GE(parent, 0);
            if (parent == 0) {
                if (::fork() == 0) become_watcher(watch_of(::getppid(), pids, c.last));
                for (;;) ::pause();
            }
        } else {
            watcher = ::fork();
            ASSERT_GE(watcher, 0);
            if (watcher == 0) become_watcher(watch_of(parent, pids, c.last));
        }
        const auto tree = read_pids(pids, 3);
        ASSERT_EQ(tree.size(), 3u);
        if (c.kill_parent) {
            ::kill(parent, SIGKILL);
            ::waitpid(parent, nullptr, 0);
        }
        // Again while it ends the tree, as a parent whose threads end one by one repeats its
        // death signal.
        if (c.terminate)
            for (int i = 0; i < 20; ++i) {
                ::kill(watcher, SIGTERM);
                std::this_thread::sleep_for(1ms);
            }
        for (pid_t p : tree) EXPECT_TRUE(ended_within(p, 1s)) << "pid " << p;
        if (watcher > 0) {
            int raw = 0;
            ASSERT_EQ(::waitpid(watcher, &raw, 0), watcher);
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), c.exit_code);
        }
    }
}

TEST(TreeWatcher, AProgramThatCannotStartGives127) {
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) run_tree_watcher(TreeWatch{::getppid(), {"/nonexistent/program"}, ""});
    int raw = 0;
    ASSERT_EQ(::waitpid(watcher, &raw, 0), watcher);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 127);
}

}  // namespace
}  // namespace base
