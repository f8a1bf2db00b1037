/*
 * Turns each command's context and arguments into a JSON value or an error text. Several setters
 * load a stored record, change their own fields and save it whole, so the other fields survive.
 * Commands that need hooks from the context's services check them before acting and otherwise
 * answer that they are not yet available. The file commands report failures as text, and clearing
 * the cache first makes sure that the path is a real folder.
 */
#include "shell/commands/settings_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/temp_folder.h"
#include "base/utf8.h"
#include "shell/app/shell.h"
#include "shell/app/window_config.h"
#include "shell/commands/zrl_text.h"

namespace shell::commands {
namespace {

namespace fs = std::filesystem;
using app::Json;

platform::Console& console(CommandContext& ctx) {
    return ctx.shell.platform().console;
}

// Turns the status of a save into an answer: the error text on failure, else `value`, which is
// null for setters with nothing to report.
Answer saved(const platform::Status& s, Json value = nullptr) {
    if (!s) return std::unexpected(s.error());
    return value;
}

// An empty text counts as blank too, since the search then finds nothing.
bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

Answer menu_conditions(CommandContext& ctx, const Arguments& args) {
    Json modules = Json::object();
    // A repeated id overwrites its own key, so asking for zrl, autre, zrl gives two entries.
    for (const std::string& id : args.text_list("modules"))
        modules[id] = ctx.shell.editions().module_allowed(id);
    Json features = Json::object();
    // Every feature asked about is answered true; unlike the modules, they are not checked against
    // the edition.
    for (const std::string& id : args.text_list("features")) features[id] = true;
    Json out = Json::object();
    out["modules"] = std::move(modules);
    out["features"] = std::move(features);
    return out;
}

Answer sync_panel_checks(CommandContext& ctx, const Arguments& args) {
    if (!ctx.services.menu_label) return not_yet_available(ctx);
    const std::string language = ctx.shell.settings().app_language();
    const std::vector<std::string>& open = args.text_list("ouverts");
    auto window = ctx.shell.platform().windows.find_window(ctx.window_label);
    // Walks the fixed items, not `ouverts`: a panel missing from that list loses its mark, and an
    // unknown id in it has no effect.
    for (std::string_view id : PANEL_MENU_ITEMS) {
        const std::string label = ctx.services.menu_label(language, id);
        const bool checked = std::find(open.begin(), open.end(), id) != open.end();
        // An item the window's menu lacks, or a title it refuses, is passed over.
        if (window) (void)window->set_menu_item_title(id, (checked ? "✓  " : "    ") + label);
    }
    return nullptr;
}

Answer read_text_file(CommandContext& ctx, const Arguments& args) {
    const std::string& path = args.text("path");
    console(ctx).out("[Command] read_text_file: " + path);
    auto text = base::read_regular_file(path);
    // Replaces the text just read with an error, so that a failed read and a bad encoding share
    // the report below.
    if (text && !base::is_valid_utf8(*text))
        text = std::unexpected(std::string("stream did not contain valid UTF-8"));
    if (!text) {
        console(ctx).out("  ❌ Error reading file: " + text.error());
        return std::unexpected("Failed to read file: " + text.error());
    }
    // Counts bytes, not characters, and must come before the text is moved into the answer.
    console(ctx).out("  ✅ File read: " + std::to_string(text->size()) + " bytes");
    return Json(std::move(*text));
}

Answer write_text_file(CommandContext& ctx, const Arguments& args) {
    const std::string& path = args.text("path");
    const std::string& content = args.text("content");
    console(ctx).out("[Command] write_text_file: " + path + " (" + std::to_string(content.size()) +
                     " bytes)");
    // Where truncating the file would fail, it is not replaced either.
    if (auto w = base::replace_file_keeping_links(path, content,
                                                  {.refuse_read_only = true, .refuse_unwritable = true});
        !w) {
        console(ctx).out("  ❌ Error writing file: " + w.error());
        return std::unexpected("Failed to write file: " + w.error());
    }
    console(ctx).out("  ✅ File written successfully");
    return nullptr;
}

Answer set_app_language(CommandContext& ctx, const Arguments& args) {
    const std::string& language = args.text("language");
    console(ctx).out("[Command] set_app_language: " + language);
    app::Settings settings = ctx.shell.settings();
    // The whole configuration is loaded and written back, so that fields such as `network_mode`
    // keep their stored value.
    app::AppConfig config = settings.load_config();
    config.language = language;
    return saved(settings.save_config(config), language);
}

Answer get_app_language(CommandContext& ctx, const Arguments&) {
    return ctx.shell.settings().app_language();
}

Answer relaunch_app(CommandContext& ctx, const Arguments&) {
    console(ctx).out("[Command] relaunch_app");
    const CommandServices& s = ctx.services;
    // All three hooks are checked before the first is called: with only the last one absent, the
    // backend would be stopped and nothing would start again.
    if (!s.set_quitting || !s.stop_backend || !s.relancer_application) return not_yet_available(ctx);
    (void)s.set_quitting();
    // Has to precede the restart, because a restart that succeeds does not come back here.
    s.stop_backend();
    s.relancer_application();
    // Only reached when the restart could not end this process.
    return std::unexpected(std::string("relaunch_app : la relance de l'application a échoué"));
}

Answer get_security_token(CommandContext& ctx, const Arguments&) {
    return ctx.shell.security_token();
}

Answer is_dev_mode(CommandContext&, const Arguments&) {
    return false;
}

Answer list_known_editions(CommandContext& ctx, const Arguments&) {
    Json out = Json::array();
    // The running edition's id is passed in so that its entry can be marked as current.
    for (const app::EditionInfo& e : app::list_known_editions(ctx.shell.editions().edition_id()))
        out.push_back(app::serialize_edition_info(e));
    return out;
}

Answer switch_edition(CommandContext&, const Arguments& args) {
    (void)args.text("editionId");
    return std::unexpected(std::string("switch_edition non disponible en mode release"));
}

Answer current_edition_info(CommandContext& ctx, const Arguments&) {
    return app::serialize_edition_info(
        app::current_edition_info(ctx.shell.editions().ensure_edition_manifest()));
}

Answer phreeqc_chemin(CommandContext& ctx, const Arguments& args) {
    platform::Environment& env = ctx.shell.platform().environment;
    // The order is the priority: the pinned path, then PHREEQC_EXE, then two places under each
    // program folder. The first regular file wins, so a pinned path that names a folder falls
    // through to the next candidate.
    std::vector<fs::path> candidates;
    if (auto pinned = args.optional_text("epingle"); pinned && !blank(*pinned))
        candidates.emplace_back(*pinned);
    if (auto exe = env.get("PHREEQC_EXE"); exe && !blank(*exe)) candidates.emplace_back(*exe);
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) {
        if (auto root = env.get(name)) {
            candidates.push_back(fs::path(*root) / "USGS" / "phreeqc.exe");
            candidates.push_back(fs::path(*root) / "phreeqc" / "bin" / "phreeqc.exe");
        }
    }
    for (const fs::path& p : candidates) {
        std::error_code ec;
        // A NUL byte would end the path early in the system call, so a different file would be
        // tested from the one returned. With `ec`, a path that cannot be examined counts as no
        // file instead of throwing.
        if (!holds_nul_byte(p) && fs::is_regular_file(p, ec)) return base::to_utf8_lossy(p.string());
    }
    // Finding nothing is a valid answer, null, and not an error.
    return nullptr;
}

Answer app_version(CommandContext&, const Arguments&) {
    return std::string(app::app_version);
}

Answer get_minimize_to_tray(CommandContext& ctx, const Arguments&) {
    return ctx.shell.settings().load_ui_state().minimize_on_close;
}

Answer set_minimize_to_tray(CommandContext& ctx, const Arguments& args) {
    app::Settings settings = ctx.shell.settings();
    app::UiState state = settings.load_ui_state();
    // `close_behavior` is left as stored here, whereas set_close_behavior writes both fields.
    state.minimize_on_close = args.boolean("enabled");
    return saved(settings.save_ui_state(state));
}

Answer get_close_behavior_asked(CommandContext& ctx, const Arguments&) {
    return ctx.shell.settings().load_ui_state().close_behavior_asked;
}

Answer set_close_behavior_asked(CommandContext& ctx, const Arguments& args) {
    return saved(ctx.shell.settings().store_close_behavior_asked(args.boolean("asked")));
}

Answer reset_close_behavior_asked(CommandContext& ctx, const Arguments&) {
    return saved(ctx.shell.settings().store_close_behavior_asked(false));
}

Answer get_close_behavior(CommandContext& ctx, const Arguments&) {
    return ctx.shell.settings().effective_close_behavior();
}

Answer set_close_behavior(CommandContext& ctx, const Arguments& args) {
    // Only the exact text "zone" is taken as such: "Zone" and an empty text both give "quitter".
    // The answer is the mode kept, not the text received.
    const std::string mode = args.text("mode") == "zone" ? "zone" : "quitter";
    app::Settings settings = ctx.shell.settings();
    app::UiState state = settings.load_ui_state();
    state.close_behavior = mode;
    // Written together with the mode so that the two stored fields cannot disagree after this
    // command.
    state.minimize_on_close = mode == "zone";
    if (auto s = settings.save_ui_state(state); !s) return std::unexpected(s.error());
    console(ctx).out("[App] Comportement a la fermeture : " + mode);
    return mode;
}

Answer get_network_mode(CommandContext& ctx, const Arguments&) {
    // An exact match again: "AIRGAP" or an empty value is answered as "standard".
    return ctx.shell.settings().load_config().network_mode == "airgap" ? "airgap" : "standard";
}

Answer clear_local_cache(CommandContext& ctx, const Arguments&) {
    const auto local = ctx.shell.platform().folders.local_app_data();
    if (!local) return std::unexpected(std::string("LOCALAPPDATA introuvable"));
    const fs::path cache = *local / ctx.shell.editions().edition_appdata_subdir() / "cache";

    // A link in the cache's place is not the cache folder: nothing is followed out of it.
    struct stat st {};
    // An absent folder also answers 0 and is not created. lstat is needed because stat would look
    // through a link and report its target.
    if (::lstat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;

    // Sums only what lies directly in the folder. Subfolders and links are removed later but not
    // counted: a 10-byte file beside a subfolder holding 1000 bytes gives 10. The count comes
    // first because nothing is left to measure afterwards.
    std::uint64_t total = 0;
    std::error_code ec;
    // An error while listing ends the count but not the command; `ec` is set anew by
    // create_directories.
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0) continue;
        if (S_ISDIR(entry.st_mode) || S_ISLNK(entry.st_mode)) continue;
        total += static_cast<std::uint64_t>(entry.st_size);
    }
    if (auto r = base::remove_tree(cache.string()); !r) return std::unexpected(r.error());
    // The removal took the folder itself, so it is made again, empty. If that fails, the command
    // reports an error although the contents are already gone.
    fs::create_directories(cache, ec);
    if (ec) return std::unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    return total;
}

}  // namespace shell::commands
