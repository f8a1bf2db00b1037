// The commands the shell answers from its start on; the full command dispatcher takes over
// this table.
#pragma once

#include "shell/platform/command_bridge.h"

namespace shell::app {

class Shell;

void handle_startup_command(Shell& shell, platform::CommandRequest request, platform::CommandResponder responder);

}  // namespace shell::app
