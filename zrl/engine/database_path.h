// Where a database named by a model is found.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zrl::engine {

// Fallback places consulted for a bare name that is missing beside the model.
struct DatabaseSearch {
    std::optional<std::filesystem::path> env_folder;      // ZRL_DATABASES when set
    std::optional<std::filesystem::path> program_folder;  // folder of the running program
};

// The search places of this process: ZRL_DATABASES and the folder of the executable.
DatabaseSearch process_database_search();

// Resolves `name` against `base` (the model's or source's folder). Never fails; the
// returned path need not exist.
std::filesystem::path resolve_database_path(const std::optional<std::filesystem::path>& base,
                                            std::string_view name);
std::filesystem::path resolve_database_path(const std::optional<std::filesystem::path>& base,
                                            std::string_view name, const DatabaseSearch& search);

}  // namespace zrl::engine
