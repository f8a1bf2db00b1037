// One application of a process: moving a fraction of a reactant to a product and
// fractionating the isotope compositions on the way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "zrl/engine/evaluate.h"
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
    // One delta an application moves: where the reactant and the product hold it, its
    // factor, and the moved delta of the current application.
    struct Slot {
        double* reactant = nullptr;  // null: a law whose isotope the reactant lacks, only evaluated
        double* product = nullptr;
        double alpha = 1.0;
        const ir::Expr* law = nullptr;  // evaluated at each application; a constant one is `alpha`
        double moved = 0.0;
    };
    std::uint64_t layout = kNone;  // the layout these positions were found in
    bool ready = false;            // false: the application takes the general path
    bool laws = false;             // some factor is a law that can change during the run
    PoolState* reactant = nullptr;
    PoolState* product = nullptr;
    std::vector<Slot> factored;  // the factors in order; without a law, only those the reactant holds
    std::vector<Slot> carried;   // the reactant's deltas without a factor, in key order
};

// What every application of one process shares, prepared once before a run: the species it
// moves and the factors of its own fractionations in order, with working lists and the
// positions where its pools and deltas were found last (checked before use).
struct ProcessPlan {
    struct Factor {
        Index isotope = 0;
        double alpha = 1.0;                      // a constant factor
        const ir::Expr* law = nullptr;           // evaluated at each application
        const ir::FactorTable* table = nullptr;  // not implemented: fails when reached
        std::size_t delta_hint = 0;              // where the reactant pool held its delta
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
// application goes through the plan's positions instead of looking its pools up. Inline,
// with the steady path below, so that a time step's loop over its processes keeps its
// values in registers rather than paying a call per process.
RunResult<void> apply_process(RunState& state, ProcessPlan& plan, double f);

// Applies `process` for the reacted fraction `f` of the reactant species (0 <= f <= 1).
// `product` is the species that receives the moved amount in the destination reservoir.
// Always looks its pools up (the general path of the planned form).
RunResult<void> apply_process(RunState& state, const ir::Process& process, Index reactant, Index product,
                              double f);

// The process word that database entries are keyed by ("reduction", ..., "exchange").
std::string_view process_word(const ir::ProcessKind& kind);

// The arithmetic of one application and its steady path, for the inline apply_process
// below and process.cpp.
namespace process_detail {

[[gnu::cold]] RunFailure non_finite(const ir::Process& process, double f);
[[gnu::cold]] RunFailure outside_fraction(const ir::Process& process, double f);

// Looks every pool and delta up, consults the database, and adds the product pool and its
// deltas when missing.
RunResult<void> apply_general(RunState& state, ProcessPlan& plan, double f);

// Finds the plan's steady positions in the current layout; leaves `ready` false when an
// application could add a pool or a delta or needs the database.
void find_steady_positions(RunState& state, ProcessPlan& plan);

inline bool within_fraction(double f) {
    return f >= 0.0 && f <= 1.0;
}

// The remaining fraction `r` as the fractionation forms use it: kept off 0 and 1.
inline double remaining_fraction(double f) {
    const double r = std::max(1e-12, 1.0 - f);
    return std::min(r, 0.999999999999);
}

// The reactant's delta after the step, and the delta of the amount it moved.
struct Fractionated {
    double residue;
    double moved;
};

inline Fractionated fractionate_delta(bool rayleigh, double d, double alpha, double r) {
    double residue;
    if (rayleigh) {
        residue = std::pow(r, alpha + (-1.0)) * (d + 1000.0) + (-1000.0);
    } else {
        residue = (d + 1000.0) / (alpha * (1.0 - r) + r) + (-1000.0);
    }
    return {residue, (d - r * residue) / (1.0 - r)};
}

// The delta of a product pool of amount `m` that receives `dn` at the delta `moved`.
inline double mixed_delta(double old, double m, double moved, double dn) {
    return m > 0.0 ? (moved * dn + m * old) / (dn + m) : moved;
}

// The general path's arithmetic in the same order, through the steady positions. The
// moved deltas are all taken before the product is written, as the general path does, so a
// process whose reactant pool is its product pool gives the same result. `kLaws`: some
// factor is a law, evaluated in its turn.
template <bool kLaws>
RunResult<void> apply_steady(const RunState& state, ProcessPlan& plan, double f) {
    SteadyPositions& steady = plan.steady;
    PoolState& reactant = *steady.reactant;
    if (!(reactant.amount > 0.0)) return {};
    const double n = reactant.amount;
    const double r = remaining_fraction(f);
    const double dn = f * n;
    const bool rayleigh = plan.rayleigh;
    for (SteadyPositions::Slot& slot : steady.factored) {
        double alpha = slot.alpha;
        if constexpr (kLaws) {
            if (slot.law != nullptr) {
                auto value = evaluate_expr(state, *slot.law);
                if (!value) return std::unexpected(std::move(value.error()));
                alpha = *value;
            }
            if (slot.reactant == nullptr) continue;
        }
        const Fractionated out = fractionate_delta(rayleigh, *slot.reactant, alpha, r);
        if (!std::isfinite(out.residue) || !std::isfinite(out.moved)) [[unlikely]] {
            return std::unexpected(non_finite(*plan.process, f));
        }
        *slot.reactant = out.residue;
        slot.moved = out.moved;
    }
    for (SteadyPositions::Slot& slot : steady.carried) slot.moved = *slot.reactant;
    reactant.amount = n - dn;
    PoolState& product = *steady.product;
    const double m = product.amount;
    for (SteadyPositions::Slot& slot : steady.factored) {
        if constexpr (kLaws) {
            if (slot.reactant == nullptr) continue;
        }
        *slot.product = mixed_delta(*slot.product, m, slot.moved, dn);
    }
    for (SteadyPositions::Slot& slot : steady.carried)
        *slot.product = mixed_delta(*slot.product, m, slot.moved, dn);
    product.amount = m + dn;
    return {};
}

}  // namespace process_detail

inline RunResult<void> apply_process(RunState& state, ProcessPlan& plan, double f) {
    using namespace process_detail;
    if (!within_fraction(f)) [[unlikely]]
        return std::unexpected(outside_fraction(*plan.process, f));
    if (plan.steady.layout != state.layout) [[unlikely]]
        find_steady_positions(state, plan);
    if (plan.steady.ready) [[likely]] {
        return plan.steady.laws ? apply_steady<true>(state, plan, f) : apply_steady<false>(state, plan, f);
    }
    return apply_general(state, plan, f);
}

}  // namespace zrl::engine
