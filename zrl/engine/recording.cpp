/*
 * Turns the state of a run into rows of numbers for its output columns. build_columns describes
 * each output and writes a text key for it, plan_recording resolves such keys into lists of places
 * in the state, and record_row reads those places to append one row, with NaN for a missing value.
 * The plan must exist before a row is recorded and holds reservoir indices, so it has to be made
 * again if the reservoirs are reordered. evaluate_subject computes the same kinds of quantity for
 * one subject directly, without keys or a plan.
 */
#include "zrl/engine/recording.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "zrl/engine/evaluate.h"

namespace zrl::engine {

namespace {

std::string decimal(std::uint64_t value) {
    return std::to_string(value);
}

// A decimal index as keys write it: no sign, no leading zero, within 32 bits.
std::optional<Index> parse_index(std::string_view text) {
    // The text 0 passes but 07 does not, so each index has just one spelling, the one that decimal
    // produces. Otherwise two different keys could name the same variable.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    Index value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for the type sets ec, and text left over, as in 12x, leaves ptr short of
    // the end. Both mean that the text is not an index.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> initial_amount(const RunState& state, const std::string& reservoir, Index species) {
    // Start amounts are stored under the reservoir's name and not its index, so reservoirs that
    // share a name also share the entry.
    auto it = state.initial_amounts.find({reservoir, species});
    if (it == state.initial_amounts.end()) return std::nullopt;
    return it->second;
}

std::optional<double> remaining_fraction(double amount, const std::optional<double>& initial) {
    // Written as a negated comparison so that a NaN start amount is rejected along with zero and
    // negative ones. The result is not clamped: 3 mol left of 2 mol at the start gives 1.5.
    if (!initial || !(*initial > 0.0)) return std::nullopt;
    return amount / *initial;
}

std::string reservoir_text(const ir::ModelGraph& graph, Index reservoir) {
    // An index outside the graph is written as a number. This text also goes into the column's
    // key, so an unknown reservoir still produces a well-formed key.
    return reservoir < graph.reservoirs.size() ? graph.reservoirs[reservoir].name : decimal(reservoir);
}

std::optional<std::string> species_text(const ir::ModelGraph& graph, Index species) {
    if (species < graph.species.size()) return graph.species[species].formula;
    return std::nullopt;
}

std::optional<std::string> isotope_text(const ir::ModelGraph& graph, Index isotope) {
    if (isotope < graph.isotopes.size()) return graph.isotopes[isotope].notation;
    return std::nullopt;
}

std::string composition_unit(const ir::ModelGraph& graph, Index isotope) {
    return isotope < graph.isotopes.size() && graph.isotopes[isotope].relative ? "permil (relative)"
                                                                               : "permil";
}

// Whether `source` is written in a row of the current state, and its value there.
struct Written {
    // False means the variable has no place in the current row, and record_row goes on to another
    // source. True without a value means it is there but undefined, which ends the search with
    // NaN.
    bool written = false;
    std::optional<double> value;
};

Written read_source(const RunState& state, const VariableSource& source) {
    switch (source.kind) {
        case SourceKind::time:
            return {true, state.clock};
        case SourceKind::parameter: {
            // Evaluated anew for each row, since a parameter's expression may depend on the clock.
            // A failed or non-finite result still counts as written.
            auto value = evaluate_expr(state, ir::Expr::parameter(source.parameter));
            if (!value || !std::isfinite(*value)) return {true, std::nullopt};
            return {true, *value};
        }
        case SourceKind::composition: {
            auto c = reservoir_composition(state.reservoirs[source.reservoir], source.isotope);
            if (!c) return {};
            return {true, *c};
        }
        default:
            break;
    }
    // The kinds left over all describe a single pool, so without that pool nothing is written. The
    // reservoir index is not checked here because sources_for_key takes it from the state's own
    // list.
    const PoolState* pool = state.reservoirs[source.reservoir].pools.find(source.species);
    if (pool == nullptr) return {};
    switch (source.kind) {
        case SourceKind::amount:
            return {true, pool->amount};
        case SourceKind::remaining:
            return {true, remaining_fraction(pool->amount, source.initial)};
        case SourceKind::reacted: {
            auto remaining = remaining_fraction(pool->amount, source.initial);
            // Without a positive start amount the fraction is undefined, yet the pool exists, so
            // the cell is written without a value.
            if (!remaining) return {true, std::nullopt};
            return {true, 1.0 - *remaining};
        }
        case SourceKind::pool_delta: {
            const double* delta = pool->deltas.find(source.isotope);
            if (delta == nullptr) return {};
            return {true, *delta};
        }
        default:
            return {};
    }
}

// The reservoirs by name and the parameters by id, indexed once for a whole plan.
struct PlanIndex {
    // The names are views into the state's strings, so the index must not outlive the state or be
    // used after its reservoirs have changed.
    std::vector<std::pair<std::string_view, Index>> reservoirs;  // (name, index), sorted
    std::vector<Index> parameter_ids;                            // sorted

    explicit PlanIndex(const RunState& state) {
        reservoirs.reserve(state.reservoirs.size());
        for (Index r = 0; r < state.reservoirs.size(); ++r)
            reservoirs.emplace_back(state.reservoirs[r].name, r);
        std::ranges::sort(reservoirs);
        parameter_ids.reserve(state.graph.parameters.size());
        for (const ir::Parameter& p : state.graph.parameters) parameter_ids.push_back(p.id);
        std::ranges::sort(parameter_ids);
    }

    bool has_parameter(Index id) const { return std::ranges::binary_search(parameter_ids, id); }

    // Appends to `out` the reservoirs named `name`, in index order.
    void named(std::string_view name, std::vector<Index>& out) const {
        // Pairs sort by name and then by index, so the pair of the name and 0 is the lowest
        // possible one for that name. The search lands on its first reservoir, and the loop
        // collects any others of the same name.
        auto it = std::ranges::lower_bound(reservoirs, std::pair<std::string_view, Index>{name, 0});
        for (; it != reservoirs.end() && it->first == name; ++it) out.push_back(it->second);
    }
};

// The state variables whose key text equals `key`, in the order a row writes them. A
// reservoir's key starts with its name and a '#', so only the key's prefixes that end
// before a '#' can name one.
std::vector<VariableSource> sources_for_key(const RunState& state, const PlanIndex& index,
                                            std::string_view key, std::vector<Index>& candidates) {
    std::vector<VariableSource> sources;
    if (key == "time") {
        sources.push_back({SourceKind::time});
        return sources;
    }
    constexpr std::string_view kParameter = "parameter#";
    // There is no return after a match, because a reservoir may itself be called parameter. The
    // key parameter#3 then also means isotope 3 in that reservoir, and both sources are kept, the
    // parameter first.
    if (key.starts_with(kParameter)) {
        if (auto id = parse_index(key.substr(kParameter.size())); id && index.has_parameter(*id)) {
            VariableSource s{SourceKind::parameter};
            s.parameter = *id;
            sources.push_back(s);
        }
    }
    candidates.clear();
    // A name may itself contain a '#', so every prefix is tried: a#b#1#amount is looked up as a,
    // a#b and a#b#1.
    for (std::size_t at = key.find('#'); at != std::string_view::npos; at = key.find('#', at + 1)) {
        index.named(key.substr(0, at), candidates);
    }
    // The candidates were gathered by prefix length. Sorting restores index order, on which the
    // choice between several sources in record_row depends.
    std::ranges::sort(candidates);
    for (Index r : candidates) {
        const std::string& name = state.reservoirs[r].name;
        // The extra character skipped is the '#' that ended the prefix. For a reservoir called
        // soil, soil#0#1 leaves 0#1, which is isotope 1 in the pool of species 0.
        const std::string_view rest = key.substr(name.size() + 1);
        VariableSource s;
        s.reservoir = r;
        const auto hash = rest.find('#');
        // A single number after the name is an isotope and means the composition of the whole
        // reservoir, not of one pool.
        if (hash == std::string_view::npos) {
            auto isotope = parse_index(rest);
            if (!isotope) continue;
            s.kind = SourceKind::composition;
            s.isotope = *isotope;
            sources.push_back(s);
            continue;
        }
        auto species = parse_index(rest.substr(0, hash));
        // This also drops readings that took too short a name. With reservoirs a and a#b, the key
        // a#b#0 leaves b#0 for a, and b is not a species index.
        if (!species) continue;
        s.species = *species;
        const std::string_view tail = rest.substr(hash + 1);
        if (tail == "amount") {
            s.kind = SourceKind::amount;
        } else if (tail == "remaining" || tail == "reacted") {
            s.kind = tail == "remaining" ? SourceKind::remaining : SourceKind::reacted;
            // The start amount is looked up once here and stored in the source, so initial_amounts
            // must be filled before the plan is made.
            s.initial = initial_amount(state, name, *species);
        } else if (auto isotope = parse_index(tail)) {
            s.kind = SourceKind::pool_delta;
            s.isotope = *isotope;
        } else {
            continue;
        }
        sources.push_back(s);
    }
    return sources;
}

}  // namespace

// Averages the deltas weighted by amount: 3 mol at 4 and 1 mol at 0 give 3. Pools that are empty,
// negative or without this isotope count in neither sum, and if none remains there is no value,
// which also avoids dividing by zero.
std::optional<double> reservoir_composition(const ReservoirState& reservoir, Index isotope) {
    double sum = 0.0;
    double weight = 0.0;
    for (const auto& [species, pool] : reservoir.pools) {
        if (pool.amount <= 0.0) continue;
        const double* delta = pool.deltas.find(isotope);
        if (delta == nullptr) continue;
        weight += pool.amount;
        sum += pool.amount * *delta;
    }
    if (weight > 0.0) return sum / weight;
    return std::nullopt;
}

// An absent reservoir, pool or delta reads as 0 for amounts and compositions, where a recorded row
// would hold NaN. Only the fractions can fail, because they need an existing reservoir and a
// positive start amount to divide by.
RunResult<double> evaluate_subject(const RunState& state, const ir::Subject& subject) {
    auto fraction_remaining = [&](Index reservoir, Index species) -> RunResult<double> {
        if (reservoir >= state.reservoirs.size()) {
            return run_failure("ZR402", "reservoir " + decimal(reservoir) + " does not exist");
        }
        const ReservoirState& r = state.reservoirs[reservoir];
        auto initial = initial_amount(state, r.name, species);
        if (!initial || !(*initial > 0.0)) {
            return run_failure("ZR402", "`" + r.name + "` holds no " + decimal(species) +
                                            " at the start, so no fraction of it can remain");
        }
        const PoolState* pool = r.pools.find(species);
        // The species was there at the start and its pool is gone, so nothing remains and the
        // reacted fraction becomes 1.
        if (pool == nullptr) return 0.0;
        return pool->amount / *initial;
    };

    if (std::holds_alternative<ir::SubjectTime>(subject)) return state.clock;
    if (const auto* a = std::get_if<ir::SubjectAmount>(&subject)) {
        if (a->reservoir >= state.reservoirs.size()) return 0.0;
        const PoolState* pool = state.reservoirs[a->reservoir].pools.find(a->species);
        return pool ? pool->amount : 0.0;
    }
    if (const auto* c = std::get_if<ir::SubjectComposition>(&subject)) {
        if (c->reservoir >= state.reservoirs.size()) return 0.0;
        return reservoir_composition(state.reservoirs[c->reservoir], c->isotope).value_or(0.0);
    }
    if (const auto* p = std::get_if<ir::SubjectPoolComposition>(&subject)) {
        if (p->reservoir >= state.reservoirs.size()) return 0.0;
        const PoolState* pool = state.reservoirs[p->reservoir].pools.find(p->species);
        if (pool == nullptr) return 0.0;
        const double* delta = pool->deltas.find(p->isotope);
        return delta ? *delta : 0.0;
    }
    if (const auto* f = std::get_if<ir::SubjectFractionRemaining>(&subject)) {
        return fraction_remaining(f->reservoir, f->species);
    }
    const auto& reacted = std::get<ir::SubjectFractionReacted>(subject);
    auto remaining = fraction_remaining(reacted.reservoir, reacted.species);
    // Passes the failure on unchanged, since there is no value to subtract from 1.
    if (!remaining) return remaining;
    return 1.0 - *remaining;
}

// Columns and keys are appended together, so the same position in both lists belongs to the same
// output. The keys must keep the form that sources_for_key takes apart: name, '#', index and, for
// a pool, another '#' with what is wanted of it.
ColumnSet build_columns(const ir::ModelGraph& graph) {
    ColumnSet set;
    for (const ir::Output& output : graph.outputs) {
        ir::ResultColumn column;
        column.name = output.label;
        std::string key;
        const ir::Variable& v = output.variable;
        if (std::holds_alternative<ir::VariableTime>(v)) {
            column.kind = ir::ColumnKind::time;
            column.unit = "s";
            key = "time";
        } else if (const auto* a = std::get_if<ir::VariableAmount>(&v)) {
            column.kind = ir::ColumnKind::amount;
            column.unit = "mol/kgw";
            column.reservoir = reservoir_text(graph, a->reservoir);
            column.species = species_text(graph, a->species);
            key = *column.reservoir + "#" + decimal(a->species) + "#amount";
        } else if (const auto* c = std::get_if<ir::VariableComposition>(&v)) {
            column.kind = ir::ColumnKind::composition;
            column.unit = composition_unit(graph, c->isotope);
            column.reservoir = reservoir_text(graph, c->reservoir);
            column.isotope = isotope_text(graph, c->isotope);
            key = *column.reservoir + "#" + decimal(c->isotope);
        } else if (const auto* p = std::get_if<ir::VariablePoolComposition>(&v)) {
            column.kind = ir::ColumnKind::pool_composition;
            column.unit = composition_unit(graph, p->isotope);
            column.reservoir = reservoir_text(graph, p->reservoir);
            column.species = species_text(graph, p->species);
            column.isotope = isotope_text(graph, p->isotope);
            key = *column.reservoir + "#" + decimal(p->species) + "#" + decimal(p->isotope);
        } else if (const auto* fr = std::get_if<ir::VariableFractionRemaining>(&v)) {
            column.kind = ir::ColumnKind::fraction_remaining;
            column.unit = "1";
            column.reservoir = reservoir_text(graph, fr->reservoir);
            column.species = species_text(graph, fr->species);
            key = *column.reservoir + "#" + decimal(fr->species) + "#remaining";
        } else if (const auto* fx = std::get_if<ir::VariableFractionReacted>(&v)) {
            column.kind = ir::ColumnKind::fraction_remaining;
            column.unit = "1";
            column.reservoir = reservoir_text(graph, fx->reservoir);
            column.species = species_text(graph, fx->species);
            key = *column.reservoir + "#" + decimal(fx->species) + "#reacted";
        } else if (const auto* pr = std::get_if<ir::VariableParameter>(&v)) {
            column.kind = ir::ColumnKind::parameter;
            column.unit = "1";
            // An unknown parameter leaves the column without a parameter name, but its key is
            // still written.
            if (pr->parameter < graph.parameters.size())
                column.parameter = graph.parameters[pr->parameter].name;
            key = "parameter#" + decimal(pr->parameter);
        }
        set.columns.push_back(std::move(column));
        set.keys.push_back(std::move(key));
    }
    return set;
}

void plan_recording(RunState& state, const std::vector<std::string>& keys) {
    // Replaces any earlier plan. Every key gets an entry, even an empty list when it matches
    // nothing, so that cells stay in step with the keys.
    state.recording.clear();
    state.recording.reserve(keys.size());
    const PlanIndex index(state);
    // One buffer serves all keys; sources_for_key clears it before use.
    std::vector<Index> candidates;
    for (const std::string& key : keys)
        state.recording.push_back(sources_for_key(state, index, key, candidates));
}

void record_row(RunState& state) {
    state.last_recorded = state.clock;
    std::vector<double>& row = state.row_scratch;
    row.clear();
    for (const auto& sources : state.recording) {
        double cell = std::numeric_limits<double>::quiet_NaN();  // absent
        // Searched from the back, so when several variables share a key, the last one with a place
        // in the current state supplies the cell. An earlier one is used only while the later ones
        // are absent.
        for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
            Written w = read_source(state, *it);
            if (w.written) {
                cell = w.value.value_or(std::numeric_limits<double>::quiet_NaN());
                break;
            }
        }
        row.push_back(cell);
    }
    // The span views row_scratch, which the next call clears and refills.
    state.snapshots.push_back(std::span<const double>(row));
}

}  // namespace zrl::engine
