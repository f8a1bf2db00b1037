// One application of a process: moving a fraction of a reactant to a product and
// fractionating the isotope compositions on the way.
#pragma once

#include <vector>

#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"

namespace zrl::engine {

// What every application of one process shares, prepared once before a run: the species it
// moves and the factors of its own fractionations in order, with working lists and the
// positions where its pools and deltas were found last (checked before use).
struct ProcessPlan {
    struct Factor {
        Index isotope = 0;
        double alpha = 1.0;                       // a constant factor
        const ir::Expr* law = nullptr;            // evaluated at each application
        const ir::FactorTable* table = nullptr;   // not implemented: fails when reached
        std::size_t delta_hint = 0;               // where the reactant pool held its delta
    };
    const ir::Process* process = nullptr;
    Index reactant = 0;
    Index product = 0;
    std::vector<Factor> factors;
    std::vector<Index> handled;  // the isotopes of `factors`
    bool distinct = true;        // no isotope in `handled` twice
    std::vector<std::pair<Index, double>> database_factors;  // working lists of one application
    std::vector<std::pair<Index, double>> products;
    std::size_t reactant_hint = 0;
    std::size_t product_hint = 0;
    std::vector<std::size_t> product_delta_hints;
};

ProcessPlan plan_process(const ir::Process& process, Index reactant, Index product);

// Applies a planned process for the reacted fraction `f`, as the form below does.
RunResult<void> apply_process(RunState& state, ProcessPlan& plan, double f);

// Applies `process` for the reacted fraction `f` of the reactant species (0 <= f <= 1).
// `product` is the species that receives the moved amount in the destination reservoir.
RunResult<void> apply_process(RunState& state, const ir::Process& process, Index reactant, Index product,
                              double f);

// The process word that database entries are keyed by ("reduction", ..., "exchange").
std::string_view process_word(const ir::ProcessKind& kind);

}  // namespace zrl::engine
