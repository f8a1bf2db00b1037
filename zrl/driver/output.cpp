#include "zrl/driver/output.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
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

void write_stdout(std::string_view text) noexcept {
    write_stdout(std::span<const std::string_view>(&text, 1));
}

void write_stdout(std::span<const std::string_view> pieces) noexcept {
#ifndef _WIN32
    std::size_t total = 0;
    for (std::string_view p : pieces) total += p.size();
    if (total >= direct_from) {
        // What stdio holds comes first. A failed write ends the text, as it ends fwrite.
        std::fflush(stdout);
        std::size_t next = 0;  // the first piece not yet written whole
        std::size_t done = 0;  // the bytes of it already written
        while (next < pieces.size()) {
            constexpr int batch_size = 64;
            iovec batch[batch_size];
            int count = 0;
            for (std::size_t i = next; i < pieces.size() && count < batch_size; ++i) {
                const std::string_view rest = pieces[i].substr(i == next ? done : 0);
                if (!rest.empty()) batch[count++] = {const_cast<char*>(rest.data()), rest.size()};
            }
            if (count == 0) return;  // only empty pieces left
            const ssize_t n = ::writev(STDOUT_FILENO, batch, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            auto written = static_cast<std::size_t>(n);
            while (next < pieces.size() && written >= pieces[next].size() - done) {
                written -= pieces[next].size() - done;
                ++next;
                done = 0;
            }
            done += written;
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
