// One application of a process: moving a fraction of a reactant to a product and
// fractionating the isotope compositions on the way.
#pragma once

#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"

namespace zrl::engine {

// Applies `process` for the reacted fraction `f` of the reactant species (0 <= f <= 1).
// `product` is the species that receives the moved amount in the destination reservoir.
RunResult<void> apply_process(RunState& state, const ir::Process& process, Index reactant, Index product,
                              double f);

// The process word that database entries are keyed by ("reduction", ..., "exchange").
std::string_view process_word(const ir::ProcessKind& kind);

}  // namespace zrl::engine
