// The outcome of one run: the recorded table, the run's diagnostics, the backend programs
// that ran and the results of identification searches. Member order is the file's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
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

enum class ColumnKind : std::uint8_t {
    time,
    amount,
    composition,
    pool_composition,
    fraction_remaining,
    parameter
};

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
    std::vector<Exclusion> excluded;              // omitted when empty
    std::map<std::string, JsonValue> extensions;  // omitted when empty; by name, in byte order
    friend bool operator==(const IdentificationResult&, const IdentificationResult&) = default;
};

// One recorded instant: one value per column, in column order; absent values are null.
using ResultRow = std::vector<std::optional<double>>;

// The recorded table, held as one flat array of doubles (`width` per row) so that a long run
// costs 8 bytes per value. An absent value is stored as a NaN; the results file writes
// both as null.
class RecordedRows {
public:
    // One row as read: absent values (NaN) come back as empty optionals.
    class Row {
    public:
        std::size_t size() const { return values_.size(); }
        std::optional<double> operator[](std::size_t column) const { return present(values_[column]); }
        std::span<const double> raw() const { return values_; }
        ResultRow values() const {
            ResultRow out;
            out.reserve(values_.size());
            for (double v : values_) out.push_back(present(v));
            return out;
        }

    private:
        friend class RecordedRows;
        explicit Row(std::span<const double> values) : values_(values) {}
        static std::optional<double> present(double v) {
            return v != v ? std::nullopt : std::optional<double>(v);
        }
        std::span<const double> values_;
    };

    RecordedRows() = default;
    // Rows given whole; every row must have the first row's width.
    RecordedRows(std::initializer_list<ResultRow> rows) {
        for (const ResultRow& r : rows) push_back(r);
    }

    std::size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    std::size_t width() const { return width_; }
    Row operator[](std::size_t row) const { return Row(std::span(values_).subspan(row * width_, width_)); }

    void reserve(std::size_t rows, std::size_t width) { values_.reserve(rows * width); }
    // Appends a row; the first row sets the width, and a later row is cut or padded with
    // absent values to it.
    void push_back(const ResultRow& row) {
        start_row(row.size());
        for (std::size_t i = 0; i < width_; ++i)
            values_.push_back(i < row.size() && row[i] ? *row[i] : std::numeric_limits<double>::quiet_NaN());
    }
    void push_back(std::span<const double> row) {
        start_row(row.size());
        const std::size_t n = row.size() < width_ ? row.size() : width_;
        values_.insert(values_.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
        values_.resize(values_.size() + (width_ - n), std::numeric_limits<double>::quiet_NaN());
    }

    friend bool operator==(const RecordedRows& a, const RecordedRows& b) {
        if (a.rows_ != b.rows_ || a.width_ != b.width_) return false;
        for (std::size_t i = 0; i < a.values_.size(); ++i) {
            const double x = a.values_[i];
            const double y = b.values_[i];
            if (!(x == y || (x != x && y != y))) return false;
        }
        return true;
    }

private:
    void start_row(std::size_t width) {
        if (rows_ == 0) width_ = width;
        ++rows_;
    }

    std::vector<double> values_;
    std::size_t width_ = 0;
    std::size_t rows_ = 0;
};

struct RunResults {
    std::string format_version;
    EngineInfo engine;
    ModelInfo model;
    std::vector<ResultColumn> columns;
    RecordedRows rows;
    std::vector<RunDiagnostic> diagnostics;
    std::vector<BackendRun> backends;                   // omitted when empty
    std::vector<IdentificationResult> identifications;  // omitted when empty
    friend bool operator==(const RunResults&, const RunResults&) = default;
};

}  // namespace zrl::ir
