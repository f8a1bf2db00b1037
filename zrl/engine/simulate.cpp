/*
 * Runs a model from its starting state to a finished set of results. The entry point records the
 * starting row, then hands the shared RunState to one of two drivers: one applies each listed
 * process once by its extent, the other repeats time steps until a stopping condition holds. Both
 * change that state in place, append rows and diagnostics to it, and return at the first failure.
 * Rows and diagnostics are moved out of the state afterwards whether or not the run failed, so a
 * failed run still delivers what it had recorded. Recording has to be planned before the first row
 * is written.
 */
#include "zrl/engine/simulate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "zrl/engine/evaluate.h"
#include "zrl/engine/process.h"
#include "zrl/engine/recording.h"

namespace zrl::engine {

namespace {

// Equality is exact on doubles, so a subject that steps past the value without landing on it never
// satisfies `equal`. A NaN subject satisfies `not_equal` and none of the others.
bool comparison_holds(ir::Comparison comparison, double s, double v) {
    switch (comparison) {
        case ir::Comparison::less:
            return s < v;
        case ir::Comparison::less_equal:
            return s <= v;
        case ir::Comparison::greater:
            return s > v;
        case ir::Comparison::greater_equal:
            return s >= v;
        case ir::Comparison::equal:
            return s == v;
        case ir::Comparison::not_equal:
            return s != v;
    }
    return false;
}

// The separator goes before each item but the first, so {"a", "b"} with ", " gives "a, b" and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

ir::RunDiagnostic diagnostic(std::string code, std::string severity, std::string message) {
    return ir::RunDiagnostic{std::move(code), std::move(severity), std::move(message), std::nullopt};
}

// An extent read from the model: a reacted fraction between 0 and 1.
RunResult<double> checked_extent(const RunState& state, const ir::Process& process) {
    // The extent is dereferenced unchecked, so callers must test process.extent first.
    auto v = evaluate_expr(state, *process.extent);
    if (!v) return v;
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // Exactly 0 and exactly 1 pass.
    if (!(*v >= 0.0 && *v <= 1.0)) {
        return run_failure("ZR305", "`" + process.name + "` reached an extent of " + message_number(*v) +
                                        ", and a reacted fraction lies between 0 and 1");
    }
    return v;
}

// Sums the scaled source amounts per species and gives the product the amount-weighted mean delta.
// Amounts 2 at delta 10 (fraction 1) and 6 at delta -2 (fraction 0.5) weigh 2 and 3, giving amount
// 5 and delta (20 - 6) / 5 = 2.8. All sources are read before the product is written, so the
// product may itself be a source. Sources are not reduced.
RunResult<void> mix(RunState& state, const ir::ProcessMixing& mixing) {
    std::map<Index, double> total;                       // species -> amount
    std::map<std::pair<Index, Index>, double> weighted;  // (species, isotope) -> sum of delta x w
    std::map<std::pair<Index, Index>, double> weights;   // (species, isotope) -> sum of w
    for (const ir::MixingSource& source : mixing.sources) {
        if (source.reservoir >= state.reservoirs.size()) continue;
        for (const auto& [species, pool] : state.reservoirs[source.reservoir].pools) {
            const double w = pool.amount * source.fraction;
            total[species] += w;
            for (const auto& [isotope, delta] : pool.deltas) {
                weighted[{species, isotope}] += delta * w;
                // Weights are kept per isotope, apart from the species total, because a pool
                // without a delta for an isotope adds to the amount but must not pull the mean
                // towards zero.
                weights[{species, isotope}] += w;
            }
        }
    }
    if (mixing.product >= state.reservoirs.size()) {
        return run_failure(
            "ZR402", "mixing into reservoir " + std::to_string(mixing.product) + " which does not exist");
    }
    ReservoirState& product = state.reservoirs[mixing.product];
    // This replaces the amount rather than adding to it: what the product held before counts only
    // if it is listed as a source. Species found in no source keep their pools unchanged.
    for (const auto& [species, amount] : total) product.pools[species].amount = amount;
    for (const auto& [key, sum] : weighted) {
        const double weight = weights[key];
        PoolState* pool = product.pools.find(key.first);
        // With zero total weight there is no mean to take, so the division is skipped and the
        // product's delta stays as it was.
        if (weight > 0.0 && pool != nullptr) pool->deltas.assign(key.second, sum / weight);
    }
    ++state.layout;  // pools and deltas may have been added
    return {};
}

// Applies the listed processes once each, in order, with a row after each one, so a later process
// works on the state an earlier one left. The caller must have checked that the graph has a
// simulation.
RunResult<void> run_by_extent(RunState& state) {
    const ir::Simulation& simulation = *state.graph.simulation;
    if (!state.series.empty()) {
        std::vector<std::string> names;
        for (const auto& [index, points] : state.series) {
            if (index < state.graph.parameters.size()) names.push_back(state.graph.parameters[index].name);
        }
        // Sorting makes the message independent of the order in which the series are stored.
        std::ranges::sort(names);
        state.diagnostics.push_back(
            diagnostic("ZR306", "warning",
                       "the model advances by extent, so it has no clock, and " + join(names, ", ") +
                           " is read at the backend's first recorded state and nowhere else"));
    }
    for (const Index index : simulation.processes) {
        if (index >= state.graph.processes.size()) {
            return run_failure("ZR402",
                               "the model lists process " + std::to_string(index) + " which does not exist");
        }
        const ir::Process& process = state.graph.processes[index];
        RunResult<void> applied;
        if (const auto* transfer = std::get_if<ir::ProcessTransfer>(&process.kind)) {
            if (!process.extent) {
                return run_failure("ZR402",
                                   "`" + process.name + "` has no extent and the model is extent-driven");
            }
            auto v = checked_extent(state, process);
            if (!v) return std::unexpected(std::move(v.error()));
            applied = apply_process(state, process, transfer->reactant, transfer->product, *v);
        } else if (const auto* mixing = std::get_if<ir::ProcessMixing>(&process.kind)) {
            applied = mix(state, *mixing);
        } else {
            // Adsorption, uptake and exchange put their two participants in the positions that a
            // transfer uses for reactant and product, so one apply_process call serves them all.
            Index first = 0;
            Index second = 0;
            if (const auto* a = std::get_if<ir::ProcessAdsorption>(&process.kind)) {
                first = a->reactant, second = a->sorbent;
            } else if (const auto* u = std::get_if<ir::ProcessUptake>(&process.kind)) {
                first = u->reactant, second = u->sorbent;
            } else if (const auto* e = std::get_if<ir::ProcessExchange>(&process.kind)) {
                first = e->phase_a, second = e->phase_b;
            }
            // Unlike a transfer, these kinds may omit the extent; 0.0 is then passed on.
            double v = 0.0;
            if (process.extent) {
                auto checked = checked_extent(state, process);
                if (!checked) return std::unexpected(std::move(checked.error()));
                v = *checked;
            }
            applied = apply_process(state, process, first, second, v);
        }
        // Returning before record_row means a process that failed adds no row.
        if (!applied) return applied;
        record_row(state);
    }
    return {};
}

// The reacted fraction of one kinetic transfer in a step of `dt` seconds; nullopt skips it.
// `constant`: the rate law's constant when it is known to be the same all run.
RunResult<std::optional<double>> reacted_fraction(const RunState& state, const ir::Process& process,
                                                  const ir::ProcessTransfer& transfer, double dt,
                                                  const std::optional<double>& constant) {
    // Needs process.kinetics to be set; run_by_time leaves out processes without it.
    const ir::RateLaw& law = process.kinetics->rate;
    if (const auto* zero = std::get_if<ir::RateZeroOrder>(&law)) {
        auto k = constant ? RunResult<double>(*constant) : evaluate_expr(state, zero->constant);
        if (!k) return std::unexpected(std::move(k.error()));
        // The source reservoir takes precedence, and the location serves when there is none. With
        // neither, the transfer is skipped for this step.
        const auto reservoir = process.from ? process.from : process.location;
        if (!reservoir || *reservoir >= state.reservoirs.size()) return std::nullopt;
        const PoolState* pool = state.reservoirs[*reservoir].pools.find(transfer.reactant);
        if (pool == nullptr) return std::nullopt;
        const double x = pool->amount;
        // An exhausted pool skips the transfer, which also keeps the division below away from
        // zero.
        if (x <= 0.0) return std::nullopt;
        // Zero order removes a fixed amount per second, so the fraction depends on what is left: k
        // = 0.2, dt = 10 and x = 8 give 2 / 8 = 0.25.
        double f = *k * dt / x;
        // This test must come before the clamp: std::min(f, 1.0) returns a NaN f unchanged, and
        // the `f <= 0.0` test would let it through as well.
        if (std::isnan(f)) {
            return run_failure("ZR302", "`" + process.name + "` has a rate constant of " +
                                            message_number(*k) + ", which gives no reacted fraction");
        }
        // A step cannot take more than the pool holds: a demand of 2 from a pool of 1.5 gives
        // 1.33, cut to 1. A zero or negative fraction is then skipped, so a negative constant does
        // not run the transfer backwards.
        f = std::min(f, 1.0);
        if (f <= 0.0) return std::nullopt;
        return f;
    }
    if (const auto* first = std::get_if<ir::RateFirstOrder>(&law)) {
        auto k = constant ? RunResult<double>(*constant) : evaluate_expr(state, first->constant);
        if (!k) return std::unexpected(std::move(k.error()));
        // The exponential form does not depend on how the time is divided: k = 0.1 over 5 s reacts
        // 0.393, and two steps of 2.5 s leave 0.779 x 0.779 = 0.607, the same remainder.
        const double f = 1.0 - std::exp(-*k * dt);
        if (f <= 0.0) return std::nullopt;
        return f;
    }
    return run_failure("ZR402", "rate law " + rate_law_text(law) + " is not implemented yet");
}

// Each pass tests the stopping condition, picks the step length, applies the kinetic transfers in
// order, advances the clock and records if a row is due. Transfers act one after another, so a
// later one sees the amounts already changed by earlier ones in the same step.
RunResult<void> run_by_time(RunState& state) {
    const ir::ModelGraph& graph = state.graph;
    const ir::Simulation& simulation = *graph.simulation;

    std::vector<std::string> with_extent;
    for (const Index index : simulation.processes) {
        if (index < graph.processes.size() && graph.processes[index].extent) {
            with_extent.push_back(graph.processes[index].name);
        }
    }
    if (!with_extent.empty()) {
        state.diagnostics.push_back(diagnostic("ZR306", "warning",
                                               "the model advances by time, so the extent stated by " +
                                                   join(with_extent, ", ") + " is not read"));
    }
    if (!simulation.step_seconds) return run_failure("ZR402", "time-driven progress needs a step");
    if (!simulation.stop) return run_failure("ZR402", "time-driven progress needs a stopping condition");
    const double step = *simulation.step_seconds;
    if (0.0 >= step) return run_failure("ZR402", "the step must be positive");
    const ir::StopCondition& stop = *simulation.stop;
    const bool stops_in_time = std::holds_alternative<ir::SubjectTime>(stop.subject);

    // The kinetic processes in order, each with its plan; the others take no part in a step.
    struct KineticStep {
        // Points into state.graph, so the graph's process list must not change while the steps are
        // in use.
        const ir::Process* process = nullptr;
        const ir::ProcessTransfer* transfer = nullptr;  // null: the step fails when it is reached
        std::optional<double> constant;  // the rate law's constant, when it is the same all run
        bool first_order = false;
        ProcessPlan plan;
    };
    std::vector<KineticStep> kinetic;
    kinetic.reserve(simulation.processes.size());
    for (const Index index : simulation.processes) {
        if (index >= graph.processes.size()) continue;
        const ir::Process& process = graph.processes[index];
        if (!process.kinetics) continue;
        KineticStep k;
        k.process = &process;
        k.transfer = std::get_if<ir::ProcessTransfer>(&process.kind);
        if (k.transfer == nullptr) {
            // Queued without a plan so that the failure comes when a step reaches it. If the
            // stopping condition already holds at the start, the run ends without that failure.
            kinetic.push_back(std::move(k));
            continue;
        }
        const ir::RateLaw& law = process.kinetics->rate;
        if (const auto* first = std::get_if<ir::RateFirstOrder>(&law)) {
            k.first_order = true;
            // An empty result leaves the constant to be evaluated again in every step.
            k.constant = constant_value(state, first->constant);
        } else if (const auto* zero = std::get_if<ir::RateZeroOrder>(&law)) {
            k.constant = constant_value(state, zero->constant);
        }
        // Planned once here, so the loop below only has to supply the fraction.
        k.plan = plan_process(process, k.transfer->reactant, k.transfer->product);
        kinetic.push_back(std::move(k));
    }
    const std::optional<double> sampling = graph.sampling_seconds;

    for (std::uint64_t n = 0;; ++n) {
        double subject = state.clock;
        if (!stops_in_time) {
            auto s = evaluate_subject(state, stop.subject);
            if (!s) return std::unexpected(std::move(s.error()));
            subject = *s;
        }
        // Tested before stepping, so a condition that already holds runs no step at all. The final
        // state gets a row of its own only if the clock has moved past the last recorded one.
        if (comparison_holds(stop.comparison, subject, stop.value)) {
            if (state.clock > state.last_recorded) record_row(state);
            return {};
        }
        double dt = step;
        if (stops_in_time) {
            const double remaining = stop.value - state.clock;
            // Shortens the last step to land on the stopping time: with a step of 10 and a stop at
            // 25, the step from 20 is 5. When nothing remains but the condition is still false, as
            // with `greater` at exactly 25, the full step is kept so that the clock moves on.
            if (remaining > 0.0 && remaining < step) dt = remaining;
        }
        for (KineticStep& k : kinetic) {
            if (k.transfer == nullptr) {
                return run_failure("ZR402",
                                   "`" + k.process->name + "` is kinetic but does not move a species");
            }
            double f = 0.0;
            // Shortcut for a first-order law with a fixed constant, which needs nothing from the
            // state. The formula and the skip rule must stay the same as in reacted_fraction.
            if (k.first_order && k.constant) {
                // As reacted_fraction, without its result's wrapping.
                f = 1.0 - std::exp(-*k.constant * dt);
                if (f <= 0.0) continue;
            } else {
                auto reacted = reacted_fraction(state, *k.process, *k.transfer, dt, k.constant);
                if (!reacted) return std::unexpected(std::move(reacted.error()));
                // Two layers: the outer result carries a failure, the inner optional says that
                // this transfer sits out the step.
                if (!*reacted) continue;
                f = **reacted;
            }
            if (auto applied = apply_process(state, k.plan, f); !applied) return applied;
        }
        state.clock = state.clock + dt;
        // The half-step slack picks the step nearest to the sampling interval and absorbs rounding
        // in the clock. Sampling every 10 with a step of 3 is due from 8.5, so the row falls at 9
        // rather than 12. Without a positive interval, every step is recorded.
        if (!sampling || *sampling <= 0.0 || state.clock - state.last_recorded >= *sampling - 0.5 * dt) {
            record_row(state);
        }
        // Ends runs whose condition is never met. The check follows the recording, so rows written
        // up to this point remain in the state.
        if (n >= kStepLimit) {
            return run_failure("ZR301", "the stopping condition was not reached within a million steps");
        }
    }
}

}  // namespace

// The simulation name keeps its default when the graph has no simulation.
ir::ModelInfo model_info(const ir::ModelGraph& graph) {
    ir::ModelInfo info;
    info.ir_version = graph.provenance.ir_version;
    info.source_path = graph.provenance.source_path;
    info.source_sha256 = graph.provenance.source_sha256;
    if (graph.simulation) info.simulation = graph.simulation->name;
    return info;
}

// Takes the state by value, so its snapshots and diagnostics can be moved into the outcome at the
// end.
SimulationOutcome simulate(RunState state) {
    SimulationOutcome outcome;
    ir::RunResults& results = outcome.results;
    results.format_version = ir::results_format_version;
    results.engine = ir::EngineInfo{kEngineName, kEngineVersion};
    results.model = model_info(state.graph);

    ColumnSet columns = build_columns(state.graph);
    RunResult<void> progress;
    if (!state.graph.simulation) {
        progress = run_failure("ZR402", "the model declares no MODEL block, there is nothing to run");
    } else {
        size_t pools = 0;
        for (const ReservoirState& r : state.reservoirs) pools += r.pools.size();
        state.initial_amounts.reserve(pools);
        for (Index r = 0; r < state.reservoirs.size(); ++r) {
            for (const auto& [species, pool] : state.reservoirs[r].pools) {
                // Captured before any process runs, since the pool amounts are overwritten in
                // place from then on.
                state.initial_amounts[{state.reservoirs[r].name, species}] = pool.amount;
            }
        }
        plan_recording(state, columns.keys);
        record_row(state);
        // Any progress setting other than extent is run by time.
        progress = state.graph.simulation->progress == ir::Progress::extent ? run_by_extent(state)
                                                                            : run_by_time(state);
    }

    results.columns = std::move(columns.columns);
    results.rows = std::move(state.snapshots);
    results.diagnostics = std::move(state.diagnostics);
    for (FactorUse& use : state.factor_uses) {
        if (use.database) {
            // A factor use can add a note on its source, a warning, both or neither. They follow
            // the diagnostics raised during the run.
            results.diagnostics.push_back(
                diagnostic("ZR002", "note", use.label + ": factor from " + use.citation));
        }
        if (use.warning) {
            results.diagnostics.push_back(diagnostic("ZR212", "warning", use.label + ": " + *use.warning));
        }
    }
    // Set last and without an early return, so a failure travels alongside the columns, rows and
    // diagnostics gathered before it.
    if (!progress) outcome.failure = std::move(progress.error());
    return outcome;
}

}  // namespace zrl::engine
