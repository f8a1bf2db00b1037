#include "zrl/driver/cli.h"

#include <cstdio>

namespace zrl::driver {

int cli_main(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "-V" || args[0] == "--version")) {
        std::fputs("zrl 0.1.0\n", stdout);
        return 0;
    }
    std::fputs("zrl: not built yet\n", stderr);
    return 3;
}

}  // namespace zrl::driver
