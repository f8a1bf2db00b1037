// The one mutable record of a run and the records it holds.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zrl/engine/flat_map.h"
#include "zrl/engine/isotope_database.h"
#include "zrl/ir/model_graph.h"
#include "zrl/ir/run_results.h"

namespace zrl::engine {

using ir::Index;

struct PoolState {
    double amount = 0.0;
    FlatMap<Index, double> deltas;  // isotope index -> delta in permil
    friend bool operator==(const PoolState&, const PoolState&) = default;
};

struct ReservoirState {
    std::string name;
    FlatMap<Index, PoolState> pools;  // species index -> pool
    friend bool operator==(const ReservoirState&, const ReservoirState&) = default;
};

// A fractionation factor that a process took from a database.
struct FactorUse {
    std::string label;  // "{process} on {notation}"
    std::optional<std::string> database;
    std::string citation;
    std::optional<std::string> warning;

    friend bool operator==(const FactorUse&, const FactorUse&) = default;
};

// One state variable that can be recorded under a column's key (see recording.h). A key
// may name several variables (reservoir names can hold '#'); the last one that record
// order writes gives the cell.
enum class SourceKind : std::uint8_t { time, parameter, composition, amount, remaining, reacted, pool_delta };
struct VariableSource {
    SourceKind kind = SourceKind::time;
    Index reservoir = 0;
    Index species = 0;
    Index isotope = 0;
    Index parameter = 0;
    std::optional<double> initial;  // remaining, reacted: the initial amount when one exists
};

// One recorded row: the values of the variables the outputs ask for, in column order.
using Snapshot = ir::ResultRow;

using Series = std::vector<std::pair<double, double>>;  // (time in seconds, value)

struct NameIndexHash {
    std::size_t operator()(const std::pair<std::string, Index>& key) const noexcept {
        return std::hash<std::string>{}(key.first) * 31 + key.second;
    }
};

struct RunState {
    ir::ModelGraph graph;
    IsotopeDatabase database;
    std::vector<FactorUse> factor_uses;
    std::vector<ReservoirState> reservoirs;
    std::vector<ir::RunDiagnostic> diagnostics;
    ir::RecordedRows snapshots;
    std::vector<double> row_scratch;  // the row being recorded
    double clock = 0.0;
    // Counts the pools and deltas added during the run: code that adds one increments it,
    // so addresses taken into `reservoirs` are known to be stale (see SteadyPositions).
    std::uint64_t layout = 0;
    double last_recorded = -std::numeric_limits<double>::infinity();
    // The amount of each pool at the start, by reservoir name and species (a large model has
    // thousands, and nothing reads them in order).
    std::unordered_map<std::pair<std::string, Index>, double, NameIndexHash> initial_amounts;
    std::map<std::uint64_t, Series> series;  // parameter index -> exported series

    // What record_row stores: for each column, its candidate sources in recording order.
    std::vector<std::vector<VariableSource>> recording;
};

}  // namespace zrl::engine
