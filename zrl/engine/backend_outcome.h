// What the run set-up needs of the PHREEQC backends: the values they export and the
// description of each run, and the two entry points of the bridge.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"

namespace zrl::engine {

struct ExportedConstant {
    Index parameter = 0;
    double value = 0.0;
};
struct ExportedSeries {
    Index parameter = 0;
    Series points;
};
using ExportedValue = std::variant<ExportedConstant, ExportedSeries>;

struct PhreeqcOutcome {
    std::vector<ExportedValue> values;
    std::vector<ir::BackendRun> runs;
};

// The bridge to PHREEQC as the set-up calls it.
struct BackendBridge {
    std::function<std::optional<std::filesystem::path>()> find_executable;
    std::function<RunResult<PhreeqcOutcome>(const ir::ModelGraph&, const std::optional<std::filesystem::path>&)>
        run;
};

// A bridge that finds no PHREEQC executable: every backend fails as one that cannot start.
BackendBridge unavailable_backends();

}  // namespace zrl::engine
