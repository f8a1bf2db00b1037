// Stand-in for PHREEQC: `phreeqc-standin INPUT OUTPUT DATABASE`. Reads directives from INPUT,
// one a line, and acts on them in order:
//   record PATH          write the arguments (one a line) and then "cwd=" with the current
//                        folder and "mode=" with its permission bits in octal, to PATH
//   file NAME            write the following lines, up to a line "end", to NAME (relative
//                        names land in the current folder)
//   out TEXT             append TEXT and a line feed to OUTPUT
//   stderr TEXT          write TEXT and a line feed to standard error
//   stderr-bytes N       write N bytes ('x', a line feed every 100) to standard error
//   stdout-bytes N       the same on standard output
//   sleep SECONDS        sleep
//   grandchild PATH      start a process that sleeps 60 s and write its id to PATH
//   pid PATH             write its own process id to PATH
//   remove PATH          remove a file
//   exit CODE            exit with CODE at once
//   signal N             end by signal N
// A line may also carry its directive behind "# standin " (a PHREEQC comment), so an input
// file can stay valid PHREEQC input. Anything else is ignored. Without directives nothing is
// written and the exit code is 0.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

void write_bytes(int fd, long count) {
    std::string chunk;
    for (int i = 0; i < 100; ++i) chunk += i == 99 ? '\n' : 'x';
    while (count > 0) {
        long n = count < 100 ? count : 100;
        const char* p = chunk.data();
        long left = n;
        while (left > 0) {
            ssize_t w = ::write(fd, p, static_cast<size_t>(left));
            if (w < 0) {
                if (errno == EINTR) continue;
                std::exit(70);
            }
            p += w;
            left -= w;
        }
        count -= n;
    }
}

void sleep_seconds(double seconds) {
    long ms = static_cast<long>(seconds * 1000.0);
    while (ms > 0) {
        ::usleep(10'000);
        ms -= 10;
    }
}

// The next line, without the "# standin " prefix that hides a directive from PHREEQC.
bool next_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    constexpr std::string_view kPrefix = "# standin ";
    if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    std::ifstream in(argv[1]);
    if (!in) return 66;
    std::string line;
    while (next_line(in, line)) {
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "record") {
            std::ofstream rec(rest);
            for (int i = 0; i < argc; ++i) rec << argv[i] << '\n';
            char cwd[4096];
            rec << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << '\n';
            struct stat st {};
            ::stat(".", &st);
            char mode[16];
            std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
            rec << "mode=" << mode << '\n';
        } else if (word == "file") {
            std::ofstream f(rest, std::ios::binary);
            std::string body;
            while (next_line(in, body) && body != "end") f << body << '\n';
        } else if (word == "out") {
            if (argc < 3) return 64;
            std::ofstream(argv[2], std::ios::app) << rest << '\n';
        } else if (word == "stderr") {
            std::cerr << rest << '\n' << std::flush;
        } else if (word == "stderr-bytes") {
            write_bytes(2, std::atol(rest.c_str()));
        } else if (word == "stdout-bytes") {
            write_bytes(1, std::atol(rest.c_str()));
        } else if (word == "sleep") {
            sleep_seconds(std::atof(rest.c_str()));
        } else if (word == "grandchild") {
            pid_t pid = ::fork();
            if (pid == 0) {
                sleep_seconds(60);
                ::_exit(0);
            }
            std::ofstream(rest) << pid << '\n';
        } else if (word == "pid") {
            std::ofstream(rest) << ::getpid() << '\n';
        } else if (word == "remove") {
            ::unlink(rest.c_str());
        } else if (word == "exit") {
            return std::atoi(rest.c_str());
        } else if (word == "signal") {
            std::signal(std::atoi(rest.c_str()), SIG_DFL);
            ::raise(std::atoi(rest.c_str()));
        }
    }
    return 0;
}
