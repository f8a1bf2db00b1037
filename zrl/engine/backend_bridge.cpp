/*
 * Fills the bridge's two callbacks for PHREEQC: one looks up the executable, the other hands the
 * model and its folder to the backend run.
 */
#include "zrl/engine/backend_outcome.h"
#include "zrl/engine/phreeqc/locate.h"

namespace zrl::engine {

BackendBridge phreeqc_backends() {
    BackendBridge bridge;
    bridge.find_executable = []() -> std::optional<std::filesystem::path> {
        if (auto found = find_phreeqc_executable()) return std::filesystem::path(*found);
        return std::nullopt;
    };
    bridge.run = [](const ir::ModelGraph& graph, const std::optional<std::filesystem::path>& model_folder) {
        return run_phreeqc_backend(graph, model_folder);
    };
    return bridge;
}

}  // namespace zrl::engine
