// The engine's entry point: runs a lowered model and always answers one RunResults.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "zrl/engine/backend_outcome.h"
#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"
#include "zrl/ir/model_graph.h"
#include "zrl/ir/run_results.h"

namespace zrl::engine {

// Runs `graph`; relative database and backend file names are resolved against
// `model_folder`. Every problem of the run is a diagnostic inside the results.
ir::RunResults run_model(ir::ModelGraph graph, const std::optional<std::filesystem::path>& model_folder);
ir::RunResults run_model(ir::ModelGraph graph, const std::optional<std::filesystem::path>& model_folder,
                         const BackendBridge& backends);

ir::RunResults set_up_run(ir::ModelGraph graph, const std::optional<std::filesystem::path>& model_folder,
                          const BackendBridge& backends);

// The result of a run that cannot go on: no rows, one error.
ir::RunResults failed_results(const ir::ModelInfo& model, std::string_view code, std::string_view message);

// The capability check and the initial contents of the reservoirs, deltas derived from the
// compositions' ratios.
RunResult<RunState> build_initial_state(ir::ModelGraph graph, const BackendBridge& backends);

}  // namespace zrl::engine
