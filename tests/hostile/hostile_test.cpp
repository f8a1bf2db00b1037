/*
 * Drives the built zrl as a child process under harsh conditions (linked and read-only targets, a
 * tight address-space limit, signals and kills in mid-run) and checks its exit code, its output
 * and the files it leaves. HostileTest gives a test a folder of its own: put fills it, run_zrl
 * starts the program there and returns an Outcome, and text_of and names read back what remains.
 * Tests that must signal zrl while it works call base::spawn themselves, because run_zrl returns
 * only once the child is done. Where cases write their own files, the loop calls fresh first, so
 * nothing of the case before enters the comparison.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/process.h"

namespace {

namespace fs = std::filesystem;

// A model that formats differently from how it is written.
constexpr std::string_view kUnformatted = "TITLE\n  a model\n\n\n";
// Differs from kUnformatted in the indent (four spaces for two) and in the blank lines dropped at
// the end, so a rewritten file cannot be taken for an untouched one.
constexpr std::string_view kFormatted = "TITLE\n    a model\n";

// The exit of -1 stands when the child could not be started or waited for, so such a failure is
// not taken for exit code 0.
struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

// Runs zrl in `folder`, behind the words of `prefix` (a program that starts it) when given.
Outcome run_zrl(const std::vector<std::string>& args, const fs::path& folder,
                const std::vector<std::string>& prefix = {}) {
    base::SpawnOptions o;
    o.argv = prefix;
    o.search_path = !prefix.empty();
    // The prefix comes first and zrl with its arguments follows: {"/usr/bin/prlimit",
    // "--as=100000000"} and {"check", "deep.zrl"} become one command line. prlimit sets the limit
    // and then becomes zrl, so the exit status seen here is that of zrl.
    o.argv.push_back(ZRL_PROGRAM);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.working_folder = folder.string();
    o.stdout_mode = base::Stdio::pipe;
    o.stderr_mode = base::Stdio::pipe;
    auto child = base::spawn(o);
    EXPECT_TRUE(child.has_value());
    if (!child) return {};
    base::WaitOptions w;
    w.deadline = std::chrono::seconds(60);
    auto done = base::wait_with_deadline(*child, w);
    EXPECT_TRUE(done.has_value());
    if (!done) return {};
    // A death by signal is reported the way shells do it, as 128 plus the signal: SIGKILL (9)
    // gives 137 and is not confused with an exit code of 9.
    return {done->status.signaled ? 128 + done->status.code : done->status.code, done->out.tail,
            done->err.tail};
}

// The members are public because the prepare lambdas of the case tables reach them through a
// HostileTest&, from outside the class.
class HostileTest : public ::testing::Test {
public:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests that run at the same time, in one process or
        // several, out of each other's folders.
        dir_ = fs::temp_directory_path() / ("zrl-hostile-" + std::to_string(::getpid()) + "-" + info->name());
        fresh();
    }
    void TearDown() override { fs::remove_all(dir_); }
    void fresh() {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // The mode is set after the write, by chmod, so the umask has no say in it and 0444 does not
    // hinder the write itself. A failed ASSERT returns from put only; the calling test goes on,
    // already marked as failed.
    void put(const std::string& name, std::string_view text, mode_t mode = 0644) const {
        ASSERT_TRUE(base::write_file_atomically(at(name), text).has_value());
        ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
    }
    // A file that cannot be read yields a text that matches no expected content, so the comparison
    // in the test fails and shows why.
    std::string text_of(const std::string& name) const {
        return base::read_whole_file(at(name)).value_or("<missing>");
    }
    // Sorted because directory iteration has no set order. Names with a leading dot are included,
    // which is how leftover temporary files are noticed.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

TEST_F(HostileTest, FmtTargets) {
    struct Case {
        const char* name;
        void (*prepare)(HostileTest&);
        int exit;
        std::string err;        // a part of standard error
        std::string real_text;  // what m-real.zrl then holds
        std::vector<std::string> files;
    };
    // In each case m.zrl is a second name for m-real.zrl. The command is given m.zrl, while the
    // text is checked through m-real.zrl, so replacing the link by a separate file would show up.
    const Case cases[] = {
        {"symbolic link: the file it names is formatted",
         [](HostileTest& t) {
             t.put("m-real.zrl", kUnformatted);
             fs::create_symlink("m-real.zrl", t.dir_ / "m.zrl");
         },
         0,
         "",
         std::string(kFormatted),
         {"m-real.zrl", "m.zrl"}},
        {"read-only file is refused",
         [](HostileTest& t) {
             t.put("m-real.zrl", kUnformatted, 0444);
             fs::create_symlink("m-real.zrl", t.dir_ / "m.zrl");
         },
         2,
         "m.zrl: the file is read-only (mode 0444)",
         std::string(kUnformatted),
         {"m-real.zrl", "m.zrl"}},
        {"hard link is refused, not split",
         [](HostileTest& t) {
             t.put("m-real.zrl", kUnformatted);
             // Renaming a new file over m.zrl would cut this link: m.zrl would have the new text
             // and m-real.zrl the old. The count of 2 in the message is these two names.
             fs::create_hard_link(t.dir_ / "m-real.zrl", t.dir_ / "m.zrl");
         },
         2,
         "m.zrl: the file has 2 hard links",
         std::string(kUnformatted),
         {"m-real.zrl", "m.zrl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same names, and creating a link throws when its name already exists.
        fresh();
        c.prepare(*this);
        const Outcome r = run_zrl({"fmt", "m.zrl"}, dir_);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(text_of("m-real.zrl"), c.real_text);
        EXPECT_EQ(names(), c.files);
    }
}

// Memory running out ends a command with the defect code and a message, never an abort.
TEST_F(HostileTest, OutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    // 20 MB of deeply nested sums of 200 terms: a tree of several times that size.
    std::string text = "PARAMETERS\n";
    // Gives 200 opening parentheses, "1", 199 times "+1" and 200 closing ones: 799 characters.
    // With name and indent a line has about 813, and 24,000 of them make about 19.5 MB.
    std::string nested = std::string(200, '(') + "1";
    for (int term = 1; term < 200; ++term) nested += "+1";
    nested += std::string(200, ')');
    for (int i = 0; i < 24'000; ++i) text += "    p" + std::to_string(i) + " = " + nested + "\n";
    put("deep.zrl", text);
    // The limit is in bytes: 100 MB of address space, which the source alone fills to about a
    // fifth.
    const std::vector<std::string> limit = {"/usr/bin/prlimit", "--as=100000000"};
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"parse", "--json", "deep.zrl"}, "zrl: out of memory: the parse command could not finish\n"},
        {{"check", "deep.zrl"}, "zrl: out of memory: the check command could not finish\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome r = run_zrl(c.args, dir_, limit);
        // An abort would appear here as 134 (128 + SIGABRT, 6). The exact comparison of standard
        // error also rules out extra messages, and the empty standard output rules out half a JSON
        // text.
        EXPECT_EQ(r.exit, 3);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// Under an address-space limit that leaves room for the work, the commands that spread a
// large model over threads still finish: threads must not take the room the data needs.
TEST_F(HostileTest, LargeModelWithinAnAddressLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    std::string text = "UNITS\n    concentration umol/kgw\nPARAMETERS\n";
    for (int g = 0; g < 4000; ++g) text += "    k" + std::to_string(g) + " = 0.001 * 2\n";
    // Each round adds a reservoir, a process and its kinetics, tied together by the number in
    // Tank, Step and k. The k parameters come from the loop before, as they share one PARAMETERS
    // heading.
    for (int g = 0; g < 4000; ++g) {
        const std::string i = std::to_string(g);
        text += "RESERVOIR Tank" + i + "\n    volume 1000 L\n    Cr(VI) 20 umol/kgw\n    Cr(III) 1\n" +
                "    parameter local = k" + i + " * 2\n";
        text += "PROCESS Step" + i + "\n    type reduction\n    from Tank" + i + "\n    into Tank" + i +
                "\n    reactant Cr(VI)\n    product Cr(III)\n    extent 0.5\n    regime kinetic\n";
        text += "KINETICS Step" + i + "\n    rate first_order\n    constant k" + i + "\n";
    }
    text += "MODEL Run\n    step 1 d\n    until time > 1 d\n";
    put("large.zrl", text);
    const std::vector<std::string> limit = {"/usr/bin/prlimit", "--as=300000000"};
    for (const auto& args : {std::vector<std::string>{"parse", "--json", "large.zrl"},
                             std::vector<std::string>{"check", "large.zrl"}}) {
        SCOPED_TRACE(args.front());
        // Thread timing differs between runs, so one success would prove little about memory use.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Outcome r = run_zrl(args, dir_, limit);
            EXPECT_EQ(r.exit, 0) << r.err;
            EXPECT_FALSE(r.out.empty());
        }
    }
}

// Whether a process runs (a zombie has ended).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without a stat entry under /proc the process is gone altogether.
    if (!std::getline(stat, line)) return false;
    // The line reads "pid (name) state ...", and the name may itself hold parentheses. In "42 (a)
    // b) S 1" the last ')' is at index 8 and the state at 10; the first ')' would lead to 'b'.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls every 10 ms, opening the file anew, because it may not exist yet or still be empty.
// Returns 0 when the time is up, which is no valid id, so callers must check for it before using
// the result.
pid_t read_pid(const std::string& path, std::chrono::seconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(path);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// zrl run of a model whose PHREEQC starts a child and sleeps, ended by a signal: neither
// PHREEQC nor its child outlive zrl, and zrl ends by that signal. The work folder goes
// too, except after SIGKILL, when nothing of zrl runs any more.
TEST_F(HostileTest, PhreeqcEndsWithZrl) {
    const struct {
        int signal;
        bool folder_removed;
    } cases[] = {{SIGKILL, false}, {SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::sigabbrev_np(c.signal));
        // Also removes the id files of the previous signal, which read_pid would otherwise accept
        // at once.
        fresh();
        fs::copy_file(fs::path(PROJECT_SOURCE_ROOT) / "examples/chromium_phreeqc.zrl", dir_ / "m.zrl");
        // PHREEQC runs in a work folder of its own, so its paths are absolute.
        put("chromium_speciation.pqi",
            "pid " + at("standin.pid") + "\ngrandchild " + at("child.pid") + "\nsleep 60\n");
        put("phreeqc.dat", "");
        fs::create_directories(dir_ / "tmp");
        ASSERT_EQ(run_zrl({"build", "--profile", "extended", "m.zrl"}, dir_).exit, 0);

        base::SpawnOptions o;
        o.argv = {ZRL_PROGRAM, "run", "m.zrlir.json"};
        o.working_folder = dir_.string();
        o.set_environment = {{"ZRL_PHREEQC", STANDIN_PROGRAM},
                             {"ZRL_PHREEQC_DATABASE", at("phreeqc.dat")},
                             {"TMPDIR", at("tmp")}};
        auto zrl = base::spawn(o);
        ASSERT_TRUE(zrl.has_value());
        const pid_t standin = read_pid(at("standin.pid"), std::chrono::seconds(20));
        const pid_t child = read_pid(at("child.pid"), std::chrono::seconds(20));
        ASSERT_GT(standin, 0);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(alive(standin));
        ASSERT_TRUE(alive(child));
        ASSERT_EQ(::kill(zrl->pid(), c.signal), 0);
        const auto status = zrl->wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->signaled);
        EXPECT_EQ(status->code, c.signal);
        // The other processes may end slightly after zrl. One second is far below their 60 s
        // sleeps, so they cannot have finished by themselves.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_FALSE(alive(standin)) << standin;
        EXPECT_FALSE(alive(child)) << child;
        if (c.folder_removed) {
            EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
        }
        EXPECT_FALSE(fs::exists(dir_ / "m.results.json"));
    }
}

// With count 2 and a two-space indent the parameter lines are "  p0 = 0.5" and "  p1 = 1.5". The
// indent decides whether fmt has anything to change.
std::string parameter_model(int count, std::string_view indent) {
    std::string text = "TITLE\n" + std::string(indent) + "t\nPARAMETERS\n";
    for (int i = 0; i < count; ++i)
        text += std::string(indent) + "p" + std::to_string(i) + " = " + std::to_string(i) + ".5\n";
    return text;
}

// build, run and fmt killed at random moments: the file they write holds its old content or
// the whole new one, and nothing else is ever left in the folder.
TEST_F(HostileTest, KillsLeaveOldOrNewFile) {
    std::string run_model;
    {
        std::ifstream in(fs::path(PROJECT_SOURCE_ROOT) / "examples/chromium_reduction.zrl");
        run_model.assign(std::istreambuf_iterator<char>(in), {});
        for (auto [from, to] :
             {std::pair{"step 1 d", "step 10 min"}, std::pair{"every 10 d", "every 10 min"}}) {
            const auto at_ = run_model.find(from);
            // The finer step (10 min for 1 d, 144 times as many) makes the run longer. If the
            // example no longer has these words the test stops here, and does not go on with the
            // short run.
            ASSERT_NE(at_, std::string::npos);
            run_model.replace(at_, std::strlen(from), to);
        }
    }
    const std::string build_source = parameter_model(30'000, "    ");
    const std::string unformatted = parameter_model(300'000, "  ");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        // Prepares the inputs; `output` then holds "old" unless the command rewrites its input.
        std::function<void(HostileTest&)> prepare;
    } cases[] = {
        {"build",
         {"build", "m.zrl"},
         "m.zrlir.json",
         [&](HostileTest& t) {
             t.put("m.zrl", build_source);
             t.put("m.zrlir.json", "old");
         }},
        {"run",
         {"run", "r.zrlir.json"},
         "r.results.json",
         [&](HostileTest& t) {
             t.put("r.zrl", run_model);
             ASSERT_EQ(run_zrl({"build", "r.zrl"}, t.dir_).exit, 0);
             t.put("r.results.json", "old");
         }},
        {"fmt", {"fmt", "m.zrl"}, "m.zrl", [&](HostileTest& t) { t.put("m.zrl", unformatted); }},
    };
    // The fixed seed repeats the random sequence, but the moments still scale with the time
    // measured below.
    std::mt19937 random(12345);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.prepare(*this);
        // Taken after prepare and before the command. The output already exists by then, so a
        // finished command must leave the same list of names.
        const std::string old_text = text_of(c.output);
        const std::vector<std::string> files = names();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run_zrl(c.args, dir_).exit, 0);
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string new_text = text_of(c.output);
        ASSERT_NE(new_text, old_text);
        // Reaches to 1.2 times the measured duration: a run of 100 ms gives 0 to 120,000
        // microseconds, so some kills come when the command is finishing or done.
        std::uniform_int_distribution<long> moment(
            0, std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 6 / 5);
        int kept_old = 0;
        int named_between = 0;
        for (int kill = 0; kill < 50; ++kill) {
            fresh();
            c.prepare(*this);
            base::SpawnOptions o;
            o.argv = {ZRL_PROGRAM};
            o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
            o.working_folder = dir_.string();
            auto zrl = base::spawn(o);
            ASSERT_TRUE(zrl.has_value());
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            (void)zrl->kill_group(SIGKILL);
            // The files are read only after the process has ended, when it can no longer change
            // them.
            ASSERT_TRUE(zrl->wait().has_value());
            const std::string text = text_of(c.output);
            EXPECT_TRUE(text == old_text || text == new_text)
                << "kill " << kill << ": " << text.size() << " bytes";
            kept_old += text == old_text;
            // Killed in the instant between naming the complete new file and renaming it: that
            // name holds the whole new text, and nothing else may be left.
            std::vector<std::string> left = names();
            // For build the name starts with ".m.zrlir.json.tmp-". A temporary file with only part
            // of the text is not erased from the list, so the comparison below fails on it.
            std::erase_if(left, [&](const std::string& n) {
                const bool named_new = n.starts_with("." + c.output + ".tmp-") && text_of(n) == new_text;
                named_between += named_new;
                return named_new;
            });
            EXPECT_EQ(left, files) << "kill " << kill;
        }
        // For information only: the counts show how the kills fell, and no check depends on them.
        std::printf("%s: %d of 50 kills left the old file, %d the named new one beside it\n", c.name,
                    kept_old, named_between);
    }
}

// Standard output as the target: written as the stream it is (here a pipe), before the
// echo of the path.
TEST_F(HostileTest, OutputToStandardOutput) {
    put("m.zrl", kFormatted);
    const Outcome built = run_zrl({"build", "m.zrl", "-o", "/dev/stdout"}, dir_);
    EXPECT_EQ(built.exit, 0) << built.err;
    EXPECT_TRUE(built.out.starts_with("{\n")) << built.out;
    // The JSON ends without a line feed, so the echoed path follows its closing brace directly.
    EXPECT_TRUE(built.out.ends_with("}/dev/stdout\n")) << built.out;
    // Neither a temporary file nor the default m.zrlir.json may appear beside the source.
    EXPECT_EQ(names(), std::vector<std::string>{"m.zrl"});
}

}  // namespace
