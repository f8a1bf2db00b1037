/*
 * Runs PHREEQC for one backend after another and turns the columns each backend exports into
 * constants or time series. run_one covers the whole life of a run: it finds the program, input
 * and database, starts the process in a fresh folder, then reads the files left there. Its steps
 * go from cause to effect, so the first failure reported is the most telling one.
 * run_phreeqc_backends joins the results in backend order, and run_phreeqc_backend calls it with
 * the default limits.
 */
#include "zrl/engine/phreeqc/bridge.h"

#include <algorithm>

#include "base/atomic_file.h"
#include "base/process.h"
#include "base/sha256.h"
#include "base/temp_folder.h"
#include "base/utf8.h"
#include "zrl/engine/phreeqc/failure_messages.h"
#include "zrl/engine/phreeqc/locate.h"
#include "zrl/engine/phreeqc/selected_output.h"

namespace zrl::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view work_folder_prefix = "zrl-phreeqc-";

struct BackendOutcome {
    std::vector<ExportedValue> values;
    ir::BackendRun run;
};

// Lists the column names for the missing-column message, without their values. They come in the
// map's sorted order, not in the order of the file.
std::string joined(const std::map<std::string, double>& values) {
    std::string out;
    for (const auto& [name, value] : values) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

RunResult<BackendOutcome> run_one(const ir::Backend& backend, const std::optional<fs::path>& model_dir,
                                  const PhreeqcLimits& limits) {
    // SIGINT, SIGTERM and SIGHUP end PHREEQC's group and, once the work folder below is
    // removed, this process.
    const base::TerminationScope termination;

    // 1. The executable.
    auto executable = locate_phreeqc_executable();
    if (!executable)
        return std::unexpected(phreeqc_failure(PhreeqcFailure::no_executable, {backend.name, "ZRL_PHREEQC"}));

    // 2. The input file.
    const fs::path input = resolve_against_model_dir(model_dir, backend.input_path);
    if (!is_existing_file(input))
        return std::unexpected(phreeqc_failure(PhreeqcFailure::input_missing, {input.string()}));

    // 3. A private work folder of this run alone, so that no earlier run's files are read.
    const std::string temp = base::system_temp_folder();
    // The folder is removed when `work` goes out of scope, so everything needed from it must be in
    // memory before this function returns.
    auto work = base::TempFolder::create_in(temp, work_folder_prefix);
    if (!work) {
        // No folder exists to name at this point, so the message shows the pattern its name would
        // have followed.
        const std::string pattern = temp + "/" + std::string(work_folder_prefix) + "XXXXXX";
        return std::unexpected(phreeqc_failure(PhreeqcFailure::work_folder, {pattern, work.error()}));
    }

    // 4. The database.
    auto database = choose_phreeqc_database(backend.database, executable->path, model_dir);
    if (!database) return std::unexpected(database.error());

    // 5, 6, 7. Run it.
    PhreeqcCall call{*executable, input, fs::path(work->file("phreeqc.out")), *database,
                     fs::path(work->path())};
    // A bad exit, a signal or a missed deadline is reported here, before any file is looked at, so
    // it outranks ERROR lines in the output.
    if (auto ran = run_phreeqc_process(call, limits); !ran) return std::unexpected(ran.error());

    // 8. A rejected input.
    if (auto output = base::read_whole_file(call.output.string())) {
        // ERROR lines count even after exit code 0, and even if a selected output was written. At
        // most three are quoted: of five errors, the message joins the first three with " / ". If
        // the output file cannot be read, this check is skipped.
        auto errors = error_lines(*output, 3);
        if (!errors.empty()) {
            std::string text;
            for (const auto& e : errors) text += (text.empty() ? "" : " / ") + e;
            return std::unexpected(phreeqc_failure(PhreeqcFailure::refused_input, {text}));
        }
    }

    // 9. The first selected output.
    const auto selected = list_selected_outputs(call.work_folder);
    if (selected.empty())
        return std::unexpected(phreeqc_failure(PhreeqcFailure::no_selected_output, {backend.name}));
    // Only the first file in byte order is used. Upper case sorts before lower case, so of b.sel,
    // a.sel and C.sel it is C.sel.
    const std::string sel_path = selected.front().string();
    auto text = base::read_whole_file(sel_path);
    if (!text)
        return std::unexpected(
            phreeqc_failure(PhreeqcFailure::selected_output_unreadable, {sel_path, text.error()}));
    if (!base::is_valid_utf8(*text))
        return std::unexpected(phreeqc_failure(PhreeqcFailure::selected_output_unreadable,
                                               {sel_path, "the file is not valid UTF-8 text"}));

    // 10, 11. Its last row, and in mode series its time rows.
    auto last = read_last_row(*text, backend.name);
    // Needed in mode series too, because the column check and the run record below use the last
    // row in both modes.
    if (!last) return std::unexpected(last.error());
    std::vector<TimeRow> rows;
    if (backend.mode == ir::BackendMode::series) {
        auto read = read_time_rows(*text, backend.name);
        if (!read) return std::unexpected(read.error());
        rows = std::move(*read);
    }

    // 12. The description of the run.
    BackendOutcome outcome;
    outcome.run.name = backend.name;
    outcome.run.kind = "phreeqc";
    outcome.run.executable = executable->path;
    outcome.run.database = database->string();
    // Hashed after the run. A database that cannot be read by then leaves the digest unset and
    // does not fail the run.
    if (auto digest = base::sha256_hex_of_file(database->string())) outcome.run.database_sha256 = *digest;
    for (const auto& e : backend.exports) {
        // A missing column is only skipped here; the loop below turns it into a failure, so no
        // incomplete record is returned.
        if (auto found = last->find(e.column); found != last->end())
            outcome.run.exports[e.column] = found->second;
    }

    // 13. The exports.
    for (const auto& e : backend.exports) {
        auto found = last->find(e.column);
        // A last row shorter than the header lacks the trailing columns: header `a b c` with row
        // `1 2` has a and b but no c. This fails a series as well, even if earlier rows hold the
        // column.
        if (found == last->end())
            return std::unexpected(
                phreeqc_failure(PhreeqcFailure::missing_column, {backend.name, e.column, joined(*last)}));
        if (backend.mode == ir::BackendMode::oneshot) {
            outcome.values.push_back(ExportedConstant{e.parameter, found->second});
        } else {
            ExportedSeries series{e.parameter, {}};
            for (const auto& row : rows) {
                // Rows without this column are left out, so a series may have fewer points than
                // there are time rows.
                if (auto v = row.values.find(e.column); v != row.values.end())
                    series.points.emplace_back(row.time, v->second);
            }
            outcome.values.push_back(std::move(series));
        }
    }
    return outcome;
}

}  // namespace

RunResult<PhreeqcOutcome> run_phreeqc_backend(const ir::ModelGraph& graph,
                                              const std::optional<fs::path>& model_dir) {
    return run_phreeqc_backends(graph.backends, model_dir, PhreeqcLimits{});
}

RunResult<PhreeqcOutcome> run_phreeqc_backends(const std::vector<ir::Backend>& backends,
                                               const std::optional<fs::path>& model_dir,
                                               const PhreeqcLimits& limits) {
    PhreeqcOutcome outcome;
    for (const auto& backend : backends) {
        auto one = run_one(backend, model_dir, limits);
        // The values and runs of earlier backends are discarded with `outcome`, so a caller gets
        // either all backends or an error.
        if (!one) return std::unexpected(one.error());
        // The values of all backends end up in one flat list. Each carries its parameter number,
        // which is all that ties it to the model from here on.
        for (auto& v : one->values) outcome.values.push_back(std::move(v));
        outcome.runs.push_back(std::move(one->run));
    }
    return outcome;
}

}  // namespace zrl::engine
