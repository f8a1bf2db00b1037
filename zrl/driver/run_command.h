// Helpers of the run command.
#pragma once

#include <string>
#include <string_view>

#include "zrl/ir/run_results.h"

namespace zrl::driver {

// The default results path: the model's stem without ".zrlir", with ".results.json", in the
// model's folder ("model" when the path has no final component).
std::string results_path(std::string_view model_path);

// True when a diagnostic of the results has the severity "error".
bool has_error_result(const ir::RunResults& results);

}  // namespace zrl::driver
