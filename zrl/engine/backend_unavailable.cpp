/*
 * Supplies a bridge without PHREEQC: the lookup finds nothing, and the run succeeds with an empty
 * outcome if the model has no backends, else fails with ZR401, naming the first.
 */
#include "zrl/engine/backend_outcome.h"

namespace zrl::engine {

BackendBridge unavailable_backends() {
    BackendBridge bridge;
    bridge.find_executable = [] { return std::optional<std::filesystem::path>(); };
    bridge.run = [](const ir::ModelGraph& graph,
                    const std::optional<std::filesystem::path>&) -> RunResult<PhreeqcOutcome> {
        if (graph.backends.empty()) return PhreeqcOutcome{};
        return run_failure("ZR401", "`" + graph.backends.front().name +
                                        "` needs PHREEQC and no executable was found; set ZRL_PHREEQC to its path");
    };
    return bridge;
}

}  // namespace zrl::engine
