/*
 * Sets the streams to binary before cli_main, which gets the arguments without argv[0].
 */
#include <string>
#include <vector>

#include "zrl/driver/cli.h"
#include "zrl/driver/output.h"

int main(int argc, char** argv) {
    zrl::driver::set_binary_streams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return zrl::driver::cli_main(args);
}
