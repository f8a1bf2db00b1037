// The commands answered by the shell itself: text files, language, relaunch, token, editions,
// window behaviour, network mode, local cache, PHREEQC location, version, menu state.
#pragma once

#include <array>
#include <string_view>

#include "shell/commands/arguments.h"
#include "shell/commands/command_context.h"

namespace shell::commands {

Answer menu_conditions(CommandContext& ctx, const Arguments& args);
Answer sync_panel_checks(CommandContext& ctx, const Arguments& args);
Answer read_text_file(CommandContext& ctx, const Arguments& args);
Answer write_text_file(CommandContext& ctx, const Arguments& args);
Answer set_app_language(CommandContext& ctx, const Arguments& args);
Answer get_app_language(CommandContext& ctx, const Arguments& args);
Answer relaunch_app(CommandContext& ctx, const Arguments& args);
Answer get_security_token(CommandContext& ctx, const Arguments& args);
Answer is_dev_mode(CommandContext& ctx, const Arguments& args);
Answer list_known_editions(CommandContext& ctx, const Arguments& args);
Answer switch_edition(CommandContext& ctx, const Arguments& args);
Answer current_edition_info(CommandContext& ctx, const Arguments& args);
Answer phreeqc_chemin(CommandContext& ctx, const Arguments& args);
Answer app_version(CommandContext& ctx, const Arguments& args);
Answer get_minimize_to_tray(CommandContext& ctx, const Arguments& args);
Answer set_minimize_to_tray(CommandContext& ctx, const Arguments& args);
Answer get_close_behavior_asked(CommandContext& ctx, const Arguments& args);
Answer set_close_behavior_asked(CommandContext& ctx, const Arguments& args);
Answer reset_close_behavior_asked(CommandContext& ctx, const Arguments& args);
Answer get_close_behavior(CommandContext& ctx, const Arguments& args);
Answer set_close_behavior(CommandContext& ctx, const Arguments& args);
Answer get_network_mode(CommandContext& ctx, const Arguments& args);
Answer clear_local_cache(CommandContext& ctx, const Arguments& args);

// The six panel items of the view menu whose titles carry a check mark.
inline constexpr std::array<std::string_view, 6> PANEL_MENU_ITEMS{
    "view_panel_files", "view_panel_journal",  "view_panel_history",
    "view_panel_db",    "view_panel_problems", "view_panel_inspector"};

}  // namespace shell::commands
