/*
 * Checks requests for the `zrl` tool, runs it as a child process in a working folder, and turns
 * the outcome into JSON. Each command passes its checks first, then a blocking body locates the
 * tool, writes the source, runs one or two stages and disposes of the folder. An error text means
 * that a check or a step failed; a tool that ran and ended with a non-zero code is normally an
 * ordinary answer, except when formatting. Model runs register a token in the shared RunningRuns
 * so that they can be interrupted, while the other runs use an empty claim.
 */
#include "shell/commands/zrl_commands.h"

#include <dirent.h>
#include <httplib.h>

#include <algorithm>
#include <csignal>

#include "base/utf8.h"
#include "shell/commands/zrl_text.h"

namespace shell::commands {
namespace fs = std::filesystem;
namespace {

// check_profile compares with these exactly, case included, so a profile missing here is refused
// before it can reach the command line.
constexpr std::string_view profile_names[] = {"core", "identification", "extended"};
// The code of a second stage that an interruption kept from starting, as for a killed child.
constexpr std::int32_t interrupted_code = 128 + SIGKILL;
constexpr std::string_view not_found = "ZRL est introuvable.";
constexpr std::string_view run_path = "/api/plexor/zrl/run";

// An absent text becomes an explicit null, so the key stays in the object.
app::Json optional_text(const std::optional<std::string>& text) {
    return text ? app::Json(*text) : app::Json(nullptr);
}

// The flag and its value are separate arguments: "build" with profile "core" gives build,
// --profile, core. Callers append the paths afterwards.
std::vector<std::string> with_profile(std::string command, const std::optional<std::string>& profile) {
    std::vector<std::string> args{std::move(command)};
    if (profile) {
        args.push_back("--profile");
        args.push_back(*profile);
    }
    return args;
}

// What the second stage gives, whichever engine ran it. The backend fills no output, only a note
// on an HTTP error or the results on success.
struct SecondStage {
    std::int32_t code = 0;
    std::string output;
    std::string note;
    std::optional<std::string> results;
};

// POSTs the lowered model to the backend's run endpoint.
std::expected<SecondStage, std::string> post_to_backend(const BackendEndpoint& endpoint,
                                                        const std::string& model) {
    httplib::Client client(endpoint.host, endpoint.port);
    const auto timeout = endpoint.timeout;
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    // The client's timeouts limit single waits, so a slow but steady answer could go on far
    // longer. This deadline covers the whole exchange, though it is tested only when a piece of
    // the body arrives.
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    httplib::Request req;
    req.method = "POST";
    req.path = std::string(run_path);
    if (!endpoint.token.empty()) req.headers.emplace("X-Corvane-Token", endpoint.token);
    req.headers.emplace("Content-Type", "application/json");
    req.body = model;
    std::string body;
    bool too_large = false;
    bool timed_out = false;
    // Returning false makes the client give up and report a failed send; the two flags remember
    // why, since the client's own error cannot tell them apart.
    req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        if (std::chrono::steady_clock::now() > deadline) {
            timed_out = true;
            return false;
        }
        // Tested before appending, so the body never grows past the limit. With a limit of 10 and
        // 8 bytes held, a piece of 2 is taken and a piece of 3 is refused.
        if (body.size() + n > endpoint.max_body_bytes) {
            too_large = true;
            return false;
        }
        body.append(data, n);
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const bool ok = client.send(req, res, error);
    // An oversized body also makes the send fail, but it passes through here so that an HTTP error
    // status can be reported first.
    if (!ok && !too_large) {
        const std::string why = timed_out ? std::string("Read timeout") : httplib::to_string(error);
        return std::unexpected("Plexor est injoignable : " + why);
    }
    const bool text = !too_large && base::is_valid_utf8(body);
    SecondStage stage;
    // An HTTP error is an answer with a code, not an error text: 404 gives 1 and 503 gives 3. The
    // body is quoted only if it was complete and valid UTF-8, because the note ends up in JSON.
    if (res.status >= 400) {
        stage.code = res.status < 500 ? 1 : 3;
        stage.note =
            "Plexor a répondu " + std::to_string(res.status) + " :\n" + (text ? body : std::string());
        return stage;
    }
    if (too_large)
        return std::unexpected("Réponse de Plexor illisible : body larger than " +
                               std::to_string(endpoint.max_body_bytes) + " bytes");
    if (!text)
        return std::unexpected(
            std::string("Réponse de Plexor illisible : stream did not contain valid UTF-8"));
    // The whole body becomes the results, and the code stays 0.
    stage.results = std::move(body);
    return stage;
}

// The name of this shell's lock in `base`, which the run's folder names as its owner.
std::optional<std::string> owner_lock(ZrlContext& ctx, const std::string& base) {
    return ctx.owner ? ctx.owner->lock_name(base) : std::nullopt;
}

}  // namespace

app::Json serialize_zrl_sortie(const ZrlSortie& s) {
    app::Json j = app::Json::object();
    j["code"] = s.code;
    j["sortie"] = s.sortie;
    j["journal"] = s.journal;
    j["resultats"] = optional_text(s.resultats);
    return j;
}

app::Json to_json(const ZrlInfo& info) {
    app::Json j = app::Json::object();
    j["present"] = info.present;
    j["chemin"] = optional_text(info.chemin);
    j["origine"] = optional_text(info.origine);
    j["version"] = optional_text(info.version);
    return j;
}

app::Json to_json(const ZrlBases& bases) {
    app::Json j = app::Json::object();
    j["dossier"] = optional_text(bases.dossier);
    j["bases"] = bases.bases;
    return j;
}

// Has the same keys as a real answer, with `present` false and the rest null, which is also what a
// search that finds no tool gives.
app::Json zrl_info_empty() {
    return to_json(ZrlInfo{});
}
app::Json zrl_bases_empty() {
    return to_json(ZrlBases{});
}

ZrlSearch ZrlContext::search() const {
    return ZrlSearch{environment, folders, store, pinned, system_program_folders};
}

// A context without a module_allowed function passes, so the restriction applies only where one is
// set.
std::expected<void, std::string> require_zrl_module(const ZrlContext& ctx) {
    if (ctx.module_allowed && !ctx.module_allowed("zrl"))
        return std::unexpected(std::string("ZRL n'est pas embarqué dans cette édition."));
    return {};
}

std::expected<void, std::string> check_profile(const std::optional<std::string>& profil) {
    if (!profil || std::ranges::find(profile_names, *profil) != std::end(profile_names)) return {};
    return std::unexpected("Profil inconnu : " + *profil);
}

// No engine given means the local one, vesk.
std::expected<ZrlEngine, std::string> check_engine(const std::optional<std::string>& moteur) {
    if (!moteur || *moteur == "vesk") return ZrlEngine::vesk;
    if (*moteur == "plexor") return ZrlEngine::plexor;
    return std::unexpected("Moteur inconnu : " + *moteur);
}

std::expected<std::string, std::string> check_diagnostic_code(std::string_view code) {
    const std::string trimmed(trim_white_space(code));
    // The length is tested first, which makes begin() + 2 valid for the digit test. " ZR042 "
    // passes as "ZR042", while "ZR42" and "zr042" are refused.
    const bool ok =
        trimmed.size() == 5 && trimmed.starts_with("ZR") &&
        std::all_of(trimmed.begin() + 2, trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!ok) return std::unexpected("Code de diagnostic invalide : " + trimmed);
    return trimmed;
}

// Builds the lowered model, then runs it with the tool or posts it to the backend. Both stages
// share one claim and one folder: the first writes the model file that the second reads. A failed
// build ends the run early with its own code and no results.
std::expected<ZrlSortie, std::string> run_zrl_model(ZrlContext& ctx, std::string_view source,
                                                    const std::optional<std::string>& profile,
                                                    std::uint64_t token, ZrlEngine engine, bool keep_files) {
    auto tool = locate_zrl(ctx.search());
    if (!tool) return std::unexpected(std::string(not_found));
    // Claimed before the folder is made, because claim.alone() decides below whether earlier
    // folders of this token may be removed. The same claim goes to both processes.
    RunningRuns::Claim claim = ctx.runs.claim(token);
    auto base = zrl_work_base(ctx.environment, ctx.data_folder);
    if (!base) return std::unexpected(base.error());
    // Earlier folders of the token go, unless another run of it is under way; token 0 names no
    // run. A folder to keep names no owner, so that no later start removes it.
    auto folder = make_work_dir(*base, token, token != 0 && claim.alone(),
                                keep_files ? std::nullopt : owner_lock(ctx, *base));
    if (!folder) return std::unexpected(folder.error());
    // From here on a failure text leaves the folder in place.
    auto fail = [&](std::string text) -> std::expected<ZrlSortie, std::string> {
        folder->keep();
        return std::unexpected(std::move(text));
    };
    auto source_path = write_model_source(*folder, source);
    if (!source_path) return fail(source_path.error());
    const std::string model_path = folder->file(lowered_model_name);
    const std::string results_path = folder->file(results_name);
    const fs::path temp_dir = work_temp_dir(*folder);

    auto build_args = with_profile("build", profile);
    // With profile "core" the full command is build, --profile, core, the source path, -o, the
    // model path.
    build_args.insert(build_args.end(), {lossy_utf8(*source_path), "-o", lossy_utf8(model_path)});
    auto build = run_zrl_process(runnable_program(*tool), build_args, folder->path(), ctx.environment,
                                 ctx.runs, claim, temp_dir);
    // An error here means that the process gave no outcome at all; a build that ran and rejected
    // the model is handled by the code test that follows.
    if (!build) return fail(build.error());
    if (build->code != 0) {
        if (keep_files)
            keep_work_dir(*folder);
        else
            (void)folder->remove();
        return ZrlSortie{build->code, std::move(build->sortie), std::move(build->journal), std::nullopt};
    }

    SecondStage stage;
    // An interruption can land after the build has already ended with 0, when there is no child
    // left to kill. The second stage is then skipped and the code is 137, that is 128 + 9, as if a
    // child had been killed.
    if (claim.interrupted()) {
        stage.code = interrupted_code;
    } else if (engine == ZrlEngine::vesk) {
        auto run = run_zrl_process(runnable_program(*tool),
                                   {"run", lossy_utf8(model_path), "-o", lossy_utf8(results_path)},
                                   folder->path(), ctx.environment, ctx.runs, claim, temp_dir);
        if (!run) return fail(run.error());
        stage.code = run->code;
        stage.output = std::move(run->sortie);
        stage.note = std::move(run->journal);
        // Read whatever the exit code was. A results file that cannot be read leaves the results
        // empty and does not fail the run.
        if (auto results = read_utf8_file_nofollow(results_path)) stage.results = std::move(*results);
    } else {
        // The backend receives the model's text rather than a path, so the file is read back
        // before the request is made.
        auto model = read_utf8_file_nofollow(model_path);
        if (!model) return fail("Relecture du modèle abaissé : " + model.error());
        // The request itself is not cancelled: an interruption from here on stops nothing.
        if (!claim.enter_unstoppable()) {
            // An interruption that came while the model was being read is caught here: nothing is
            // posted and the code is again 137.
            stage.code = interrupted_code;
        } else {
            auto answer = post_to_backend(ctx.backend, *model);
            if (!answer) return fail(answer.error());
            stage = std::move(*answer);
        }
    }
    (void)claim.enter_unstoppable();

    if (keep_files) {
        // The kept folder's path goes into the note, and so reaches the caller at the end of the
        // journal.
        stage.note += "\n[ZRL] Fichiers conservés : " + lossy_utf8(keep_work_dir(*folder));
    } else {
        (void)folder->remove();
    }
    // The build ended with 0 here, so the second stage's code speaks for the whole run. Its texts
    // follow the build's without a separator: build output "a" and run output "b" give "ab".
    return ZrlSortie{stage.code, build->sortie + stage.output, build->journal + stage.note,
                     std::move(stage.results)};
}

namespace {

// A check or a formatting: `source` written into a new working folder named by the time.
struct SourceRun {
    // The folder is owned here, so the SourceRun must live until the files in it have been read.
    ZrlLocation tool;
    base::TempFolder folder;
    std::string source_path;
};

// Shared first half of a check and a formatting. It finds the tool before touching the disk, so a
// missing tool leaves no folder behind.
std::expected<SourceRun, std::string> prepare_source_run(ZrlContext& ctx, std::string_view source) {
    auto tool = locate_zrl(ctx.search());
    if (!tool) return std::unexpected(std::string(not_found));
    auto base = zrl_work_base(ctx.environment, ctx.data_folder);
    if (!base) return std::unexpected(base.error());
    // The current time in nanoseconds stands in for a token. No earlier folder is to be replaced,
    // hence the false.
    auto folder = make_work_dir(*base, unix_nanos(), false, owner_lock(ctx, *base));
    if (!folder) return std::unexpected(folder.error());
    auto source_path = write_model_source(*folder, source);
    if (!source_path) {
        // As with a failed run, the folder stays when the source cannot be written.
        folder->keep();
        return std::unexpected(source_path.error());
    }
    return SourceRun{std::move(*tool), std::move(*folder), std::move(*source_path)};
}

// Runs `zrl` in the run's folder; a failure text leaves the folder in place.
std::expected<ZrlProcessOutcome, std::string> run_in(SourceRun& run, ZrlContext& ctx,
                                                     const std::vector<std::string>& args) {
    // The empty claim ties the process to no token, so a jeton cannot name it for interruption.
    auto outcome = run_zrl_process(runnable_program(run.tool), args, run.folder.path(), ctx.environment,
                                   ctx.runs, RunningRuns::Claim(), work_temp_dir(run.folder));
    if (!outcome) run.folder.keep();
    return outcome;
}

}  // namespace

// A non-zero code from the check is part of the answer: the diagnostics are in its texts, and the
// caller gets an error only if no outcome was obtained. Results are never set.
std::expected<ZrlSortie, std::string> run_zrl_check(ZrlContext& ctx, std::string_view source,
                                                    const std::optional<std::string>& profile) {
    auto run = prepare_source_run(ctx, source);
    if (!run) return std::unexpected(run.error());
    auto args = with_profile("check", profile);
    args.push_back(lossy_utf8(run->source_path));
    auto check = run_in(*run, ctx, args);
    if (!check) return std::unexpected(check.error());
    (void)run->folder.remove();
    return ZrlSortie{check->code, std::move(check->sortie), std::move(check->journal), std::nullopt};
}

// The tool rewrites the source file in place, so the formatted text is read from that file and not
// from the process's output.
std::expected<std::string, std::string> run_zrl_fmt(ZrlContext& ctx, std::string_view source) {
    auto run = prepare_source_run(ctx, source);
    if (!run) return std::unexpected(run.error());
    auto fmt = run_in(*run, ctx, {"fmt", lossy_utf8(run->source_path)});
    if (!fmt) return std::unexpected(fmt.error());
    // Unlike a check, a refused formatting has no text to give, so the trimmed journal becomes the
    // error.
    if (fmt->code != 0) {
        (void)run->folder.remove();
        return std::unexpected(std::string(trim_white_space(fmt->journal)));
    }
    // Must come before the folder is removed. The read's error is looked at only afterwards, so
    // the folder goes in both cases.
    auto text = read_utf8_file_nofollow(run->source_path);
    (void)run->folder.remove();
    if (!text) return std::unexpected("Relecture après formatage : " + text.error());
    return std::move(*text);
}

// Needs no source and so makes no working folder; the tool runs in the temporary folder. The exit
// code is not consulted, only the texts.
std::expected<std::string, std::string> run_zrl_explain(ZrlContext& ctx, const std::string& code) {
    auto tool = locate_zrl(ctx.search());
    if (!tool) return std::unexpected(std::string(not_found));
    auto explain = run_zrl_process(runnable_program(*tool), {"explain", code}, ctx.folders.temp_dir(),
                                   ctx.environment, ctx.runs, RunningRuns::Claim());
    if (!explain) return std::unexpected(explain.error());
    // When the output is blank the journal is given instead, so a message written only there still
    // reaches the user.
    return is_blank(explain->sortie) ? std::move(explain->journal) : std::move(explain->sortie);
}

ZrlInfo zrl_version_info(ZrlContext& ctx) {
    auto tool = locate_zrl(ctx.search());
    if (!tool) return ZrlInfo{};
    // Presence depends on the search alone: if the version probe fails or ends with a non-zero
    // code, the tool is still reported as present, with a null version.
    ZrlInfo info{true, path_text(tool->chemin), tool->origine, std::nullopt};
    auto probe = run_zrl_process(runnable_program(*tool), {"--version"}, ctx.folders.temp_dir(),
                                 ctx.environment, ctx.runs, RunningRuns::Claim());
    if (probe && probe->code == 0) info.version = std::string(trim_white_space(probe->sortie));
    return info;
}

std::optional<std::vector<std::string>> list_zrdb_files(const fs::path& folder) {
    // c_str() would end at an embedded NUL, and opendir would list a different, shorter path.
    if (holds_nul_byte(folder)) return std::nullopt;
    DIR* dir = ::opendir(folder.c_str());
    // No list means that the folder could not be opened; an opened folder without matches gives an
    // empty list.
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        // The names end up in JSON, which must be UTF-8, so others are passed over.
        if (!base::is_valid_utf8(name)) continue;
        const std::size_t dot = name.rfind('.');
        // A name without a dot, or whose only dot is the first character, has no extension. So
        // "a.b.zrdb" is listed, but ".zrdb", "a.zrdb.bak" and "a.ZRDB" are not. The entry's type
        // is not looked at.
        if (dot == std::string_view::npos || dot == 0) continue;
        if (name.substr(dot + 1) == "zrdb") names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the answer stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Tries the root's databases first, then those beside the tool. The first folder with at least one
// match is the whole answer: lists are not merged, and an empty or unreadable folder just passes
// the turn to the next.
ZrlBases list_zrl_home_databases(ZrlContext& ctx) {
    std::vector<fs::path> folders;
    const ZrlSearch search = ctx.search();
    if (auto root = zrl_root(search)) folders.push_back(fs::path(*root) / "databases");
    if (auto tool = locate_zrl(search)) folders.push_back(tool->chemin.parent_path() / "databases");
    for (const auto& folder : folders) {
        auto names = list_zrdb_files(folder);
        if (names && !names->empty()) return ZrlBases{path_text(folder), std::move(*names)};
    }
    return ZrlBases{};
}

// Asks for no module and has no error path: a missing tool is answered with `present` false.
std::expected<app::Json, std::string> zrl_info(ZrlContext& ctx) {
    return to_json(zrl_version_info(ctx));
}

// The module is checked before the profile, so an edition without the tool gives that message even
// for an unknown profile. No folder or process exists until both pass.
std::expected<app::Json, std::string> zrl_verifier(ZrlContext& ctx, const std::string& source,
                                                   const std::optional<std::string>& profil) {
    if (auto ok = require_zrl_module(ctx); !ok) return std::unexpected(ok.error());
    if (auto ok = check_profile(profil); !ok) return std::unexpected(ok.error());
    auto result = run_zrl_check(ctx, source, profil);
    if (!result) return std::unexpected(result.error());
    return serialize_zrl_sortie(*result);
}

std::expected<app::Json, std::string> zrl_executer(ZrlContext& ctx, std::uint64_t jeton,
                                                   const std::string& source,
                                                   const std::optional<std::string>& profil,
                                                   const std::optional<std::string>& moteur,
                                                   std::optional<bool> conserver) {
    if (auto ok = require_zrl_module(ctx); !ok) return std::unexpected(ok.error());
    if (auto ok = check_profile(profil); !ok) return std::unexpected(ok.error());
    auto engine = check_engine(moteur);
    if (!engine) return std::unexpected(engine.error());
    // Files are kept only on an explicit true; an absent conserver counts as false.
    auto result = run_zrl_model(ctx, source, profil, jeton, *engine, conserver.value_or(false));
    if (!result) return std::unexpected(result.error());
    return serialize_zrl_sortie(*result);
}

std::expected<app::Json, std::string> zrl_formater(ZrlContext& ctx, const std::string& source) {
    if (auto ok = require_zrl_module(ctx); !ok) return std::unexpected(ok.error());
    auto text = run_zrl_fmt(ctx, source);
    if (!text) return std::unexpected(text.error());
    // The answer is a bare JSON string, not an object with a code.
    return app::Json(*text);
}

std::expected<app::Json, std::string> zrl_expliquer(ZrlContext& ctx, const std::string& code) {
    if (auto ok = require_zrl_module(ctx); !ok) return std::unexpected(ok.error());
    auto trimmed = check_diagnostic_code(code);
    if (!trimmed) return std::unexpected(trimmed.error());
    // Only the trimmed, checked code reaches the command line, so it cannot be taken for an
    // option.
    auto text = run_zrl_explain(ctx, *trimmed);
    if (!text) return std::unexpected(text.error());
    return app::Json(*text);
}

// Like zrl_info, skips the module check; finding nothing gives a null folder and an empty list.
std::expected<app::Json, std::string> zrl_bases(ZrlContext& ctx) {
    return to_json(list_zrl_home_databases(ctx));
}

}  // namespace shell::commands
