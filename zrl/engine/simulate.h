// The simulation loop: time-driven or extent-driven progress, stopping conditions and the
// recording rule, and the results it assembles.
#pragma once

#include <optional>

#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"

namespace zrl::engine {

inline constexpr const char* kEngineName = "zrl-engine";
inline constexpr const char* kEngineVersion = "0.1.0";

// Bounds the time-driven loop: steps beyond the first are counted up to this.
inline constexpr std::uint64_t kStepLimit = 1'000'000;

// The results of a run. After a failure `results` still holds the columns, the rows
// recorded before it and the diagnostics gathered so far; `failure` is the error.
struct SimulationOutcome {
    ir::RunResults results;
    std::optional<RunFailure> failure;
};

SimulationOutcome simulate(RunState state);

// The model info of a graph, as every result carries it.
ir::ModelInfo model_info(const ir::ModelGraph& graph);

}  // namespace zrl::engine
