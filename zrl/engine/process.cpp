/*
 * Moves a fraction of a reactant pool to a product pool and works out the isotope deltas of both.
 * A plan is built once per process and holds its factors, look-up hints and working lists; the
 * general path looks pools up through it and adds what is not there yet. When nothing needs adding
 * and no database is in use, the search for steady positions stores direct addresses that the
 * inline path in the header uses instead. Those addresses hold for one value of the state's layout
 * counter, which the general path raises whenever it adds a pool or a delta. The reactant is
 * settled before the product is touched, so both may be the same pool.
 */
#include "zrl/engine/process.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "zrl/engine/evaluate.h"
#include "zrl/engine/fractionation_lookup.h"

namespace zrl::engine {

namespace {

// Indexed by the numeric value of the enum without a bounds check, as are the two tables below, so
// the entries must keep the order of the enumerators.
constexpr std::array<std::string_view, 7> kTransferModeNames = {
    "reduction", "oxidation", "dissolution", "precipitation", "evaporation", "diffusion", "ligand_exchange"};
constexpr std::array<std::string_view, 2> kRegimeNames = {"equilibrium", "kinetic"};
constexpr std::array<std::string_view, 4> kContextNames = {"pyrometallurgy", "hydrometallurgy", "natural",
                                                           "biotic"};

// The view points into the graph's own text and must not outlive it. A species index past the end
// gives no formula instead of failing.
std::optional<std::string_view> species_formula(const ir::ModelGraph& graph, Index species) {
    if (species < graph.species.size()) return std::string_view(graph.species[species].formula);
    return std::nullopt;
}

// Takes its list by value because it sorts it; the caller's list keeps the order of its factors.
bool distinct(std::vector<Index> isotopes) {
    std::ranges::sort(isotopes);
    return std::ranges::adjacent_find(isotopes) == isotopes.end();
}

// A factor's value at this application, or the failure that stops it.
RunResult<double> factor_alpha(const RunState& state, const ProcessPlan::Factor& factor) {
    // A law comes before a table and a table before the constant, so `alpha` is read when neither
    // pointer is set.
    if (factor.law != nullptr) return evaluate_expr(state, *factor.law);
    if (factor.table != nullptr) {
        return run_failure("ZR402",
                           "tabulated fractionation (`" + factor.table->path + "`) is not implemented yet");
    }
    return factor.alpha;
}

}  // namespace

std::string_view process_word(const ir::ProcessKind& kind) {
    if (const auto* t = std::get_if<ir::ProcessTransfer>(&kind))
        return kTransferModeNames[static_cast<std::size_t>(t->mode)];
    if (std::holds_alternative<ir::ProcessAdsorption>(kind)) return "adsorption";
    if (std::holds_alternative<ir::ProcessUptake>(kind)) return "uptake";
    if (std::holds_alternative<ir::ProcessExchange>(kind)) return "exchange";
    return "mixing";
}

// The plan keeps pointers to the process and into its fractionations, so the process must outlive
// the plan and its fractionation list must not change meanwhile.
ProcessPlan plan_process(const ir::Process& process, Index reactant, Index product) {
    ProcessPlan plan;
    plan.process = &process;
    plan.reactant = reactant;
    plan.product = product;
    for (const ir::Fractionation& fr : process.fractionations) {
        ProcessPlan::Factor factor;
        factor.isotope = fr.isotope;
        if (const auto* c = std::get_if<ir::FactorConstant>(&fr.factor)) {
            factor.alpha = c->alpha;
        } else if (const auto* law = std::get_if<ir::FactorLaw>(&fr.factor)) {
            factor.law = &law->law;
        } else if (const auto* table = std::get_if<ir::FactorTable>(&fr.factor)) {
            factor.table = table;
        }
        plan.factors.push_back(factor);
        plan.handled.push_back(fr.isotope);
    }
    plan.distinct = distinct(plan.handled);
    // Equilibrium in a closed system is the one case without the Rayleigh form. An open
    // equilibrium, a kinetic process and a process with no regime all use it, since an empty
    // regime does not equal equilibrium.
    plan.rayleigh = !(process.regime == ir::Regime::equilibrium && !process.open_system);
    return plan;
}

RunResult<void> apply_process(RunState& state, const ir::Process& process, Index reactant, Index product,
                              double f) {
    ProcessPlan plan = plan_process(process, reactant, product);
    // Tested before the state is touched. NaN fails both comparisons and is refused as well.
    if (!process_detail::within_fraction(f))
        return std::unexpected(process_detail::outside_fraction(process, f));
    return process_detail::apply_general(state, plan, f);
}

namespace process_detail {

RunFailure non_finite(const ir::Process& process, double f) {
    return RunFailure{
        "`" + process.name + "` produced a non-finite composition at extent " + message_number(f), "ZR302"};
}

// At an extent of 1.2, for example, 1 - 1.2 = -0.2 of the reactant would remain.
RunFailure outside_fraction(const ir::Process& process, double f) {
    return RunFailure{"`" + process.name + "` declares an extent of " + message_number(f) +
                          ", which leaves a negative remainder",
                      "ZR304"};
}

void find_steady_positions(RunState& state, ProcessPlan& plan) {
    SteadyPositions& steady = plan.steady;
    // Recorded before the checks, so a search that finds no steady positions is not repeated at
    // each application but waits for the next layout. `ready` stays false until the last line,
    // which makes every early return below choose the general path.
    steady.layout = state.layout;
    steady.ready = false;
    const ir::Process& process = *plan.process;
    if (!state.database.empty() || !plan.distinct || (!process.from && !process.location)) return;
    // A table factor has to reach the general path, which reports its failure.
    if (std::ranges::any_of(plan.factors, [](const auto& factor) { return factor.table != nullptr; })) return;
    const Index source = process.from ? *process.from : *process.location;
    const Index destination = process.into ? *process.into : source;
    if (source >= state.reservoirs.size() || destination >= state.reservoirs.size()) return;
    PoolState* reactant = state.reservoirs[source].pools.find(plan.reactant);
    PoolState* product = state.reservoirs[destination].pools.find(plan.product);
    // The general path will add a product pool that is absent and raise the layout, which brings
    // the plan back here at its next application.
    if (reactant == nullptr || product == nullptr) return;
    steady.factored.clear();
    steady.carried.clear();
    steady.laws = false;
    for (const ProcessPlan::Factor& factor : plan.factors) {
        SteadyPositions::Slot slot{reactant->deltas.find(factor.isotope), nullptr, factor.alpha, factor.law};
        if (slot.law != nullptr) {
            // A law that reduces to a constant becomes a plain factor, so it is not evaluated at
            // each application and does not set `laws`.
            if (auto alpha = constant_value(state, *slot.law))
                slot = {slot.reactant, nullptr, *alpha, nullptr};
        }
        if (slot.reactant != nullptr) {
            slot.product = product->deltas.find(factor.isotope);
            // The product has no delta for this isotope yet, so the general path must add it
            // first.
            if (slot.product == nullptr) return;
        } else if (slot.law == nullptr) {
            // A constant factor has no effect when the reactant lacks its isotope. A law in that
            // position is kept, with a null reactant, so that its evaluation can still fail as it
            // does on the general path.
            continue;
        }
        steady.laws = steady.laws || slot.law != nullptr;
        steady.factored.push_back(slot);
    }
    for (auto& [isotope, delta] : reactant->deltas) {
        if (std::ranges::find(plan.handled, isotope) != plan.handled.end()) continue;
        double* target = product->deltas.find(isotope);
        if (target == nullptr) return;
        steady.carried.push_back({&delta, target});
    }
    steady.reactant = reactant;
    steady.product = product;
    steady.ready = true;
}

RunResult<void> apply_general(RunState& state, ProcessPlan& plan, double f) {
    const ir::Process& process = *plan.process;
    const Index reactant = plan.reactant;
    const Index product = plan.product;
    if (!process.from && !process.location) {
        return run_failure("ZR402", "`" + process.name + "` names neither from, into nor location");
    }
    // A process with just a location has its source and destination in the same reservoir.
    const Index source = process.from ? *process.from : *process.location;
    const Index destination = process.into ? *process.into : source;

    if (source >= state.reservoirs.size()) return {};
    PoolState* reactant_pool = state.reservoirs[source].pools.find(reactant, plan.reactant_hint);
    // Written as a negated comparison so that a NaN amount also counts as nothing to move.
    if (reactant_pool == nullptr || !(reactant_pool->amount > 0.0)) return {};
    const double n = reactant_pool->amount;

    const ir::ModelGraph& graph = state.graph;

    auto& database_factors = plan.database_factors;
    auto& products = plan.products;  // product deltas in the order they reach the product pool
    // The lists belong to the plan and still hold the previous application's entries; clearing
    // them keeps their memory for reuse.
    database_factors.clear();
    products.clear();

    // Database factors for the isotope systems the process does not cover itself.
    if (!state.database.empty() && !std::holds_alternative<ir::ProcessMixing>(process.kind)) {
        FractionationQuery query;
        query.temperature = graph.conditions.temperature_k;
        query.ph = graph.conditions.ph;
        query.process = process_word(process.kind);
        query.reactant = species_formula(graph, reactant);
        query.product = species_formula(graph, product);
        if (process.regime) query.regime = kRegimeNames[static_cast<std::size_t>(*process.regime)];
        if (process.context) query.context = kContextNames[static_cast<std::size_t>(*process.context)];
        for (const ir::IsotopeSystem& system : graph.isotopes) {
            // A fractionation declared by the process takes precedence, so the database is not
            // asked about that isotope.
            const bool own = std::ranges::any_of(
                process.fractionations, [&](const ir::Fractionation& fr) { return fr.isotope == system.id; });
            if (own) continue;
            query.ratio = system.notation;
            FractionationChoice choice = find_fractionation(state.database, query);
            // An undecided choice stops the application before any pool has changed. If the query
            // finds no factor at all, the isotope is carried unfractionated further down.
            if (auto* undecided = std::get_if<FractionationUndecided>(&choice)) {
                return run_failure("ZR402", std::move(undecided->message));
            }
            if (auto* found = std::get_if<FractionationFound>(&choice)) {
                database_factors.emplace_back(system.id, found->alpha);
                // One use per application, as the results report each.
                state.factor_uses.push_back(FactorUse{process.name + " on " + system.notation,
                                                      std::move(found->database), std::move(found->citation),
                                                      std::move(found->warning)});
            }
        }
    }

    // `r` is kept off 0 and 1 because the fractionation divides by 1 - r, but `dn` uses `f` as
    // given. With f = 1, `r` is 1e-12 while the whole amount moves and the reactant ends at 0.
    const double r = remaining_fraction(f);
    const double dn = f * n;

    auto fractionate = [&](Index isotope, double alpha, std::size_t& hint) -> RunResult<void> {
        double* delta = reactant_pool->deltas.find(isotope, hint);
        if (delta == nullptr) return {};
        // For a delta of 0, alpha 0.98 and r 0.5, the closed form leaves 1000 / 0.99 - 1000 = 10.1
        // and moves -10.1. The Rayleigh form gives about 13.96 and -13.96. Weighted by r and 1 -
        // r, both pairs return the starting 0.
        const Fractionated out = fractionate_delta(plan.rayleigh, *delta, alpha, r);
        // Checked before the write, so the delta that fails keeps its old value.
        if (!std::isfinite(out.residue) || !std::isfinite(out.moved))
            return std::unexpected(non_finite(process, f));
        *delta = out.residue;
        products.emplace_back(isotope, out.moved);
        return {};
    };

    for (ProcessPlan::Factor& factor : plan.factors) {
        // Evaluated even if the reactant lacks the isotope, so a failing law or a table still
        // stops the application. A law is given the state with the residues of earlier factors
        // already written.
        auto alpha = factor_alpha(state, factor);
        if (!alpha) return std::unexpected(std::move(alpha.error()));
        if (auto done = fractionate(factor.isotope, *alpha, factor.delta_hint); !done) return done;
    }
    for (const auto& [isotope, alpha] : database_factors) {
        // The database list is rebuilt at each application, so it has no lasting place for a hint
        // and the look-up starts afresh.
        std::size_t hint = 0;
        if (auto done = fractionate(isotope, alpha, hint); !done) return done;
    }
    // Isotopes without a factor move unfractionated: the product receives the reactant's
    // delta, so the moved amount keeps its composition. When each delta had a factor of its
    // own, none is left.
    if (!(database_factors.empty() && plan.distinct && products.size() == reactant_pool->deltas.size())) {
        auto factored = [&](Index isotope) {
            return std::ranges::find(plan.handled, isotope) != plan.handled.end() ||
                   std::ranges::any_of(database_factors, [&](const auto& d) { return d.first == isotope; });
        };
        // If the reactant holds isotopes 1, 2 and 3 and only 2 has a factor, 1 and 3 are added
        // here with the deltas they have.
        for (const auto& [isotope, delta] : reactant_pool->deltas) {
            if (!factored(isotope)) products.emplace_back(isotope, delta);
        }
    }

    // Must come before the product pool is looked up: adding a pool may move the others and leave
    // this pointer dangling. If both are the same pool, `m` below then reads the reduced amount,
    // so 10 with 2 moved goes to 8 and back to 10.
    reactant_pool->amount = n - dn;
    // Without a valid destination the moved amount leaves the reactant and is added nowhere.
    if (destination >= state.reservoirs.size()) return {};
    auto& destination_pools = state.reservoirs[destination].pools;
    const std::size_t pools_before = destination_pools.size();
    PoolState& product_pool = destination_pools.at_hint(product, plan.product_hint);
    const std::size_t deltas_before = product_pool.deltas.size();
    const double m = product_pool.amount;
    if (plan.product_delta_hints.size() < products.size()) plan.product_delta_hints.resize(products.size());
    for (std::size_t k = 0; k < products.size(); ++k) {
        const auto& [isotope, moved] = products[k];
        // An existing delta is averaged by amount: 3 units at 2 that receive 1 unit at 10 end at
        // (10 + 6) / 4 = 4. It uses `m`, the amount before the transfer.
        double* old = product_pool.deltas.find(isotope, plan.product_delta_hints[k]);
        if (old != nullptr) {
            *old = mixed_delta(*old, m, moved, dn);
        } else {
            // With no earlier delta to average, the moved one is taken whole, whatever amount the
            // pool already holds.
            product_pool.deltas.assign(isotope, moved);
        }
    }
    product_pool.amount = m + dn;
    // Additions can invalidate the addresses stored in any plan, and raising the counter makes
    // each plan search again before using them.
    if (destination_pools.size() != pools_before || product_pool.deltas.size() != deltas_before)
        ++state.layout;
    return {};
}

}  // namespace process_detail

}  // namespace zrl::engine
