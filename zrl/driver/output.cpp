#include "zrl/driver/output.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>

#include <unistd.h>
#endif

namespace zrl::driver {

void set_binary_streams() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

// From this size on a text goes straight to the descriptor: stdio would copy it into its
// buffer piece by piece first. Smaller texts keep stdio's buffering.
constexpr std::size_t direct_from = std::size_t{64} << 10;

void write_stdout(std::string_view text) {
#ifndef _WIN32
    if (text.size() >= direct_from) {
        // What stdio holds comes first. A failed write ends the text, as it ends fwrite.
        std::fflush(stdout);
        while (!text.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void write_stderr(std::string_view text) {
    // Keep the relative order of the two streams when both go to one terminal or file.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

int command_not_available(std::string_view name) {
    write_stderr("zrl: the " + std::string(name) + " command is not available in this build\n");
    return 3;
}

}  // namespace zrl::driver
