// Commands relayed to the backend's local API, with the shell's security token.
#pragma once

#include <string>
#include <string_view>

#include "shell/commands/arguments.h"
#include "shell/commands/command_context.h"

namespace shell::commands {

Answer get_pending_authorizations(CommandContext& ctx, const Arguments& args);
Answer resolve_authorization(CommandContext& ctx, const Arguments& args);
Answer get_api_access_config(CommandContext& ctx, const Arguments& args);
Answer set_api_access_mode(CommandContext& ctx, const Arguments& args);
Answer revoke_api_client(CommandContext& ctx, const Arguments& args);

// The text as one path segment: every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper case).
std::string encode_path_segment(std::string_view text);

}  // namespace shell::commands
