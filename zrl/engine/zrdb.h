// Isotope reference database files (TOML, extension zrdb): reading them into an
// IsotopeDatabase. Every failure carries the code ZR105.
#pragma once

#include <filesystem>
#include <string_view>

#include "zrl/engine/isotope_database.h"
#include "zrl/engine/run_failure.h"

namespace zrl::engine {

// Appends the standards and fractionation entries of one file's text. `label` is the
// file's display text, used in messages.
RunResult<void> parse_database_file(IsotopeDatabase& database, std::string_view label, std::string_view text);

// Loads a file, or every zrdb file of a folder in name order. On failure the entries of
// files loaded before stay in `database`.
RunResult<void> load_database_path(IsotopeDatabase& database, const std::filesystem::path& path);

}  // namespace zrl::engine
