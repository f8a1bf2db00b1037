// Where PHREEQC, its database and the files that a model names are found.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zrl/engine/run_failure.h"

namespace zrl::engine {

// An executable found by `locate_phreeqc_executable`: a path, or a bare name that the
// program search of PATH starts (`searched`).
struct PhreeqcExecutable {
    std::string path;
    bool searched = false;
};

// ZRL_PHREEQC when it names an existing file, else the first of "phreeqc" and "phreeqc.exe"
// that the program search starts (the probe is killed at once).
std::optional<PhreeqcExecutable> locate_phreeqc_executable();
std::optional<std::string> find_phreeqc_executable();

// The first folder named "database" in the executable's parent or one of its next three
// ancestors. A bare name's parent is the current folder.
std::optional<std::filesystem::path> find_phreeqc_database_folder(const std::filesystem::path& executable);

// An absolute name unchanged; otherwise the name under the model folder (or alone), made
// absolute against the current folder when that can be had.
std::filesystem::path resolve_against_model_dir(const std::optional<std::filesystem::path>& model_dir,
                                                std::string_view name);

// The database file a backend runs with: the one it names (a bare name is first looked for
// in the executable's database folder), else ZRL_PHREEQC_DATABASE, else "phreeqc.dat" in
// the database folder. Always absolute; fails when none is found or the choice is missing.
RunResult<std::filesystem::path> choose_phreeqc_database(
    const std::optional<std::string>& named, const std::string& executable,
    const std::optional<std::filesystem::path>& model_dir);

// Whether a path names an existing file that is not a folder (links followed).
bool is_existing_file(const std::filesystem::path& path);

}  // namespace zrl::engine
