/*
 * Takes a model graph through the stages of a run and turns the outcome into one `RunResults`.
 * `set_up_run` loads databases, fills in standards, runs the backends and applies what they
 * export, then has `build_initial_state` derive the starting deltas and hands the state to
 * `simulate`. The order is needed: standards must be complete before deltas are derived, and
 * exported constants must be in the graph before it moves into the state. A failure before the
 * simulation gives results without rows, while one during it is appended to what was recorded.
 */
#include "zrl/engine/run.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zrl/engine/evaluate.h"
#include "zrl/engine/model_databases.h"
#include "zrl/engine/simulate.h"

namespace zrl::engine {

namespace {

// Folds just the letters A to Z, so the result does not depend on the locale and other bytes must
// match exactly. Texts of different length are unequal.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

ir::RunDiagnostic error_diagnostic(const RunFailure& failure) {
    return ir::RunDiagnostic{failure.code, "error", failure.message, std::nullopt};
}

}  // namespace

// Used where no simulation outcome exists yet. Columns and rows keep their empty defaults, and the
// error is the one diagnostic, so notes gathered before the failure are not part of it.
ir::RunResults failed_results(const ir::ModelInfo& model, std::string_view code, std::string_view message) {
    ir::RunResults results;
    results.format_version = ir::results_format_version;
    results.engine = ir::EngineInfo{kEngineName, kEngineVersion};
    results.model = model;
    results.diagnostics.push_back(
        ir::RunDiagnostic{std::string(code), "error", std::string(message), std::nullopt});
    return results;
}

// Consumes the graph, also on failure, so a caller must copy what it needs from it beforehand. The
// database, the exported series and `initial_amounts` are not filled here.
RunResult<RunState> build_initial_state(ir::ModelGraph graph, const BackendBridge& backends) {
    for (const std::string& capability : graph.requires_) {
        // The name is compared first, so the executable is looked for only when the model asks for
        // it. Testing `find_executable` before the call matters because calling an empty
        // std::function throws.
        const bool provided = equals_ascii_ci(capability, "phreeqc") && backends.find_executable &&
                              backends.find_executable().has_value();
        if (!provided) {
            return run_failure("ZR401", "capability `" + capability + "` is not provided by this engine");
        }
    }

    RunState state;
    state.reservoirs.reserve(graph.reservoirs.size());
    for (const ir::Reservoir& reservoir : graph.reservoirs) {
        ReservoirState rs;
        rs.name = reservoir.name;
        for (const ir::Pool& pool : reservoir.pools) {
            PoolState ps;
            ps.amount = pool.amount.value;
            for (const ir::Composition& composition : pool.compositions) {
                // The index comes from the model and may lie past the end of the list. A null
                // pointer lets that case share the error for an isotope without a standard.
                const ir::IsotopeSystem* system = composition.isotope < graph.isotopes.size()
                                                      ? &graph.isotopes[composition.isotope]
                                                      : nullptr;
                if (system == nullptr || !system->standard) {
                    return run_failure("ZR402", "isotope " + std::to_string(composition.isotope) +
                                                    " has no standard, no delta can be derived");
                }
                const ir::Standard& standard = *system->standard;
                // Written as a negated comparison so that NaN is refused along with zero and
                // negative ratios; the second test catches infinity. The ratio is a divisor below.
                if (!(standard.ratio > 0.0) || !std::isfinite(standard.ratio)) {
                    return run_failure("ZR402", "the standard `" + standard.name + "` of " +
                                                    system->notation + " has the ratio " +
                                                    message_number(standard.ratio) +
                                                    ", so no delta can be derived");
                }
                // For example, a ratio of 0.1003 against a standard of 0.1 gives 1.003, less 1 is
                // 0.003, times 1000 is 3 permil.
                const double delta = (composition.ratio / standard.ratio + (-1.0)) * 1000.0;
                // The standard is finite and positive here, so this catches a composition ratio
                // that is NaN or infinite, or a result that overflows.
                if (!std::isfinite(delta)) {
                    return run_failure("ZR302", "the ratio " + message_number(composition.ratio) + " of " +
                                                    system->notation + " gives a non-finite delta");
                }
                ps.deltas.assign(composition.isotope, delta);
            }
            rs.pools.assign(pool.species, std::move(ps));
        }
        state.reservoirs.push_back(std::move(rs));
    }
    // Moved last, because the loops above read reservoirs and standards from the graph by
    // reference.
    state.graph = std::move(graph);
    return state;
}

ir::RunResults set_up_run(ir::ModelGraph graph, const std::optional<std::filesystem::path>& model_folder,
                          const BackendBridge& backends) {
    // Taken before the graph is moved away, so that every later failure can still describe the
    // model.
    const ir::ModelInfo info = model_info(graph);
    std::vector<ir::RunDiagnostic> notes;

    IsotopeDatabase database;
    if (!graph.provenance.databases.empty()) {
        auto loaded = load_model_databases(graph, model_folder);
        if (!loaded) return failed_results(info, loaded.error().code, loaded.error().message);
        database = std::move(*loaded);
        // Changes the graph's standards, so it must come before the search for missing ones. The
        // notes wait until the simulation has returned its own diagnostics.
        for (auto& [notation, source] : adopt_database_standards(graph, database)) {
            notes.push_back(ir::RunDiagnostic{
                "ZR002", "note", "standard for " + notation + " taken from " + source, std::nullopt});
        }
    }

    // Collects all the gaps first, so one message can name them together, such as "53Cr/52Cr,
    // 56Fe/54Fe".
    std::vector<std::string> missing;
    for (const ir::IsotopeSystem& system : graph.isotopes) {
        if (!system.standard) missing.push_back(system.notation);
    }
    if (!missing.empty()) {
        std::string list;
        for (std::size_t i = 0; i < missing.size(); ++i) list += (i > 0 ? ", " : "") + missing[i];
        return failed_results(info, "ZR402",
                              "no standard for " + list + "; declare one or name a database that carries it");
    }

    std::vector<ir::BackendRun> runs;
    std::map<std::uint64_t, Series> series;
    if (!graph.backends.empty()) {
        // A bridge without a `run` function falls back to the PHREEQC one.
        auto outcome =
            backends.run ? backends.run(graph, model_folder) : phreeqc_backends().run(graph, model_folder);
        if (!outcome) return failed_results(info, outcome.error().code, outcome.error().message);
        runs = std::move(outcome->runs);
        // Constants are applied in the order they were exported, so the last one for a parameter
        // holds. An index outside the parameter list is ignored.
        for (const ExportedValue& value : outcome->values) {
            if (const auto* c = std::get_if<ExportedConstant>(&value)) {
                if (c->parameter < graph.parameters.size())
                    graph.parameters[c->parameter].value = ir::Expr::constant(c->value);
            }
        }
        // A second pass over mutable values lets the points be moved instead of copied. A later
        // series for the same parameter replaces the earlier one as a whole; the two are not
        // merged.
        for (ExportedValue& value : outcome->values) {
            if (auto* s = std::get_if<ExportedSeries>(&value)) series[s->parameter] = std::move(s->points);
        }
    }

    auto state = build_initial_state(std::move(graph), backends);
    if (!state) {
        ir::RunResults failed = failed_results(info, state.error().code, state.error().message);
        // The backends have already run by this point, so their record is kept even though the
        // state could not be built.
        failed.backends = std::move(runs);
        return failed;
    }
    state->database = std::move(database);
    state->series = std::move(series);

    SimulationOutcome outcome = simulate(std::move(*state));
    ir::RunResults results = std::move(outcome.results);
    // Places the notes after the simulation's own diagnostics and before its error.
    for (ir::RunDiagnostic& note : notes) results.diagnostics.push_back(std::move(note));
    // A failure keeps what the run recorded before it and comes last.
    if (outcome.failure) results.diagnostics.push_back(error_diagnostic(*outcome.failure));
    results.backends = std::move(runs);
    return results;
}

ir::RunResults run_model(ir::ModelGraph graph, const std::optional<std::filesystem::path>& model_folder,
                         const BackendBridge& backends) {
    return set_up_run(std::move(graph), model_folder, backends);
}

ir::RunResults run_model(ir::ModelGraph graph, const std::optional<std::filesystem::path>& model_folder) {
    return run_model(std::move(graph), model_folder, phreeqc_backends());
}

}  // namespace zrl::engine
