// One application of a process: moving a fraction of a reactant to a product and
// fractionating the isotope compositions on the way.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"

namespace zrl::engine {

// Where a steady application of a process reads and writes, as addresses in the run state:
// its reactant and product pools and, for each delta it moves, the reactant's and the
// product's. An application is steady when it adds no pool or delta and consults no
// database, which holds from its second step on in most runs; it then needs no look-up.
// The addresses belong to one `RunState::layout` and are found again once it changes.
struct SteadyPositions {
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t layout = kNone;  // the layout these positions were found in
    bool ready = false;            // false: the application takes the general path
    PoolState* reactant = nullptr;
    PoolState* product = nullptr;
    std::vector<double*> factored;  // per factor: its delta in the reactant pool, or null
    std::vector<double*> carried;   // the reactant's deltas without a factor, in key order
    std::vector<double*> targets;   // the product's delta of each moved delta, factored first
    std::vector<double> moved;      // the moved deltas of one application, as `targets`
};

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
    bool rayleigh = true;        // the Rayleigh form; false: closed-system equilibrium
    std::vector<std::pair<Index, double>> database_factors;  // working lists of one application
    std::vector<std::pair<Index, double>> products;
    std::size_t reactant_hint = 0;
    std::size_t product_hint = 0;
    std::vector<std::size_t> product_delta_hints;
    SteadyPositions steady;
};

ProcessPlan plan_process(const ir::Process& process, Index reactant, Index product);

// Applies a planned process for the reacted fraction `f`, as the form below does; a steady
// application goes through the plan's positions instead of looking its pools up.
RunResult<void> apply_process(RunState& state, ProcessPlan& plan, double f);

// Applies `process` for the reacted fraction `f` of the reactant species (0 <= f <= 1).
// `product` is the species that receives the moved amount in the destination reservoir.
// Always looks its pools up (the general path of the planned form).
RunResult<void> apply_process(RunState& state, const ir::Process& process, Index reactant, Index product,
                              double f);

// The process word that database entries are keyed by ("reduction", ..., "exchange").
std::string_view process_word(const ir::ProcessKind& kind);

}  // namespace zrl::engine
