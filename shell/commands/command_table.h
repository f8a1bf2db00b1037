// The one table of the commands that pages invoke.
#pragma once

#include <array>
#include <string_view>

#include "shell/commands/arguments.h"
#include "shell/commands/command_context.h"

namespace shell::commands {

// loop: answered on the event-loop thread before the handler returns; task: run on a worker
// thread, which answers.
enum class Runs { loop, task };

using Body = Answer (*)(CommandContext& ctx, const Arguments& args);

struct CommandRow {
    int number;
    std::string_view name;
    ArgList args;
    Runs runs;
    Body body;
};

// In matching order.
extern const std::array<CommandRow, 44> COMMANDS;

// The row named exactly `name` (byte for byte), or none.
const CommandRow* find_command(std::string_view name);

}  // namespace shell::commands
