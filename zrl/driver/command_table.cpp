/*
 * Holds the commands as constant data and looks them up by name. Each row joins the texts shown to
 * the user, the options allowed and a small function that passes the matching options on to the
 * command's body.
 */
#include "zrl/driver/command_table.h"

#include <array>

#include "zrl/driver/commands.h"

namespace zrl::driver {
namespace {

// The four flags stand for profile, output, json and check, in that order. The array size has to
// match the rows: a spare element would have an empty name and a null body, and find_command("")
// would return it.
constexpr std::array<CommandSpec, 6> kCommands = {{
    {"check", "report diagnostics", "<file>...", true, false, false, false,
     [](const CommandOptions& o) { return cmd_check(o.files, o.profile); }},
    {"parse", "print the syntax tree", "<file>", true, false, true, false,
     [](const CommandOptions& o) { return cmd_parse(o.files, o.json, o.profile); }},
    {"build", "lower to the intermediate representation", "<file>", true, true, false, false,
     [](const CommandOptions& o) { return cmd_build(o.files, o.output, o.profile); }},
    {"run", "execute a lowered model", "<model> [<results>]", false, true, false, false,
     [](const CommandOptions& o) { return cmd_run(o.files, o.output); }},
    {"fmt", "rewrite in canonical form, or verify", "<file>...", false, false, false, true,
     [](const CommandOptions& o) { return cmd_fmt(o.files, o.check); }},
    {"explain", "describe a diagnostic code", "<code>", false, false, false, false,
     [](const CommandOptions& o) { return cmd_explain(o.files); }},
}};

}  // namespace

std::span<const CommandSpec> command_table() {
    return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& row : kCommands) {
        // Points into static data, so it stays valid for the whole run.
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace zrl::driver
