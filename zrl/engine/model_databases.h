// The databases a model names: loading them for a run, and the standards they supply.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zrl/engine/isotope_database.h"
#include "zrl/engine/run_failure.h"
#include "zrl/ir/model_graph.h"

namespace zrl::engine {

// Resolves each database of the model against `model_folder` and loads it, in order.
RunResult<IsotopeDatabase> load_model_databases(const ir::ModelGraph& graph,
                                                const std::optional<std::filesystem::path>& model_folder);

// Gives every isotope system without a standard the first database standard for its
// notation; answers (notation, source) for each one given, in isotope order.
std::vector<std::pair<std::string, std::string>> adopt_database_standards(ir::ModelGraph& graph,
                                                                          const IsotopeDatabase& database);

}  // namespace zrl::engine
