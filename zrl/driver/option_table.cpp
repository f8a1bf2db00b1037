/*
 * Holds the options as constant rows and hands them out as a span. A row joins the option's
 * spelling, a pointer to the CommandSpec member tied to it, and its help text.
 */
#include <array>

#include "zrl/driver/command_table.h"

namespace zrl::driver {
namespace {

// --help has a null member pointer, so code reading a row must test for null before applying it to
// a CommandSpec.
constexpr std::array<OptionSpec, 5> kOptions = {{
    {"--profile", &CommandSpec::takes_profile,
     "  --profile <name>   core, identification or extended. Default core\n"
     "                     Core is always accepted whatever else is declared"},
    {"-o", &CommandSpec::takes_output, "  -o <path>          write here instead of beside the input"},
    {"--json", &CommandSpec::takes_json, "  --json             machine-readable output"},
    {"--check", &CommandSpec::takes_check, "  --check            report a difference instead of rewriting"},
    {"--help", nullptr, "  --help             print this text and exit"},
}};

}  // namespace

std::span<const OptionSpec> option_table() {
    return kOptions;
}

}  // namespace zrl::driver
