/*
 * Turns each command's typed arguments into a call to the function that does the work, and hands
 * that function's answer back unchanged. Most language-tool bodies first build a fresh ZrlContext
 * through zrl_context; interrupting and pinning need only the process-wide ZrlState, so they go to
 * it directly. The panel, monitor and zoom bodies work on the shell's platform and keep no state
 * here.
 */
#include "shell/commands/tool_and_window_commands.h"

#include "shell/app/shell.h"
#include "shell/commands/panels.h"
#include "shell/commands/scale.h"
#include "shell/commands/zrl_commands.h"

namespace shell::commands {
namespace {

// One invocation's view of the language tool: the shell's platform services, the state kept
// for the process, and the backend as it is now (the token exists once the shell is set up).
ZrlContext zrl_context(CommandContext& ctx) {
    app::Shell& shell = ctx.shell;
    platform::Platform& p = shell.platform();
    // The services must already hold a ZrlState: the pointer is followed without a test. The
    // context keeps references into it, so pins and runs are shared between invocations.
    ZrlState& state = *ctx.services.zrl_state;
    // The values are positional and must follow the order in which ZrlContext declares its fields.
    ZrlContext z{p.environment,
                 p.folders,
                 p.store,
                 state.pinned,
                 state.runs,
                 [&shell](std::string_view id) { return shell.editions().module_allowed(id); },
                 shell.settings().data_dir(),
                 BackendEndpoint{}};
    // Only the address and the token are replaced; the timeout of 600 seconds and the limit on the
    // answer's size keep their defaults.
    z.backend.host = ctx.services.backend_host;
    z.backend.port = ctx.services.backend_port;
    z.backend.token = shell.security_token();
    z.owner = &state.owner;
    return z;
}

}  // namespace

Answer zrl_info_command(CommandContext& ctx, const Arguments&) {
    ZrlContext z = zrl_context(ctx);
    return zrl_info(z);
}

Answer zrl_verifier_command(CommandContext& ctx, const Arguments& args) {
    ZrlContext z = zrl_context(ctx);
    return zrl_verifier(z, args.text("source"), args.optional_text("profil"));
}

// Options that were not given stay empty here; zrl_executer picks the defaults, such as the vesk
// engine and no kept files.
Answer zrl_executer_command(CommandContext& ctx, const Arguments& args) {
    ZrlContext z = zrl_context(ctx);
    return zrl_executer(z, args.u64("jeton"), args.text("source"), args.optional_text("profil"),
                        args.optional_text("moteur"), args.optional_boolean("conserver"));
}

// Uses the same RunningRuns that a run's context refers to, which is how one invocation can reach
// a run begun by another with the same jeton.
Answer zrl_interrompre_command(CommandContext& ctx, const Arguments& args) {
    return zrl_interrompre(ctx.services.zrl_state->runs, args.u64("jeton"));
}

Answer zrl_formater_command(CommandContext& ctx, const Arguments& args) {
    ZrlContext z = zrl_context(ctx);
    return zrl_formater(z, args.text("source"));
}

Answer zrl_expliquer_command(CommandContext& ctx, const Arguments& args) {
    ZrlContext z = zrl_context(ctx);
    return zrl_expliquer(z, args.text("code"));
}

// A changed pin is seen by the next search for the tool, because contexts refer to this object.
Answer zrl_epingler_command(CommandContext& ctx, const Arguments& args) {
    return zrl_epingler(ctx.services.zrl_state->pinned, args.optional_text("chemin"),
                        args.optional_text("racine"));
}

Answer zrl_bases_command(CommandContext& ctx, const Arguments&) {
    ZrlContext z = zrl_context(ctx);
    return zrl_bases(z);
}

Answer fenetre_panneau_ouvrir_command(CommandContext& ctx, const Arguments& args) {
    return fenetre_panneau_ouvrir(ctx.shell.platform().windows, args.text_list("panneaux"),
                                  args.optional_geometry("geometrie"));
}

Answer fenetre_panneau_fermer_command(CommandContext& ctx, const Arguments& args) {
    return fenetre_panneau_fermer(ctx.shell.platform().windows, args.text("label"));
}

Answer fenetres_panneaux_lister_command(CommandContext& ctx, const Arguments&) {
    return fenetres_panneaux_lister(ctx.shell.platform().windows);
}

Answer fenetre_panneau_deplacer_command(CommandContext& ctx, const Arguments& args) {
    return fenetre_panneau_deplacer(ctx.shell.platform().windows, args.text("label"), args.i32("x"),
                                    args.i32("y"));
}

Answer fenetre_panneau_geometrie_command(CommandContext& ctx, const Arguments& args) {
    return fenetre_panneau_geometrie(ctx.shell.platform().windows, args.text("label"));
}

Answer ecrans_lister_command(CommandContext& ctx, const Arguments&) {
    return ecrans_lister(ctx.shell.platform().windows);
}

// The label comes from the invocation's context, not from an argument, as it does in
// echelle_definir_command.
Answer echelle_info_command(CommandContext& ctx, const Arguments&) {
    return echelle_info(ctx.shell.platform(), ctx.window_label);
}

Answer echelle_definir_command(CommandContext& ctx, const Arguments& args) {
    return echelle_definir(ctx.shell.platform(), ctx.window_label, args.optional_number("facteur"));
}

}  // namespace shell::commands
