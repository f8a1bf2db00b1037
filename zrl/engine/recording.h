// Measuring the state of a run: the stop condition's subject, the recorded rows, and the
// result columns that the model's outputs ask for.
#pragma once

#include <string>
#include <vector>

#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"

namespace zrl::engine {

// The value of a stop condition's subject at the current state.
RunResult<double> evaluate_subject(const RunState& state, const ir::Subject& subject);

// The amount-weighted composition of reservoir `reservoir` for `isotope`; nullopt when the
// total weight is not greater than 0.
std::optional<double> reservoir_composition(const ReservoirState& reservoir, Index isotope);

struct ColumnSet {
    std::vector<ir::ResultColumn> columns;
    std::vector<std::string> keys;  // the variable key of each column
};

// One column per output of the graph, in order.
ColumnSet build_columns(const ir::ModelGraph& graph);

// Fills `state.recording` with the sources of each key; needs the initial amounts.
void plan_recording(RunState& state, const std::vector<std::string>& keys);

// Records one row of the planned columns and sets `last_recorded` to the clock.
void record_row(RunState& state);

}  // namespace zrl::engine
