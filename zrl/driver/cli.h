// The entry of zrl: global options, the command table, option parsing and dispatch.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace zrl::driver {

// Runs one command line (arguments after the program name) and returns the exit code.
int cli_main(const std::vector<std::string>& args);

}  // namespace zrl::driver
