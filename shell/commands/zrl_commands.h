// The language-tool commands: check, format, explain, build and run (locally or on the
// backend server), the tool's version and databases. Each is a plain function over its typed
// arguments; the dispatcher reads the arguments and runs them on its blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/strict_json.h"
#include "shell/commands/zrl_locator.h"
#include "shell/commands/zrl_runner.h"
#include "shell/platform/environment.h"
#include "shell/platform/key_value_store.h"
#include "shell/platform/known_folders.h"

namespace shell::commands {

// The answer of a model run and of a check.
struct ZrlSortie {
    std::int32_t code = 0;
    std::string sortie;
    std::string journal;
    std::optional<std::string> resultats;
};
app::Json serialize_zrl_sortie(const ZrlSortie& s);

struct ZrlInfo {
    bool present = false;
    std::optional<std::string> chemin;
    std::optional<std::string> origine;
    std::optional<std::string> version;
};
app::Json to_json(const ZrlInfo& info);

struct ZrlBases {
    std::optional<std::string> dossier;
    std::vector<std::string> bases;
};
app::Json to_json(const ZrlBases& bases);

// The backend server's model-run endpoint.
struct BackendEndpoint {
    std::string host = "127.0.0.1";
    int port = 8001;
    // Sent as X-Corvane-Token when not empty.
    std::string token;
    std::chrono::seconds timeout{600};
    // The largest answer body read as text.
    std::size_t max_body_bytes = std::size_t{256} << 20;
};

// What the commands need of the shell.
struct ZrlContext {
    platform::Environment& environment;
    platform::KnownFolders& folders;
    platform::KeyValueStore& store;
    PinnedPaths& pinned;
    RunningRuns& runs;
    // Whether the running edition provides a module ("zrl").
    std::function<bool(std::string_view)> module_allowed;
    // Holds the private base of the working folders when XDG_RUNTIME_DIR is unusable.
    std::optional<std::filesystem::path> data_folder;
    BackendEndpoint backend;
    std::vector<std::filesystem::path> system_program_folders = {"/usr/local/bin", "/usr/bin"};
    // Marks the working folders as this shell's; without one they carry no owner.
    WorkFolderOwner* owner = nullptr;

    ZrlSearch search() const;
};

std::expected<void, std::string> require_zrl_module(const ZrlContext& ctx);
std::expected<void, std::string> check_profile(const std::optional<std::string>& profil);

enum class ZrlEngine { vesk, plexor };
std::expected<ZrlEngine, std::string> check_engine(const std::optional<std::string>& moteur);

// The trimmed code when it is "ZR" and three ASCII digits.
std::expected<std::string, std::string> check_diagnostic_code(std::string_view code);

// Blocking bodies.
std::expected<ZrlSortie, std::string> run_zrl_model(ZrlContext& ctx, std::string_view source,
                                                    const std::optional<std::string>& profile,
                                                    std::uint64_t token, ZrlEngine engine, bool keep_files);
std::expected<ZrlSortie, std::string> run_zrl_check(ZrlContext& ctx, std::string_view source,
                                                    const std::optional<std::string>& profile);
std::expected<std::string, std::string> run_zrl_fmt(ZrlContext& ctx, std::string_view source);
std::expected<std::string, std::string> run_zrl_explain(ZrlContext& ctx, const std::string& code);
ZrlInfo zrl_version_info(ZrlContext& ctx);
ZrlBases list_zrl_home_databases(ZrlContext& ctx);
// The names of the entries of `folder` whose extension is exactly "zrdb", sorted; none when
// the folder cannot be listed.
std::optional<std::vector<std::string>> list_zrdb_files(const std::filesystem::path& folder);

// Commands (checks in their order, then the blocking body).
std::expected<app::Json, std::string> zrl_info(ZrlContext& ctx);
std::expected<app::Json, std::string> zrl_verifier(ZrlContext& ctx, const std::string& source,
                                                   const std::optional<std::string>& profil);
std::expected<app::Json, std::string> zrl_executer(ZrlContext& ctx, std::uint64_t jeton,
                                                   const std::string& source,
                                                   const std::optional<std::string>& profil,
                                                   const std::optional<std::string>& moteur,
                                                   std::optional<bool> conserver);
std::expected<app::Json, std::string> zrl_formater(ZrlContext& ctx, const std::string& source);
std::expected<app::Json, std::string> zrl_expliquer(ZrlContext& ctx, const std::string& code);
std::expected<app::Json, std::string> zrl_bases(ZrlContext& ctx);

// The answers of `zrl_info` and `zrl_bases` when their blocking task does not complete.
app::Json zrl_info_empty();
app::Json zrl_bases_empty();

}  // namespace shell::commands
