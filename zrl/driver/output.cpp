#include "zrl/driver/output.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace zrl::driver {

void set_binary_streams() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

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
