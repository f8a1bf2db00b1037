// The entry of zrl: global options, the command table, option parsing and dispatch.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "zrl/driver/command_options.h"
#include "zrl/driver/command_table.h"

namespace zrl::driver {

// Runs one command line (the arguments after the program name) and returns the exit code.
int cli_main(std::span<const std::string> args);

// The usage text with the command list in place, ending with LF.
std::string usage_text();
// One line per row (two spaces, name and synopsis padded to 23, two spaces, description),
// joined by LF without a final one.
std::string format_command_list(std::span<const CommandSpec> rows);
// The help of one command, ending with LF.
std::string command_help_text(const CommandSpec& row);

// Parses the arguments after the command word against what the row allows; the error is
// the message printed on standard error (without LF).
std::expected<CommandOptions, std::string> parse_command_options(const CommandSpec& row,
                                                                 std::span<const std::string> args);

}  // namespace zrl::driver
