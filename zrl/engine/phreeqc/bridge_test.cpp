/*
 * Drives the bridge end to end against a test program that takes PHREEQC's place and does what its
 * input file says: write files, print errors, sleep, or end with a given code or signal.
 * Bridge::backend writes such an input into the model folder and describes it as a backend, and
 * run() passes it on with a short poll interval. Results are compared as text, either the exported
 * values or the error. Several tests also look at what a run leaves behind, such as its work
 * folder and child processes.
 */
#include "zrl/engine/phreeqc/bridge.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "base/sha256.h"
#include "zrl/diagnostics/number_format.h"
#include "zrl/engine/phreeqc/phreeqc_test_support.h"

namespace zrl::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = ir::BackendMode;
using Exports = std::vector<ir::BackendExport>;

// The values of an outcome as text: "p0=3" for a constant, "p1=[0:2 5:3]" for a series.
std::string values_text(const std::vector<ExportedValue>& values) {
    std::string out;
    for (const auto& v : values) {
        if (!out.empty()) out += ' ';
        if (const auto* c = std::get_if<ExportedConstant>(&v)) {
            out += "p" + std::to_string(c->parameter) + "=" + diagnostics::format_plain_number(c->value);
        } else {
            const auto& s = std::get<ExportedSeries>(v);
            out += "p" + std::to_string(s.parameter) + "=[";
            for (std::size_t i = 0; i < s.points.size(); ++i) {
                if (i > 0) out += ' ';
                out += diagnostics::format_plain_number(s.points[i].first) + ":" +
                       diagnostics::format_plain_number(s.points[i].second);
            }
            out += "]";
        }
    }
    return out;
}

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at every position and the
// loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Whether a process is gone (or a zombie waiting for its new parent).
bool process_gone(pid_t pid) {
    // Up to 300 rounds with 10 ms between them, so a process gets about 3 seconds to disappear.
    for (int i = 0; i < 300; ++i) {
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH is checked
        // because a failure for lack of permission would mean that it does.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The program name stands in parentheses and may itself contain spaces or a parenthesis,
        // so the last one marks its end. The state letter follows after one space: in `12 (a) b) Z
        // 1` it is the Z.
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Adds to the shared test tree a way to write an input and a backend in one call, and to run a
// list of them.
class Bridge : public testing::PhreeqcTree {
protected:
    // The name becomes the file name of the input, so two backends of one test need different
    // names or the later one overwrites the earlier input. By default the column `x` goes to
    // parameter 0.
    ir::Backend backend(const std::string& name, const std::string& directives, Mode mode = Mode::oneshot,
                        Exports exports = {{"x", 0}}) {
        write(model + "/" + name + ".pqi", replace_all(directives, "{root}", root));
        ir::Backend b;
        b.name = name;
        // Relative, so that these tests also cover resolving the input against the model folder.
        b.input_path = name + ".pqi";
        b.mode = mode;
        b.exports = std::move(exports);
        return b;
    }
    RunResult<PhreeqcOutcome> run(const std::vector<ir::Backend>& backends, PhreeqcLimits limits = fast()) {
        return run_phreeqc_backends(backends, fs::path(model), limits);
    }
    // A deadline of 20 s and a poll every 5 ms: a child that ends quickly is noticed soon, while
    // slow cases have ample time.
    static PhreeqcLimits fast() { return {std::chrono::milliseconds(20'000), std::chrono::milliseconds(5)}; }
};

TEST_F(Bridge, OutcomesTable) {
    // Six output lines, of which `no error here` does not count. The third error has a tab before
    // it and no colon, and still counts; the blanks around the first are trimmed. The selected
    // output at the end is valid, so only the ERROR lines can cause the failure.
    const std::string five_errors =
        "out   ERROR: first  \nout ERROR: second\nout no error here\nout \tERROR third\nout ERROR: fourth\n"
        "out ERROR: fifth\nfile out.sel\nx\n1\nend\n";
    // In the series case the times 10, 0, 5 and -4 come out as 0, 0, 5 and 10. The -4 is taken as
    // 0 and stays behind the row that was 0 already, hence `0:2 0:9`. The row `5 3` has no y, so
    // p1 gets three points where p0 gets four.
    struct Case {
        // Serves as the trace text and also as the backend's name, which is why it appears inside
        // some expected messages.
        std::string what;
        std::string directives;
        Mode mode;
        // The number beside a column is the parameter it feeds, not its position: `y` with 2 is
        // printed as p2.
        Exports exports;
        std::string expected;  // values_text, or "code: message" ({root} for the test folder)
    } cases[] = {
        {"last row",
         "file out.sel\n  x   y\n 1 2\n 3 4\nend\n",
         Mode::oneshot,
         {{"x", 0}, {"y", 2}},
         "p0=3 p2=4"},
        {"five ERROR lines report three",
         five_errors,
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: PHREEQC refused its input: ERROR: first / ERROR: second / ERROR third"},
        {"ERROR lines outrank the selected output even after exit 0",
         "out ERROR: bad\nfile out.sel\nx\n1\nend\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: PHREEQC refused its input: ERROR: bad"},
        {"only the first selected output in byte order",
         "file b.sel\nx\n2\nend\nfile a.sel\nx\n1\nend\nfile C.sel\nx\n3\nend\n",
         Mode::oneshot,
         {{"x", 0}},
         "p0=3"},
        {"series in ascending time, negative time as 0",
         "file s.sel\ntime x y\n10 1 7\n0 2 8\n5 3\n-4 9 9\nend\n",
         Mode::series,
         {{"x", 0}, {"y", 1}},
         "p0=[0:2 0:9 5:3 10:1] p1=[0:8 0:9 10:7]"},
        {"series needs a time column",
         "file s.sel\nt x\n1 2\nend\n",
         Mode::series,
         {{"x", 0}},
         "ZR402: `series needs a time column` is declared `mode series` and its selected output has no "
         "`time` "
         "column; add `-time` to its SELECTED_OUTPUT"},
        {"exit 1 without standard error",
         "exit 1\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: PHREEQC exited with exit code: 1"},
        {"exit with standard error",
         "stderr one\nstderr \nstderr two\nstderr three\nstderr   four\nexit 2\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: PHREEQC exited with exit code: 2: two / three /   four"},
        {"exit status wins over the output file",
         "out ERROR: x\nfile a.sel\nx\n1\nend\nexit 3\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: PHREEQC exited with exit code: 3"},
        {"end by signal",
         "stderr dying\nsignal 15\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: PHREEQC exited with signal: 15 (SIGTERM): dying"},
        {"writes nothing",
         "",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: `writes nothing` wrote no selected output; the input needs a SELECTED_OUTPUT block for its "
         "results "
         "to reach the model"},
        {"empty selected output",
         "file a.sel\n\nend\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: `empty selected output` wrote an empty selected output"},
        {"headers only",
         "file a.sel\nx y\nend\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: `headers only` wrote headers but no values"},
        {"short last row",
         "file a.sel\na b c\n1 2\nend\n",
         Mode::oneshot,
         {{"a", 0}, {"c", 1}},
         "ZR402: `short last row` produced no column named `c`; it has: a, b"},
        {"not text",
         "file a.sel\nx\n\xFF\nend\n",
         Mode::oneshot,
         {{"x", 0}},
         "ZR402: {work}/a.sel: the file is not valid UTF-8 text"},
        {"a large standard error does not block",
         "stderr-bytes 3000000\nstdout-bytes 1000000\nfile a.sel\nx\n5\nend\n",
         Mode::oneshot,
         {{"x", 0}},
         "p0=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a run of its own, and a failing comparison does not keep the later cases
        // from running.
        auto r = run({backend(c.what, c.directives, c.mode, c.exports)});
        std::string got = r ? values_text(r->values) : r.error().code + ": " + r.error().message;
        // The work folder's random name is the one part that cannot be known in advance.
        if (auto at = got.find(base::system_temp_folder() + "/zrl-phreeqc-"); at != std::string::npos)
            got.replace(at, base::system_temp_folder().size() + std::string("/zrl-phreeqc-XXXXXX").size(),
                        "{work}");
        // Only `{root}` is filled in here. `{work}` stays as written, because the folder's path in
        // `got`, with its six random characters, was replaced by the same mark.
        EXPECT_EQ(got, replace_all(c.expected, "{root}", root));
    }
}

TEST_F(Bridge, InvocationAndWorkFolder) {
    auto b = backend("rec", "record {root}/record.txt\nfile out.sel\nx\n1\nend\n");
    auto r = run({b});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    std::istringstream rec(read(root + "/record.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(rec, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], model + "/rec.pqi");
    EXPECT_EQ(lines[3], root + "/bin/database/phreeqc.dat");
    // Drops the four characters of `cwd=`.
    const std::string cwd = lines[4].substr(4);
    const std::string prefix = base::system_temp_folder() + "/zrl-phreeqc-";
    EXPECT_TRUE(cwd.starts_with(prefix)) << cwd;
    // Six characters are filled in at random behind the prefix.
    EXPECT_EQ(cwd.size(), prefix.size() + 6);
    // PHREEQC's own output file lies inside the work folder, so it is removed together with it.
    EXPECT_EQ(lines[2], cwd + "/phreeqc.out");
    // Only the owner may enter or read the folder while the run lasts.
    EXPECT_EQ(lines[5], "mode=700");
    EXPECT_FALSE(fs::exists(cwd)) << "the work folder is removed after the run";

    ASSERT_EQ(r->runs.size(), 1u);
    const auto& run_record = r->runs[0];
    EXPECT_EQ(run_record.name, "rec");
    EXPECT_EQ(run_record.kind, "phreeqc");
    EXPECT_EQ(run_record.executable, exe);
    EXPECT_EQ(run_record.database, root + "/bin/database/phreeqc.dat");
    // The digest covers the content of the database file, here the text the test tree put into it.
    EXPECT_EQ(run_record.database_sha256, base::sha256_hex("default database\n"));
    EXPECT_EQ(run_record.exports, (std::map<std::string, double>{{"x", 1.0}}));

    // A second run gets a folder of its own.
    auto again = run({backend("rec2", "record {root}/record2.txt\nfile out.sel\nx\n1\nend\n")});
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(read(root + "/record2.txt"), read(root + "/record.txt"));
}

TEST_F(Bridge, BackendsRunInOrderAndShareNothing) {
    // The exports name x before q, and x feeds the higher parameter number. The expected text
    // starts with p4, so values follow the order of the exports and not the parameter numbers.
    auto ok = backend("ok", "file a.sel\ntime x q\n0 1 2\n7 3 4\nend\n", Mode::series, {{"x", 4}, {"q", 1}});
    auto second = backend("second", "file z.sel\nk\n8\nend\n", Mode::oneshot, {{"k", 3}});
    auto r = run({ok, second});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(values_text(r->values), "p4=[0:1 7:3] p1=[0:2 7:4] p3=8");
    ASSERT_EQ(r->runs.size(), 2u);
    EXPECT_EQ(r->runs[0].name, "ok");
    // Even in mode series the record holds the last row only: at time 7, x is 3 and q is 4.
    EXPECT_EQ(r->runs[0].exports, (std::map<std::string, double>{{"q", 4.0}, {"x", 3.0}}));
    EXPECT_EQ(r->runs[1].name, "second");

    // A later backend that writes nothing never sees an earlier backend's files.
    auto silent = backend("silent", "");
    // `ok` succeeds and leaves a selected output in its own folder. If the folders were shared,
    // `silent` would pick that file up and pass.
    auto failed = run({ok, silent});
    ASSERT_FALSE(failed.has_value());
    // The first 35 characters end with the space after the semicolon, so the advice that follows
    // is not compared.
    EXPECT_EQ(failed.error().message.substr(0, 35), "`silent` wrote no selected output; ");

    // Nor does a later run see the output file of an earlier, refused one.
    auto refused = run({backend("refused", "out ERROR: only in the first run\nfile a.sel\nx\n1\nend\n")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "PHREEQC refused its input: ERROR: only in the first run");
    // Uses the same file name as the refused run, and still must not meet that run's ERROR line.
    auto clean = run({backend("clean", "file a.sel\nx\n1\nend\n")});
    EXPECT_TRUE(clean.has_value()) << clean.error().message;
}

TEST_F(Bridge, DeadlineEndsTheChildAndItsChildren) {
    // The program notes its working folder, starts a child that notes its process id, and then
    // sleeps far beyond the deadline.
    auto b = backend("slow", "record {root}/slow.txt\ngrandchild {root}/grandchild.pid\nsleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    // Long enough for the stand-in to write the ids it is checked by, also under load.
    auto r = run({b}, {std::chrono::milliseconds(1500), std::chrono::milliseconds(10)});
    // Less than the 60 s sleep, so passing shows that the program was stopped and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "ZR403");
    // The limit of 1500 ms is shown as 1.5 s.
    EXPECT_EQ(r.error().message, "PHREEQC did not finish within 1.5 s and was stopped;" +
                                     std::string(30, ' ') +
                                     "it usually means it could not open a file and waited for one");
    pid_t grandchild = 0;
    std::ifstream(root + "/grandchild.pid") >> grandchild;
    // Needed before process_gone: if the file held no id, the 0 would make kill ask about the
    // test's own process group, which always exists.
    ASSERT_GT(grandchild, 0);
    // Stopping only the direct child would leave this process asleep, so the whole process group
    // has to be ended.
    EXPECT_TRUE(process_gone(grandchild));
    const std::string cwd = [&] {
        std::istringstream rec(read(root + "/slow.txt"));
        std::string l;
        while (std::getline(rec, l))
            if (l.starts_with("cwd=")) return l.substr(4);
        return std::string();
    }();
    // Without this check an empty path would count as not existing, and the next line would pass
    // without testing anything.
    ASSERT_FALSE(cwd.empty());
    // The folder has to go after a missed deadline just as after a normal end.
    EXPECT_FALSE(fs::exists(cwd));
}

TEST_F(Bridge, FailuresBeforeTheStart) {
    // A missing input fails before any work folder exists or PHREEQC runs.
    ir::Backend missing;
    // No exports are set, because the run ends before they are looked at.
    missing.name = "m";
    missing.input_path = "nowhere.pqi";
    auto r = run({missing});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "ZR402");
    EXPECT_EQ(r.error().message, model + "/nowhere.pqi does not exist");

    fs::create_directory(model + "/folder.pqi");
    // A folder in place of the input is refused with the same message as a missing file, since
    // only a file is accepted.
    missing.input_path = "folder.pqi";
    EXPECT_EQ(run({missing}).error().message, model + "/folder.pqi does not exist");

    // No executable at all.
    ::setenv("ZRL_PHREEQC", (root + "/missing").c_str(), 1);
    ::setenv("PATH", model.c_str(), 1);
    auto none = run({backend("be", "")});
    ASSERT_FALSE(none.has_value());
    // ZR401 stands for a missing executable or database, while a missing input or a failed run
    // gives ZR402 and a missed deadline ZR403.
    EXPECT_EQ(none.error().code, "ZR401");
    EXPECT_EQ(none.error().message,
              "`be` needs PHREEQC and no executable was found; set ZRL_PHREEQC to its path");

    // No database.
    ::setenv("ZRL_PHREEQC", exe.c_str(), 1);
    // Takes away the default database, and the backend names none of its own, so no choice is
    // left.
    fs::remove(root + "/bin/database/phreeqc.dat");
    auto nodb = run({backend("be", "record {root}/never.txt\n")});
    ASSERT_FALSE(nodb.has_value());
    EXPECT_EQ(nodb.error().code, "ZR401");
    // `record` would have created this file, so its absence shows that the program was never
    // started.
    EXPECT_FALSE(fs::exists(root + "/never.txt"));

    // A program that cannot be started.
    write(root + "/bin/not-executable", "");
    ::chmod((root + "/bin/not-executable").c_str(), 0600);
    ::setenv("ZRL_PHREEQC", (root + "/bin/not-executable").c_str(), 1);
    auto b = backend("be", "");
    // The default database was removed above, so one must be named for the run to get as far as
    // starting the program. The content does not matter, as nothing gets to read it.
    b.database = "/etc/hostname";
    auto nostart = run({b});
    ASSERT_FALSE(nostart.has_value());
    EXPECT_EQ(nostart.error().message, root + "/bin/not-executable: Permission denied (os error 13)");
}

TEST_F(Bridge, DatabaseThatVanishesHasNoDigest) {
    write(model + "/own.dat", "own");
    // The program deletes its own database while it runs, so the file is there when it is chosen
    // and gone when the digest is taken.
    auto b = backend("v", "remove {root}/model/own.dat\nfile a.sel\nx\n1\nend\n");
    b.database = "own.dat";
    auto r = run({b});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // The record still names the path that was used, and the run counts as a success.
    EXPECT_EQ(r->runs[0].database, model + "/own.dat");
    EXPECT_EQ(r->runs[0].database_sha256, std::nullopt);
}

TEST_F(Bridge, GraphEntryRunsItsBackendsInModelOrder) {
    ir::ModelGraph graph;
    graph.backends.push_back(backend("one", "file a.sel\nx\n1\nend\n"));
    // Both inputs write a.sel with a different value, so a mixed-up folder or order would show in
    // the result.
    graph.backends.push_back(backend("two", "file a.sel\nx\n2\nend\n", Mode::oneshot, {{"x", 1}}));
    auto r = run_phreeqc_backend(graph, fs::path(model));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(values_text(r->values), "p0=1 p1=2");
    ASSERT_EQ(r->runs.size(), 2u);
    EXPECT_EQ(r->runs[0].name, "one");
    EXPECT_EQ(r->runs[1].name, "two");
    // Without backends there is nothing to resolve, so a missing model folder is no error.
    EXPECT_TRUE(run_phreeqc_backend(ir::ModelGraph{}, std::nullopt)->runs.empty());
}

TEST_F(Bridge, NoBackendsStartsNothing) {
    ::setenv("ZRL_PHREEQC", (root + "/missing").c_str(), 1);
    ::setenv("PATH", model.c_str(), 1);
    // No executable can be found at this point, so success shows that an empty list does not even
    // look for one.
    auto r = run({});
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->values.empty());
    EXPECT_TRUE(r->runs.empty());
}

}  // namespace
}  // namespace zrl::engine
