// The PHREEQC bridge: runs PHREEQC once per backend of a model, checks how it ended, and
// turns the selected-output columns that the backend exports into parameter values or time
// series.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zrl/engine/phreeqc/phreeqc_process.h"
#include "zrl/engine/run_failure.h"

namespace zrl::engine {

// One backend as the bridge reads it.
struct PhreeqcBackend {
    enum class Mode : std::uint8_t { oneshot, series };
    struct Export {
        std::string column;
        std::uint32_t parameter = 0;
    };
    std::string name;
    std::string input_path;
    std::optional<std::string> database;
    Mode mode = Mode::oneshot;
    std::vector<Export> exports;
};

// The description of one backend run for the results file.
struct PhreeqcRunRecord {
    std::string name;
    std::string kind;        // "phreeqc"
    std::string executable;  // display text of the executable used
    std::string database;    // display text of the database used
    std::optional<std::string> database_sha256;
    std::map<std::string, double> exports;  // exported columns of the last row
};

// A backend of mode oneshot: the column's number in the last row.
struct ExportedConstant {
    std::uint32_t parameter = 0;
    double value = 0.0;
};
// A backend of mode series: (time in seconds, value) in ascending time.
struct ExportedSeries {
    std::uint32_t parameter = 0;
    std::vector<std::pair<double, double>> points;
};
using ExportedValue = std::variant<ExportedConstant, ExportedSeries>;

struct PhreeqcOutcome {
    std::vector<ExportedValue> values;   // backends in order, each backend's exports in order
    std::vector<PhreeqcRunRecord> runs;  // one per backend, in order
};

// Runs every backend in order; the first failure ends the call. No backend, no process.
RunResult<PhreeqcOutcome> run_phreeqc_backends(const std::vector<PhreeqcBackend>& backends,
                                               const std::optional<std::filesystem::path>& model_dir,
                                               const PhreeqcLimits& limits = {});

}  // namespace zrl::engine
