// A stand-in for `zrl` that the language-tool tests start. "stub-*" commands show how it was
// started (arguments, folder, environment) or exercise the pipes and process trees; the zrl
// commands (build, run, check, fmt, explain, --version) act on directives in the source.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool has(const std::string& text, const char* directive) {
    return text.find(directive) != std::string::npos;
}

// Forks a grandchild in its own process group, writes "<pid> <grandchild pid>" to `pid_file`
// and sleeps until killed.
[[noreturn]] void sleep_as_tree(const std::string& pid_file) {
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
        ::setpgid(0, 0);
        for (;;) ::pause();
    }
    spit(pid_file + ".tmp", std::to_string(::getpid()) + " " + std::to_string(grandchild) + "\n");
    std::rename((pid_file + ".tmp").c_str(), pid_file.c_str());
    for (;;) ::pause();
}

// As a run that waits for its PHREEQC child: forks a child in its own group, makes a folder
// of its own in TMPDIR, writes "<pid> <child pid>" to TMPDIR/run.pids and sleeps until killed.
[[noreturn]] void sleep_with_child() {
    pid_t child = ::fork();
    if (child == 0)
        for (;;) ::pause();
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp ? tmp : "/tmp";
    ::mkdir((folder + "/zrl-phreeqc-" + std::to_string(::getpid())).c_str(), 0700);
    const std::string pid_file = folder + "/run.pids";
    spit(pid_file + ".tmp", std::to_string(::getpid()) + " " + std::to_string(child) + "\n");
    std::rename((pid_file + ".tmp").c_str(), pid_file.c_str());
    for (;;) ::pause();
}

int stub_command(int argc, char** argv) {
    const std::string cmd = argv[1];
    if (cmd == "stub-args") {
        for (int i = 2; i < argc; ++i) std::cout << '[' << argv[i] << "]\n";
        return 0;
    }
    if (cmd == "stub-cwd") {
        char buf[4096];
        std::cout << (::getcwd(buf, sizeof buf) ? buf : "?") << '\n';
        return 0;
    }
    if (cmd == "stub-env") {
        for (int i = 2; i < argc; ++i) {
            const char* v = std::getenv(argv[i]);
            std::cout << argv[i] << (v ? std::string("=") + v : std::string(" unset")) << '\n';
        }
        return 0;
    }
    if (cmd == "stub-exit") {
        std::cout << "out";
        std::cerr << "err";
        return std::atoi(argv[2]);
    }
    if (cmd == "stub-bad-utf8") {
        std::cout << "a\xff\xfe"
                     "b";
        std::cerr << "\xc3(";
        return 0;
    }
    if (cmd == "stub-flood") {
        // Both streams in turns, so that a reader that drains one only would block the other.
        const long total = std::atol(argv[2]);
        std::string out_chunk(4096, 'o');
        std::string err_chunk(4096, 'e');
        for (long done = 0; done < total; done += 4096) {
            std::size_t n = static_cast<std::size_t>(std::min<long>(4096, total - done));
            std::fwrite(out_chunk.data(), 1, n, stdout);
            std::fwrite(err_chunk.data(), 1, n, stderr);
        }
        return 0;
    }
    if (cmd == "stub-tree") sleep_as_tree(argv[2]);
    std::cerr << "unknown stub command " << cmd << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string cmd = argv[1];
    if (cmd.starts_with("stub-")) return stub_command(argc, argv);
    if (cmd == "--version") {
        std::cout << "zrl-stub 9.9.9\n";
        const char* code = std::getenv("ZRL_STUB_VERSION_EXIT");
        return code ? std::atoi(code) : 0;
    }
    if (cmd == "explain" && argc == 3) {
        if (std::string(argv[2]) == "ZR999") {
            std::cerr << "ZR999 is not a known diagnostic code\n";
            return 2;
        }
        std::cout << "explained " << argv[2] << '\n';
        return 0;
    }
    // The source or model path is the argument after the command and its profile.
    int at = 2;
    std::string profile;
    if (at + 1 < argc && std::string(argv[at]) == "--profile") {
        profile = argv[at + 1];
        at += 2;
    }
    if (at >= argc) return 2;
    const std::string input = argv[at];
    const std::string text = slurp(input);
    if (cmd == "build" && at + 2 < argc) {
        std::cout << "b-out " << profile << '\n';
        std::cerr << "b-err\n";
        if (has(text, "build-fail")) return 1;
        spit(argv[at + 2], text);
        return 0;
    }
    if (cmd == "run" && at + 2 < argc) {
        if (has(text, "run-tree")) sleep_as_tree("run.pids");
        if (has(text, "run-sleep")) sleep_with_child();
        std::cout << "r-out\n";
        std::cerr << "r-err\n";
        if (!has(text, "run-noresults")) spit(argv[at + 2], "{\"format_version\": \"stub\"}");
        return has(text, "run-exit1") ? 1 : 0;
    }
    if (cmd == "check") {
        std::cout << "checked " << profile << '\n';
        std::cerr << "check-err\n";
        return has(text, "check-errors") ? 1 : 0;
    }
    if (cmd == "fmt") {
        if (has(text, "fmt-fail")) {
            std::cerr << "  " << input << ": cannot format  \n";
            return 2;
        }
        std::string tidy = text;
        for (std::size_t p; (p = tidy.find("messy")) != std::string::npos;) tidy.replace(p, 5, "tidy");
        spit(input, tidy);
        std::cout << input << ": reformatted\n";
        return 0;
    }
    return 2;
}
