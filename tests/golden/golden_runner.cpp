// Runs one golden case of the zrl command line and compares what it did with the case's
// expected files.
//
//   golden_runner <zrl> <case folder> <work folder>
//
// A case folder holds:
//   cmd       the arguments, one per line (an empty line is an empty argument; an empty
//             file means no arguments)
//   env       optional: KEY=VALUE lines added to the environment of zrl
//   stdout    expected standard output (missing means empty)
//   stderr    expected standard error (missing means empty)
//   exit      expected exit code
//   expected/ optional: every file that zrl creates or changes in the work folder, by its
//             path relative to the work folder
//   anything else: input files, copied into a fresh work folder in which zrl runs.
//
// With GOLDEN_UPDATE=1 in the environment the expected files are rewritten from the run
// (stdout and stderr only when non-empty) and the case passes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"

namespace fs = std::filesystem;

namespace {

// Runs the program in a freshly filled work folder and judges it by its two output streams, its
// exit and the difference between two snapshots of that folder. main copies the inputs, takes the
// first snapshot, lets run_zrl finish, then takes the second; a file that is new or has other
// bytes counts as produced. The results are then either written back to the case folder or
// compared with it. Status 1 means a mismatch, while 2 means that the runner could not do its own
// work, and some helpers exit with it directly.
constexpr std::string_view kReserved[] = {"cmd", "env", "stdout", "stderr", "exit", "expected"};
constexpr int kTimeoutSeconds = 120;

bool is_reserved(const std::string& name) {
    return std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved);
}

// Just a missing file gives nullopt. One that exists but cannot be read ends the run, or it would
// pass for a missing file, which callers often take as empty.
std::optional<std::string> read_optional(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    auto text = base::read_whole_file(path.string());
    if (!text) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), text.error().c_str());
        std::exit(2);
    }
    return *text;
}

// Creates the parent folders first, so a nested name such as expected/a/b.txt needs no
// preparation.
void write_or_die(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    if (auto done = base::write_file_atomically(path.string(), content); !done) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), done.error().c_str());
        std::exit(2);
    }
}

// Lines separated by LF; a final LF ends the last line rather than starting an empty one.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        // With no LF left, lf is npos and substr takes the whole rest. "a\n\nb" gives "a", "" and
        // "b"; "\n" gives one empty line; empty text gives none.
        lines.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// Maps each regular file's path relative to root, with forward slashes, to its full content.
// Folders are not recorded, so an empty folder that appears or vanishes goes unnoticed. The root
// must exist, or the iterator throws.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        files[fs::relative(entry.path(), root).generic_string()] = *read_optional(entry.path());
    }
    return files;
}

struct RunResult {
    std::string out;
    std::string err;
    std::string exit;  // "N", or "signal N", or "timeout"
};

// Starts zrl in cwd and collects both streams until they close or the time runs out. The path in
// zrl must be absolute, because the child changes folder before execv.
RunResult run_zrl(const std::string& zrl, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const fs::path& cwd) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec shuts the original pipe ends in zrl. The copies that dup2 puts on 1 and 2 do
    // not inherit the flag and stay open.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // A failed chdir or execv shows up in the parent as exit code 127. _exit is used so that
        // the child does not flush stdio buffers copied from the parent.
        if (::chdir(cwd.c_str()) != 0) _exit(127);
        // putenv keeps the pointer, not a copy; the strings in env live until execv. Doing this
        // after fork leaves the runner's own environment unchanged.
        for (const std::string& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(zrl.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(zrl.c_str(), argv.data());
        _exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    RunResult result;
    // Both pipes are polled together: draining one to its end first could block the child on the
    // other once that is full. The parent has closed its write ends by now, as otherwise read
    // would not report end of file. fds[i] feeds sinks[i].
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    bool timed_out = false;
    // A fixed deadline, so output that keeps arriving does not extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also sets revents; read then returns what is still in the pipe, and 0
            // after that.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[1 << 16];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor and clears its revents, so the other pipe can
                // be read on alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // After a timeout one or both read ends can still be open.
    for (const pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    int status = 0;
    // Reaps the child, also after SIGKILL; a signal that interrupts the wait just repeats it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the status, which would otherwise report the runner's own SIGKILL as "signal
    // 9".
    if (timed_out) {
        result.exit = "timeout";
    } else if (WIFEXITED(status)) {
        result.exit = std::to_string(WEXITSTATUS(status));
    } else {
        result.exit = "signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

// A line-based diff of expected against actual with two lines of context.
void print_diff(std::string_view what, const std::string& expected, const std::string& actual) {
    const auto a = split_lines(expected);
    const auto b = split_lines(actual);
    std::printf("--- expected %.*s\n+++ actual %.*s\n", static_cast<int>(what.size()), what.data(),
                static_cast<int>(what.size()), what.data());
    const size_t n = a.size();
    const size_t m = b.size();
    // The table takes 4 bytes a cell, so this limit holds it to about 64 MB: 4000 by 4000 lines
    // still get a full diff, 4001 by 4000 just the first difference.
    if (n * m > 16'000'000) {
        size_t i = 0;
        while (i < n && i < m && a[i] == b[i]) ++i;
        std::printf("@@ first difference at line %zu (%zu lines expected, %zu actual)\n", i + 1, n, m);
        if (i < n) std::printf("-%s\n", a[i].c_str());
        if (i < m) std::printf("+%s\n", b[i].c_str());
        return;
    }
    // lcs[i][j]: length of the longest common subsequence of a[i..] and b[j..].
    std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
    // Filled from the end backwards, since each cell needs its neighbours at i + 1 and j + 1. Row
    // n and column m stay 0, the value for an empty rest.
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    // text points into a or b, which must stay unchanged while the script is in use.
    struct Line {
        char mark;
        const std::string* text;
    };
    std::vector<Line> script;
    size_t i = 0;
    size_t j = 0;
    // Walks forward along a longest common subsequence. A tie drops the expected line first, so
    // removals come before additions: a b c against a x c gives " a", "-b", "+x", " c".
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            script.push_back({' ', &a[i++]});
            ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            script.push_back({'-', &a[i++]});
        } else {
            script.push_back({'+', &b[j++]});
        }
    }
    constexpr size_t kContext = 2;
    // SIZE_MAX stands for nothing printed yet, so no "@@" precedes the first group.
    size_t last_printed = SIZE_MAX;
    for (size_t k = 0; k < script.size(); ++k) {
        // A line is printed if a change lies within two lines of it. Changes at 3 and 9 print 1 to
        // 5 and 7 to 11, with "@@" between them as 6 is left out.
        const size_t lo = k >= kContext ? k - kContext : 0;
        const size_t hi = std::min(script.size(), k + kContext + 1);
        bool near_change = false;
        for (size_t q = lo; q < hi && !near_change; ++q) near_change = script[q].mark != ' ';
        if (!near_change) continue;
        if (last_printed != SIZE_MAX && k > last_printed + 1) std::printf("@@\n");
        std::printf("%c%s\n", script[k].mark, script[k].text->c_str());
        last_printed = k;
    }
    // split_lines hides a final LF, so texts that differ just in that would show no changed line.
    // Empty text counts as ending with LF.
    const bool a_lf = expected.empty() || expected.back() == '\n';
    const bool b_lf = actual.empty() || actual.back() == '\n';
    if (a_lf != b_lf) {
        std::printf("(expected %s with LF, actual %s with LF)\n", a_lf ? "ends" : "does not end",
                    b_lf ? "ends" : "does not end");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: golden_runner <zrl> <case folder> <work folder>\n");
        return 2;
    }
    const std::string zrl = fs::absolute(argv[1]).string();
    const fs::path case_dir = fs::absolute(argv[2]);
    const fs::path work = fs::absolute(argv[3]);
    const char* update_env = std::getenv("GOLDEN_UPDATE");
    const bool update = update_env != nullptr && std::string_view(update_env) == "1";

    const auto cmd = read_optional(case_dir / "cmd");
    if (!cmd) {
        std::fprintf(stderr, "%s has no cmd file\n", case_dir.c_str());
        return 2;
    }
    const std::vector<std::string> args = split_lines(*cmd);
    std::vector<std::string> env;
    if (const auto env_text = read_optional(case_dir / "env")) {
        for (std::string& line : split_lines(*env_text)) {
            // Blank lines are dropped here, unlike in cmd, where they are empty arguments.
            if (!line.empty()) env.push_back(std::move(line));
        }
    }

    // Whatever the work folder held is deleted, so the argument must name a folder that can be
    // lost.
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(case_dir)) {
        const std::string name = entry.path().filename().string();
        // Reserved names count at the top level only; an input such as sub/cmd is copied along
        // with its folder.
        if (is_reserved(name)) continue;
        fs::copy(entry.path(), work / name, fs::copy_options::recursive);
    }
    // Must come after the copying and before the run, or the inputs themselves would count as
    // produced.
    const auto inputs = snapshot(work);

    const RunResult got = run_zrl(zrl, args, env, work);

    std::map<std::string, std::string> produced;
    std::vector<std::string> removed;
    const auto after = snapshot(work);
    for (const auto& [name, content] : after) {
        const auto it = inputs.find(name);
        // Content decides, not the time of writing: an input rewritten with the same bytes is not
        // produced.
        if (it == inputs.end() || it->second != content) produced[name] = content;
    }
    for (const auto& [name, content] : inputs) {
        if (!after.contains(name)) removed.push_back(name);
    }
    std::map<std::string, std::string> expected_files;
    if (fs::is_directory(case_dir / "expected")) expected_files = snapshot(case_dir / "expected");

    if (update) {
        for (const auto& [name, content] : std::initializer_list<std::pair<const char*, const std::string*>>{
                 {"stdout", &got.out}, {"stderr", &got.err}}) {
            if (content->empty()) {
                // A missing file means empty output, so an old one has to go; remove does not mind
                // if there is none.
                fs::remove(case_dir / name);
            } else {
                write_or_die(case_dir / name, *content);
            }
        }
        write_or_die(case_dir / "exit", got.exit + "\n");
        // Cleared first, so files that zrl no longer writes do not stay expected.
        fs::remove_all(case_dir / "expected");
        for (const auto& [name, content] : produced) write_or_die(case_dir / "expected" / name, content);
        std::printf("updated %s\n", case_dir.c_str());
        return 0;
    }

    // A mismatch only clears ok, so one run reports the later differences too.
    bool ok = true;
    const auto exit_text = read_optional(case_dir / "exit");
    // The placeholder equals no result of run_zrl, so a case without an exit file fails. Trailing
    // LFs and spaces are trimmed before the comparison.
    std::string want_exit = exit_text.value_or("(missing exit file)");
    while (!want_exit.empty() && (want_exit.back() == '\n' || want_exit.back() == ' ')) want_exit.pop_back();
    if (want_exit != got.exit) {
        std::printf("exit code: expected %s, actual %s\n", want_exit.c_str(), got.exit.c_str());
        ok = false;
    }
    const std::string want_out = read_optional(case_dir / "stdout").value_or("");
    const std::string want_err = read_optional(case_dir / "stderr").value_or("");
    if (want_out != got.out) {
        print_diff("stdout", want_out, got.out);
        ok = false;
    }
    if (want_err != got.err) {
        print_diff("stderr", want_err, got.err);
        ok = false;
    }
    for (const auto& [name, content] : expected_files) {
        const auto it = produced.find(name);
        if (it == produced.end()) {
            std::printf("file %s: expected to be written, but was not\n", name.c_str());
            ok = false;
        } else if (it->second != content) {
            print_diff(name, content, it->second);
            ok = false;
        }
    }
    // The loop above starts from the expected files and cannot see extra ones; this one finds
    // them.
    for (const auto& [name, content] : produced) {
        if (!expected_files.contains(name)) {
            std::printf("file %s: written, but not expected (%zu bytes)\n", name.c_str(), content.size());
            ok = false;
        }
    }
    // expected/ has no way to state a removal, so losing an input fails the comparison.
    for (const std::string& name : removed) {
        std::printf("file %s: input was removed\n", name.c_str());
        ok = false;
    }
    if (!ok) {
        std::printf("case %s failed; work folder %s\n(GOLDEN_UPDATE=1 rewrites the expected files)\n",
                    case_dir.c_str(), work.c_str());
    }
    return ok ? 0 : 1;
}
