// The bridge to PHREEQC as the run set-up calls it: finding the executable (for the
// capability check) and running the model's backends.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "zrl/engine/phreeqc/bridge.h"
#include "zrl/engine/run_failure.h"
#include "zrl/ir/model_graph.h"

namespace zrl::engine {

struct BackendBridge {
    std::function<std::optional<std::filesystem::path>()> find_executable;
    std::function<RunResult<PhreeqcOutcome>(const ir::ModelGraph&,
                                            const std::optional<std::filesystem::path>&)>
        run;
};

// The bridge of this engine: PHREEQC found and run as a child process.
BackendBridge phreeqc_backends();

}  // namespace zrl::engine
