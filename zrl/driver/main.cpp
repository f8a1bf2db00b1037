#include <string>
#include <vector>

#include "zrl/driver/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return zrl::driver::cli_main(args);
}
