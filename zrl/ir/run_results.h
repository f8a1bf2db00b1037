// The outcome of one run: the recorded table, the run's diagnostics, the backend programs
// that ran and the results of identification searches. Member order is the file's order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zrl/ir/json_value.h"

namespace zrl::ir {

// Version of the results format that the engine writes into `RunResults::format_version`.
inline constexpr const char* results_format_version = "1.2";

struct EngineInfo {
    std::string name;
    std::string version;
    friend bool operator==(const EngineInfo&, const EngineInfo&) = default;
};

struct ModelInfo {
    std::string ir_version;
    std::optional<std::string> source_path;
    std::optional<std::string> source_sha256;
    std::optional<std::string> simulation;
    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

enum class ColumnKind : std::uint8_t { time, amount, composition, pool_composition, fraction_remaining, parameter };

struct ResultColumn {
    std::string name;
    ColumnKind kind = ColumnKind::time;
    std::string unit;
    std::optional<std::string> reservoir;  // omitted when absent (so are the three below)
    std::optional<std::string> species;
    std::optional<std::string> isotope;
    std::optional<std::string> parameter;
    friend bool operator==(const ResultColumn&, const ResultColumn&) = default;
};

// A run-time problem; `severity` is "error", "warning" or "note".
struct RunDiagnostic {
    std::string code;
    std::string severity;
    std::string message;
    std::optional<std::uint64_t> at_row;  // omitted when absent
    friend bool operator==(const RunDiagnostic&, const RunDiagnostic&) = default;
};

struct BackendRun {
    std::string name;
    std::string kind;
    std::string executable;
    std::string database;
    std::optional<std::string> database_sha256;  // omitted when absent
    std::map<std::string, double> exports;       // by column name, in byte order
    friend bool operator==(const BackendRun&, const BackendRun&) = default;
};

// Two numbers, written as a two-element array.
struct Pair {
    double first = 0.0;
    double second = 0.0;
    friend bool operator==(const Pair&, const Pair&) = default;
};

struct MeasuredGap {
    double gap_permil = 0.0;
    double standard_uncertainty_permil = 0.0;
    double coverage_factor = 0.0;
    double tolerance_permil = 0.0;
    Pair interval_permil;
    std::vector<std::string> assumptions;  // omitted when empty
    friend bool operator==(const MeasuredGap&, const MeasuredGap&) = default;
};

struct SearchCounts {
    std::uint64_t factors_searched = 0;
    std::uint64_t factors_excluded = 0;
    std::uint64_t explanations = 0;
    std::uint64_t compatible = 0;
    std::uint64_t incompatible = 0;
    friend bool operator==(const SearchCounts&, const SearchCounts&) = default;
};

enum class Verdict : std::uint8_t { compatible, incompatible };
enum class StepLaw : std::uint8_t { equilibrium, rayleigh };
enum class FactorUncertainty : std::uint8_t { range, stated, unknown };

struct ExplanationStep {
    std::string mechanism;
    std::optional<std::string> regime;   // omitted when absent
    std::optional<std::string> context;  // omitted when absent
    StepLaw law = StepLaw::equilibrium;
    Pair epsilon_interval_permil;
    FactorUncertainty factor_uncertainty = FactorUncertainty::unknown;
    std::optional<Pair> extent;  // omitted when absent
    std::string database;
    std::string citation;
    friend bool operator==(const ExplanationStep&, const ExplanationStep&) = default;
};

struct Explanation {
    Verdict verdict = Verdict::compatible;
    double residual_permil = 0.0;
    Pair predicted_permil;
    std::vector<ExplanationStep> steps;
    friend bool operator==(const Explanation&, const Explanation&) = default;
};

struct Exclusion {
    std::string database;
    std::string citation;
    std::string reason;
    friend bool operator==(const Exclusion&, const Exclusion&) = default;
};

struct IdentificationResult {
    std::string name;
    std::string mode;
    std::string source;
    std::string product;
    std::string product_is;
    MeasuredGap measured;
    SearchCounts counts;
    bool discriminates = false;
    std::vector<Explanation> explanations;
    std::vector<Exclusion> excluded;             // omitted when empty
    std::map<std::string, JsonValue> extensions;  // omitted when empty; by name, in byte order
    friend bool operator==(const IdentificationResult&, const IdentificationResult&) = default;
};

// One recorded instant: one value per column, in column order; absent values are null.
using ResultRow = std::vector<std::optional<double>>;

struct RunResults {
    std::string format_version;
    EngineInfo engine;
    ModelInfo model;
    std::vector<ResultColumn> columns;
    std::vector<ResultRow> rows;
    std::vector<RunDiagnostic> diagnostics;
    std::vector<BackendRun> backends;                     // omitted when empty
    std::vector<IdentificationResult> identifications;  // omitted when empty
    friend bool operator==(const RunResults&, const RunResults&) = default;
};

}  // namespace zrl::ir
