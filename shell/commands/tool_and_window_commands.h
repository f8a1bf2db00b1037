// Table bodies of the language-tool, panel, monitor and zoom commands: each reads its typed
// arguments and calls the command's own function.
#pragma once

#include <memory>

#include "shell/commands/arguments.h"
#include "shell/commands/command_context.h"
#include "shell/commands/zrl_locator.h"
#include "shell/commands/zrl_runner.h"

namespace shell::commands {

// What the language-tool commands keep for the life of the process.
struct ZrlState {
    PinnedPaths pinned;
    RunningRuns runs;
    WorkFolderOwner owner;
};

Answer zrl_info_command(CommandContext& ctx, const Arguments& args);
Answer zrl_verifier_command(CommandContext& ctx, const Arguments& args);
Answer zrl_executer_command(CommandContext& ctx, const Arguments& args);
Answer zrl_interrompre_command(CommandContext& ctx, const Arguments& args);
Answer zrl_formater_command(CommandContext& ctx, const Arguments& args);
Answer zrl_expliquer_command(CommandContext& ctx, const Arguments& args);
Answer zrl_epingler_command(CommandContext& ctx, const Arguments& args);
Answer zrl_bases_command(CommandContext& ctx, const Arguments& args);

Answer fenetre_panneau_ouvrir_command(CommandContext& ctx, const Arguments& args);
Answer fenetre_panneau_fermer_command(CommandContext& ctx, const Arguments& args);
Answer fenetres_panneaux_lister_command(CommandContext& ctx, const Arguments& args);
Answer fenetre_panneau_deplacer_command(CommandContext& ctx, const Arguments& args);
Answer fenetre_panneau_geometrie_command(CommandContext& ctx, const Arguments& args);
Answer ecrans_lister_command(CommandContext& ctx, const Arguments& args);
Answer echelle_info_command(CommandContext& ctx, const Arguments& args);
Answer echelle_definir_command(CommandContext& ctx, const Arguments& args);

}  // namespace shell::commands
