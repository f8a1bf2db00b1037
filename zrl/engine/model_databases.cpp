/*
 * Gathers the databases a model names into one IsotopeDatabase, and fills the standards the model
 * leaves open from it. The two steps are tied by order: entries keep the order of the model's
 * database list, and the first one for a notation is adopted, so reordering that list can change a
 * run's standards.
 */
#include "zrl/engine/model_databases.h"

#include "zrl/engine/database_path.h"
#include "zrl/engine/zrdb.h"

namespace zrl::engine {

RunResult<IsotopeDatabase> load_model_databases(const ir::ModelGraph& graph,
                                                const std::optional<std::filesystem::path>& model_folder) {
    IsotopeDatabase database;
    // Taken once, so that all names of the model are resolved with the same search settings.
    const DatabaseSearch search = process_database_search();
    for (const ir::DatabaseRef& ref : graph.provenance.databases) {
        const auto path = resolve_database_path(model_folder, ref.path, search);
        // The first database that fails ends the load; what was gathered before it is dropped with
        // the local `database`.
        if (auto loaded = load_database_path(database, path); !loaded)
            return std::unexpected(std::move(loaded.error()));
    }
    return database;
}

std::vector<std::pair<std::string, std::string>> adopt_database_standards(ir::ModelGraph& graph,
                                                                          const IsotopeDatabase& database) {
    std::vector<std::pair<std::string, std::string>> adopted;
    for (ir::IsotopeSystem& system : graph.isotopes) {
        // A standard the model declares itself is never replaced, nor reported as adopted.
        if (system.standard) continue;
        for (const StandardEntry& entry : database.standards) {
            if (entry.ratio != system.notation) continue;
            system.standard = ir::Standard{entry.name, entry.value, entry.uncertainty};
            adopted.emplace_back(system.notation, entry.source);
            break;
        }
    }
    return adopted;
}

}  // namespace zrl::engine
