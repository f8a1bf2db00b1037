/*
 * Ties each command name to its argument declaration, its thread and its body, and looks rows up
 * by name. The dispatcher calls find_command first, reads the arguments the row declares, then
 * runs the body on the loop or on a worker. Rows and bodies form a contract: a body must ask
 * Arguments for keys and kinds its row declares, and a mismatch stops the program at run time, not
 * at compile time. The names also key the dispatcher's table of answers for throwing bodies, so a
 * rename here must be made there too, or that command falls back to a default failure text.
 */
#include "shell/commands/command_table.h"

#include "shell/commands/local_api_relay.h"
#include "shell/commands/settings_commands.h"
#include "shell/commands/tool_and_window_commands.h"

namespace shell::commands {
namespace {

using K = ArgKind;

}  // namespace

// clang-format off
const std::array<CommandRow, 44> COMMANDS{{
    {1,  "menu_conditions",            args(ArgSpec{"modules", K::text_list}, ArgSpec{"features", K::text_list}), Runs::loop, menu_conditions},
    {2,  "sync_panel_checks",          args(ArgSpec{"ouverts", K::text_list}),                                    Runs::loop, sync_panel_checks},
    {3,  "read_text_file",             args(ArgSpec{"path", K::text}),                                            Runs::loop, read_text_file},
    {4,  "write_text_file",            args(ArgSpec{"path", K::text}, ArgSpec{"content", K::text}),               Runs::loop, write_text_file},
    {5,  "set_app_language",           args(ArgSpec{"language", K::text}),                                        Runs::loop, set_app_language},
    {6,  "get_app_language",           args(),                                                                    Runs::loop, get_app_language},
    {7,  "relaunch_app",               args(),                                                                    Runs::loop, relaunch_app},
    {8,  "get_security_token",         args(),                                                                    Runs::loop, get_security_token},
    {9,  "get_pending_authorizations", args(),                                                                    Runs::loop, get_pending_authorizations},
    {10, "resolve_authorization",      args(ArgSpec{"clientId", K::text}, ArgSpec{"authorized", K::boolean},
                                            ArgSpec{"remember", K::boolean}),                                     Runs::loop, resolve_authorization},
    {11, "get_api_access_config",      args(),                                                                    Runs::loop, get_api_access_config},
    {12, "set_api_access_mode",        args(ArgSpec{"mode", K::text}),                                            Runs::loop, set_api_access_mode},
    {13, "revoke_api_client",          args(ArgSpec{"clientId", K::text}),                                        Runs::loop, revoke_api_client},
    {14, "is_dev_mode",                args(),                                                                    Runs::loop, is_dev_mode},
    {15, "list_known_editions",        args(),                                                                    Runs::loop, list_known_editions},
    {16, "switch_edition",             args(ArgSpec{"editionId", K::text}),                                       Runs::loop, switch_edition},
    {17, "current_edition_info",       args(),                                                                    Runs::loop, current_edition_info},
    {18, "zrl_info",                   args(),                                                                    Runs::task, zrl_info_command},
    {19, "zrl_verifier",               args(ArgSpec{"source", K::text}, ArgSpec{"profil", K::optional_text}),     Runs::task, zrl_verifier_command},
    {20, "zrl_executer",               args(ArgSpec{"jeton", K::u64}, ArgSpec{"source", K::text},
                                            ArgSpec{"profil", K::optional_text}, ArgSpec{"moteur", K::optional_text},
                                            ArgSpec{"conserver", K::optional_boolean}),                           Runs::task, zrl_executer_command},
    {21, "zrl_interrompre",            args(ArgSpec{"jeton", K::u64}),                                            Runs::task, zrl_interrompre_command},
    {22, "zrl_formater",               args(ArgSpec{"source", K::text}),                                          Runs::task, zrl_formater_command},
    {23, "zrl_expliquer",              args(ArgSpec{"code", K::text}),                                            Runs::task, zrl_expliquer_command},
    {24, "zrl_epingler",               args(ArgSpec{"chemin", K::optional_text}, ArgSpec{"racine", K::optional_text}), Runs::loop, zrl_epingler_command},
    {25, "zrl_bases",                  args(),                                                                    Runs::task, zrl_bases_command},
    {26, "phreeqc_chemin",             args(ArgSpec{"epingle", K::optional_text}),                                Runs::loop, phreeqc_chemin},
    {27, "app_version",                args(),                                                                    Runs::loop, app_version},
    {28, "get_minimize_to_tray",       args(),                                                                    Runs::loop, get_minimize_to_tray},
    {29, "set_minimize_to_tray",       args(ArgSpec{"enabled", K::boolean}),                                      Runs::loop, set_minimize_to_tray},
    {30, "get_close_behavior_asked",   args(),                                                                    Runs::loop, get_close_behavior_asked},
    {31, "set_close_behavior_asked",   args(ArgSpec{"asked", K::boolean}),                                        Runs::loop, set_close_behavior_asked},
    {32, "reset_close_behavior_asked", args(),                                                                    Runs::loop, reset_close_behavior_asked},
    {33, "get_close_behavior",         args(),                                                                    Runs::loop, get_close_behavior},
    {34, "set_close_behavior",         args(ArgSpec{"mode", K::text}),                                            Runs::loop, set_close_behavior},
    {35, "get_network_mode",           args(),                                                                    Runs::loop, get_network_mode},
    {36, "clear_local_cache",          args(),                                                                    Runs::loop, clear_local_cache},
    {37, "fenetre_panneau_ouvrir",     args(ArgSpec{"panneaux", K::text_list}, ArgSpec{"geometrie", K::optional_geometry}), Runs::task, fenetre_panneau_ouvrir_command},
    {38, "fenetre_panneau_fermer",     args(ArgSpec{"label", K::text}),                                           Runs::task, fenetre_panneau_fermer_command},
    {39, "fenetres_panneaux_lister",   args(),                                                                    Runs::loop, fenetres_panneaux_lister_command},
    {40, "fenetre_panneau_deplacer",   args(ArgSpec{"label", K::text}, ArgSpec{"x", K::i32}, ArgSpec{"y", K::i32}), Runs::task, fenetre_panneau_deplacer_command},
    {41, "fenetre_panneau_geometrie",  args(ArgSpec{"label", K::text}),                                           Runs::loop, fenetre_panneau_geometrie_command},
    {42, "ecrans_lister",              args(),                                                                    Runs::loop, ecrans_lister_command},
    {43, "echelle_info",               args(),                                                                    Runs::loop, echelle_info_command},
    {44, "echelle_definir",            args(ArgSpec{"facteur", K::optional_number}),                              Runs::task, echelle_definir_command},
}};
// clang-format on

const CommandRow* find_command(std::string_view name) {
    // Scans in table order and returns the first match, so if two rows shared a name the later one
    // would never run. string_view equality covers the length and every byte, so a NUL is an
    // ordinary character: the 16-byte name "app_version", NUL, "junk" does not match the 11-byte
    // "app_version". Keep the array size equal to the number of rows: a row removed while the size
    // stays 44 would leave a last row with an empty name and a null body, which an empty request
    // name would match.
    for (const CommandRow& row : COMMANDS)
        if (row.name == name) return &row;
    // No row matched. Dispatcher::handle tests for this null before it dereferences the row and
    // rejects the request as not found; a new caller needs the same test. A non-null result points
    // into COMMANDS, which has static storage, so it stays valid while the program runs and is not
    // the caller's to free.
    return nullptr;
}

// Builds a failure for a body to return. It takes the context alone, so it does not have the Body
// signature and cannot stand in a row itself; a body calls it and returns the result. The page
// receives a rejection, because the dispatcher passes an Answer's error text to reject. Nothing is
// thrown here, so the dispatcher's texts for throwing bodies play no part.
Answer not_yet_available(const CommandContext& ctx) {
    // The name is a string_view, which cannot be added to a string literal, so it is first copied
    // into a std::string. The copy also frees the answer from the context's lifetime. For the
    // command "zrl_bases" the error reads "la commande zrl_bases n'est pas encore disponible".
    return std::unexpected("la commande " + std::string(ctx.command) + " n'est pas encore disponible");
}

}  // namespace shell::commands
