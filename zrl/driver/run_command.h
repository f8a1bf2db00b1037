// Helpers of the run command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zrl/ir/run_results.h"

namespace zrl::driver {

// The default results path: the model's stem without ".zrlir", with ".results.json", in the
// model's folder ("model" when the path has no final component).
std::string results_path(std::string_view model_path);

// Why `out_path` may not receive the results: it is the model file, or the source the model
// was built from (its recorded path as it stands, or taken from the model's folder). Nothing
// when it is another file.
std::optional<std::string> refuse_own_input(const std::string& out_path, const std::string& model_path,
                                            const std::optional<std::string>& source_path,
                                            const std::optional<std::filesystem::path>& model_folder);

// True when a diagnostic of the results has the severity "error".
bool has_error_result(const ir::RunResults& results);

}  // namespace zrl::driver
