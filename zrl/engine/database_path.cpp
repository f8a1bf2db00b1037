/*
 * Turns the database name in a model into a path. An absolute path, or a name with a separator, is
 * settled without a search. A bare name is looked for beside the model, then in the ZRL_DATABASES
 * folder, then in a "databases" folder at or above the program's own; the first that exists wins.
 * When none does, the path beside the model is returned.
 */
#include "zrl/engine/database_path.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace zrl::engine {

namespace fs = std::filesystem;

namespace {

bool exists_anything(const fs::path& p) {
    // With an error code the call does not throw for a failed lookup, which counts as missing.
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

DatabaseSearch process_database_search() {
    DatabaseSearch search;
    if (const char* env = std::getenv("ZRL_DATABASES")) search.env_folder = fs::path(env);
    std::error_code ec;
    // On Linux this link leads to the running executable; where it cannot be read, program_folder
    // stays empty.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) search.program_folder = exe.parent_path();
    return search;
}

fs::path resolve_database_path(const std::optional<fs::path>& base, std::string_view name) {
    return resolve_database_path(base, name, process_database_search());
}

fs::path resolve_database_path(const std::optional<fs::path>& base, std::string_view name,
                               const DatabaseSearch& search) {
    const fs::path as_path{std::string(name)};
    if (as_path.is_absolute()) return as_path;
    const fs::path candidate = base ? *base / as_path : as_path;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return candidate;
    if (exists_anything(candidate)) return candidate;

    std::vector<fs::path> fallbacks;
    if (search.env_folder) fallbacks.push_back(*search.env_folder);
    if (search.program_folder) {
        fs::path dir = *search.program_folder;
        // Tries the program's folder and up to three parents: from /opt/z/build/bin the last try
        // is /opt/databases. Only the nearest such folder is searched, even if the name is not in
        // it.
        for (int level = 0; level < 4; ++level) {
            const fs::path databases = dir / "databases";
            if (is_folder(databases)) {
                fallbacks.push_back(databases);
                break;
            }
            if (!dir.has_parent_path() || dir.parent_path() == dir) break;
            dir = dir.parent_path();
        }
    }
    for (const fs::path& folder : fallbacks) {
        const fs::path found = folder / as_path;
        if (exists_anything(found)) return found;
    }
    return candidate;
}

}  // namespace zrl::engine
