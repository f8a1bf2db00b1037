// The static command table of zrl and the help lines of the options it allows.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "zrl/driver/command_options.h"

namespace zrl::driver {

struct CommandSpec {
    std::string_view name;         // matched exactly and case-sensitively
    std::string_view description;  // one line in the usage text and the command's help
    std::string_view synopsis;     // the positional arguments as shown in usage texts
    bool takes_profile;
    bool takes_output;
    bool takes_json;
    bool takes_check;
    // Calls the command's body with the parts of the options its row allows.
    int (*body)(const CommandOptions& options);
};

// The six rows in the order of the usage text.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

struct OptionSpec {
    std::string_view name;
    bool CommandSpec::*accepted;  // the row flag that allows the option; null for --help
    std::string_view help_lines;  // one or more lines, LF-separated, no final LF
};

// Accepted options in the order their help lines are printed; --help comes last.
std::span<const OptionSpec> option_table();

}  // namespace zrl::driver
