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

constexpr std::array<std::string_view, 7> kTransferModeNames = {
    "reduction", "oxidation", "dissolution", "precipitation", "evaporation", "diffusion", "ligand_exchange"};
constexpr std::array<std::string_view, 2> kRegimeNames = {"equilibrium", "kinetic"};
constexpr std::array<std::string_view, 4> kContextNames = {"pyrometallurgy", "hydrometallurgy", "natural",
                                                           "biotic"};

std::optional<std::string_view> species_formula(const ir::ModelGraph& graph, Index species) {
    if (species < graph.species.size()) return std::string_view(graph.species[species].formula);
    return std::nullopt;
}

// Per-application working lists, kept between calls so that a step allocates nothing.
struct ApplyScratch {
    std::vector<std::pair<Index, double>> database_factors;
    std::vector<std::pair<Index, double>> products;
    std::vector<Index> factored;
};

RunFailure non_finite(const ir::Process& process, double f) {
    return RunFailure{"`" + process.name + "` produced a non-finite composition at extent " + message_number(f),
                      "ZR302"};
}

}  // namespace

std::string_view process_word(const ir::ProcessKind& kind) {
    if (const auto* t = std::get_if<ir::ProcessTransfer>(&kind)) return kTransferModeNames[static_cast<std::size_t>(t->mode)];
    if (std::holds_alternative<ir::ProcessAdsorption>(kind)) return "adsorption";
    if (std::holds_alternative<ir::ProcessUptake>(kind)) return "uptake";
    if (std::holds_alternative<ir::ProcessExchange>(kind)) return "exchange";
    return "mixing";
}

RunResult<void> apply_process(RunState& state, const ir::Process& process, Index reactant, Index product,
                              double f) {
    if (!(f >= 0.0 && f <= 1.0)) {
        return run_failure("ZR304", "`" + process.name + "` declares an extent of " + message_number(f) +
                                        ", which leaves a negative remainder");
    }
    if (!process.from && !process.location) {
        return run_failure("ZR402", "`" + process.name + "` names neither from, into nor location");
    }
    const Index source = process.from ? *process.from : *process.location;
    const Index destination = process.into ? *process.into : source;

    if (source >= state.reservoirs.size()) return {};
    PoolState* reactant_pool = state.reservoirs[source].pools.find(reactant);
    if (reactant_pool == nullptr || !(reactant_pool->amount > 0.0)) return {};
    const double n = reactant_pool->amount;

    const ir::ModelGraph& graph = state.graph;

    static thread_local ApplyScratch scratch;
    auto& database_factors = scratch.database_factors;
    auto& products = scratch.products;  // product deltas in the order they reach the product pool
    auto& factored = scratch.factored;
    database_factors.clear();
    products.clear();
    factored.clear();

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
            const bool own = std::ranges::any_of(process.fractionations, [&](const ir::Fractionation& fr) {
                return fr.isotope == system.id;
            });
            if (own) continue;
            query.ratio = system.notation;
            FractionationChoice choice = find_fractionation(state.database, query);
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

    double r = std::max(1e-12, 1.0 - f);
    r = std::min(r, 0.999999999999);
    const double dn = f * n;
    const bool rayleigh = !(process.regime == ir::Regime::equilibrium && !process.open_system);


    auto fractionate = [&](Index isotope, double alpha) -> RunResult<void> {
        double* delta = reactant_pool->deltas.find(isotope);
        if (delta == nullptr) return {};
        const double d = *delta;
        double residue;
        if (rayleigh) {
            residue = std::pow(r, alpha + (-1.0)) * (d + 1000.0) + (-1000.0);
        } else {
            residue = (d + 1000.0) / (alpha * (1.0 - r) + r) + (-1000.0);
        }
        const double moved = (d - r * residue) / (1.0 - r);
        if (!std::isfinite(residue) || !std::isfinite(moved)) return std::unexpected(non_finite(process, f));
        *delta = residue;
        products.emplace_back(isotope, moved);
        factored.push_back(isotope);
        return {};
    };

    for (const ir::Fractionation& fr : process.fractionations) {
        double alpha = 1.0;
        if (const auto* c = std::get_if<ir::FactorConstant>(&fr.factor)) {
            alpha = c->alpha;
        } else if (const auto* law = std::get_if<ir::FactorLaw>(&fr.factor)) {
            auto value = evaluate_expr(state, law->law);
            if (!value) return std::unexpected(std::move(value.error()));
            alpha = *value;
        } else if (const auto* table = std::get_if<ir::FactorTable>(&fr.factor)) {
            return run_failure("ZR402", "tabulated fractionation (`" + table->path + "`) is not implemented yet");
        }
        if (auto done = fractionate(fr.isotope, alpha); !done) return done;
    }
    for (const auto& [isotope, alpha] : database_factors) {
        if (auto done = fractionate(isotope, alpha); !done) return done;
    }
    // Isotopes without a factor move unfractionated: the product receives the reactant's
    // delta, so the moved amount keeps its composition.
    for (const auto& [isotope, delta] : reactant_pool->deltas) {
        if (std::ranges::find(factored, isotope) == factored.end()) products.emplace_back(isotope, delta);
    }

    reactant_pool->amount = n - dn;
    if (destination >= state.reservoirs.size()) return {};
    PoolState& product_pool = state.reservoirs[destination].pools[product];
    const double m = product_pool.amount;
    for (const auto& [isotope, moved] : products) {
        double* old = product_pool.deltas.find(isotope);
        if (old != nullptr && m > 0.0) {
            *old = (moved * dn + m * *old) / (dn + m);
        } else {
            product_pool.deltas.assign(isotope, moved);
        }
    }
    product_pool.amount = m + dn;
    return {};
}

}  // namespace zrl::engine
