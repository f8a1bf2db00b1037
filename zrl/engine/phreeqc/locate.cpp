/*
 * Finds the executable, the database folder and the database file by trying places in a fixed
 * order and checking the file system at each step. The executable comes first, because the
 * database folder is searched for upwards from its path. The choice of a database then combines
 * that folder, the name given by the model and the environment. Paths and failures are returned as
 * values, and nothing is cached, so each call sees the current environment and files.
 */
#include "zrl/engine/phreeqc/locate.h"

#include <cstdlib>
#include <system_error>

#include "base/process.h"
#include "base/utf8.h"
#include "zrl/engine/phreeqc/failure_messages.h"

namespace zrl::engine {

namespace fs = std::filesystem;

namespace {

// An environment variable that is set and holds valid UTF-8.
std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    // Text that is not valid UTF-8 counts as unset, so callers go on to their next choice.
    if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// The error code overload makes a path that cannot be examined count as no folder instead of
// throwing.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

fs::path made_absolute(const fs::path& p) {
    if (p.is_absolute()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

// Starting the program is the test itself. The child is then killed and waited for, so the probe
// does not run on beside the real call.
bool starts(const std::string& name) {
    base::SpawnOptions o;
    o.argv = {name};
    o.search_path = true;
    auto child = base::spawn(o);
    if (!child) return false;
    (void)child->kill_group();
    (void)child->wait();
    return true;
}

}  // namespace

bool is_existing_file(const fs::path& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::optional<PhreeqcExecutable> locate_phreeqc_executable() {
    if (auto env = unicode_env("ZRL_PHREEQC"); env && !env->empty() && is_existing_file(*env))
        return PhreeqcExecutable{*env, false};
    for (const char* name : {"phreeqc", "phreeqc.exe"}) {
        if (starts(name)) return PhreeqcExecutable{name, true};
    }
    return std::nullopt;
}

std::optional<std::string> find_phreeqc_executable() {
    auto found = locate_phreeqc_executable();
    if (!found) return std::nullopt;
    return found->path;
}

std::optional<fs::path> find_phreeqc_database_folder(const fs::path& executable) {
    fs::path dir = executable.parent_path();
    // For "/opt/p/bin/phreeqc" the places are "/opt/p/bin", "/opt/p", "/opt" and "/".
    for (int place = 0; place < 4; ++place) {
        fs::path candidate = dir / "database";
        // An empty parent stands for the current folder, and the candidate stays relative. It has
        // nothing above it, so the walk ends there.
        if (dir.empty()) candidate = "database";
        if (is_folder(candidate)) return candidate;
        if (dir.empty()) break;
        fs::path up = dir.parent_path();
        // A root is its own parent; without this stop it would be examined again.
        if (up == dir) break;
        dir = up;
    }
    return std::nullopt;
}

fs::path resolve_against_model_dir(const std::optional<fs::path>& model_dir, std::string_view name) {
    fs::path as_path{std::string(name)};
    if (as_path.is_absolute()) return as_path;
    return made_absolute(model_dir ? *model_dir / as_path : as_path);
}

RunResult<fs::path> choose_phreeqc_database(const std::optional<std::string>& named,
                                            const std::string& executable,
                                            const std::optional<fs::path>& model_dir) {
    const auto folder = find_phreeqc_database_folder(executable);
    fs::path chosen;
    if (named) {
        const bool bare = named->find('/') == std::string::npos && named->find('\\') == std::string::npos;
        // A bare name missing from the database folder falls through to the model folder. A named
        // database never falls back to the environment or the default: if it is absent, the check
        // at the end reports it.
        if (bare && folder && is_existing_file(*folder / *named)) {
            chosen = *folder / *named;
        } else {
            chosen = resolve_against_model_dir(model_dir, *named);
        }
    } else if (auto env = unicode_env("ZRL_PHREEQC_DATABASE");
               env && !env->empty() && is_existing_file(*env)) {
        chosen = *env;
    } else if (folder && is_existing_file(*folder / "phreeqc.dat")) {
        chosen = *folder / "phreeqc.dat";
    } else {
        return std::unexpected(
            phreeqc_failure(PhreeqcFailure::no_database, {executable, "ZRL_PHREEQC_DATABASE"}));
    }
    // Made absolute before the check, so a failure message shows the full path.
    chosen = made_absolute(chosen);
    if (!is_existing_file(chosen))
        return std::unexpected(phreeqc_failure(PhreeqcFailure::database_missing, {chosen.string()}));
    return chosen;
}

}  // namespace zrl::engine
