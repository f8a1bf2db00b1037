// The PHREEQC bridge: runs PHREEQC once per backend of a model, checks how it ended, and
// turns the selected-output columns that the backend exports into parameter values or time
// series.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "zrl/engine/phreeqc/phreeqc_process.h"
#include "zrl/engine/run_failure.h"
#include "zrl/ir/model_graph.h"
#include "zrl/ir/run_results.h"

namespace zrl::engine {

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
    std::vector<ExportedValue> values;  // backends in order, each backend's exports in order
    std::vector<ir::BackendRun> runs;   // one per backend, in order
};

// Runs PHREEQC for every backend of the graph, in order, relative names resolved against
// the model folder; the first failure ends the call. A graph without backends starts no
// process and gets empty lists.
RunResult<PhreeqcOutcome> run_phreeqc_backend(const ir::ModelGraph& graph,
                                              const std::optional<std::filesystem::path>& model_dir);

// The same for a list of backends, with the deadline and poll interval given.
RunResult<PhreeqcOutcome> run_phreeqc_backends(const std::vector<ir::Backend>& backends,
                                               const std::optional<std::filesystem::path>& model_dir,
                                               const PhreeqcLimits& limits);

}  // namespace zrl::engine
