#include "zrl/driver/output.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <sys/uio.h>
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

void write_stdout(std::string_view text) { write_stdout(std::span<const std::string_view>(&text, 1)); }

void write_stdout(std::span<const std::string_view> pieces) {
#ifndef _WIN32
    std::size_t total = 0;
    for (std::string_view p : pieces) total += p.size();
    if (total >= direct_from) {
        // What stdio holds comes first. A failed write ends the text, as it ends fwrite.
        std::fflush(stdout);
        std::vector<iovec> rest;
        rest.reserve(pieces.size());
        for (std::string_view p : pieces) {
            if (!p.empty()) rest.push_back({const_cast<char*>(p.data()), p.size()});
        }
        std::size_t next = 0;  // the first piece not yet written whole
        while (next < rest.size()) {
            const int count = static_cast<int>(std::min<std::size_t>(rest.size() - next, IOV_MAX));
            const ssize_t n = ::writev(STDOUT_FILENO, rest.data() + next, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            auto written = static_cast<std::size_t>(n);
            while (next < rest.size() && written >= rest[next].iov_len) written -= rest[next++].iov_len;
            if (written != 0) {
                rest[next].iov_base = static_cast<char*>(rest[next].iov_base) + written;
                rest[next].iov_len -= written;
            }
        }
        return;
    }
#endif
    for (std::string_view p : pieces) std::fwrite(p.data(), 1, p.size(), stdout);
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
