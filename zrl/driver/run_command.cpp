// The run command: read a model file, run it, write the results file and echo the run's
// diagnostics.
#include "zrl/driver/run_command.h"

#include <sys/stat.h>

#include <filesystem>
#include <variant>

#include "zrl/driver/build_paths.h"
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"
#include "zrl/driver/source_reader.h"
#include "zrl/engine/run.h"
#include "zrl/ir/model_file_read.h"
#include "zrl/ir/results_file.h"

namespace zrl::driver {
namespace {

// Both views point into the string given to split_path, so that string has to outlive the parts.
struct PathParts {
    std::string_view folder;  // empty when the path has none
    std::optional<std::string_view> name;
};

// The folder and final component of a path as typed; trailing separators and "." steps
// are not components, and a path ending in ".." has no final component.
PathParts split_path(std::string_view path) {
    std::string_view p = path;
    // Removing one ending can uncover another, so both are tried until neither is left: "out/m/./"
    // loses "/", then "/.", and ends as "out/m".
    for (;;) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        if (p.size() >= 2 && p.ends_with("/.")) {
            p.remove_suffix(2);
            continue;
        }
        break;
    }
    const size_t slash = p.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    std::string_view folder = slash == std::string_view::npos ? std::string_view{} : p.substr(0, slash);
    // A slash at position 0 would leave an empty folder, which reads as no folder at all;
    // "/m.json" keeps "/" instead.
    if (slash == 0) folder = p.substr(0, 1);
    if (last.empty() || last == ".." || last == "." || p == "/") return {folder, std::nullopt};
    return {folder, last};
}

}  // namespace

std::optional<std::string> refuse_own_input(const std::string& out_path, const std::string& model_path,
                                            const std::optional<std::string>& source_path,
                                            const std::optional<std::filesystem::path>& model_folder) {
    if (names_same_file(out_path, model_path))
        return "this is the model file itself; run does not write the results over its input";
    // A model without a recorded source has only itself to protect.
    if (!source_path || source_path->empty()) return std::nullopt;
    // The source path is as typed when the model was built: relative to that folder, which
    // is most often this one or the model's.
    std::vector<std::string> candidates{*source_path};
    // An absolute source path stands alone. A relative one is tried as it is and from the model's
    // folder: "m.zrl" with the folder "out" also gives "out/m.zrl".
    if (source_path->front() != '/' && model_folder)
        candidates.push_back((*model_folder / *source_path).string());
    for (const std::string& source : candidates) {
        struct stat st {};
        // A candidate that does not exist cannot be overwritten, so an output path spelt the same
        // as a vanished source is allowed.
        if (::stat(source.c_str(), &st) == 0 && names_same_file(out_path, source))
            return "this is the model's source file; run does not write the results over it";
    }
    return std::nullopt;
}

std::string results_path(std::string_view model_path) {
    const PathParts parts = split_path(model_path);
    std::string stem = "model";
    if (parts.name) {
        const std::string_view name = *parts.name;
        // Only the last extension goes here: "m.zrlir.json" becomes "m.zrlir". A dot at position 0
        // belongs to the name, so ".hidden" stays whole.
        const size_t dot = name.rfind('.');
        stem = std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
    }
    // The search starts again from the front after each removal, so a marker that a removal joins
    // together goes too: "a.zr.zrlirlir" becomes "a.zrlir" and then "a".
    for (size_t at; (at = stem.find(".zrlir")) != std::string::npos;) stem.erase(at, 6);
    const std::string file = stem + ".results.json";
    if (parts.folder.empty()) return file;
    // The root already ends in a separator; the general case below would give "//".
    if (parts.folder == "/") return "/" + file;
    return std::string(parts.folder) + "/" + file;
}

bool has_error_result(const ir::RunResults& results) {
    for (const auto& d : results.diagnostics) {
        if (d.severity == "error") return true;
    }
    return false;
}

int cmd_run(const Files& files, const std::optional<std::string>& output) {
    if (files.empty()) {
        write_stderr("run needs a lowered model\n");
        return 2;
    }
    if (files.size() > 2) {
        write_stderr("run takes one model and at most one results path\n");
        return 2;
    }
    if (files.size() == 2 && output) {
        write_stderr("the results path is given twice, positionally and with -o\n");
        return 2;
    }
    const std::string& model_path = files.front();
    // Declared outside the block because the graph is needed after the text is gone.
    std::expected<ir::ModelGraph, ir::ModelFileError> graph;
    {
        // The text is dropped (and a mapped file let go) once the graph is read.
        auto text = map_source(model_path);
        if (!text) return report_read_error(model_path, text.error());
        // map_source has already refused text that is not UTF-8, so it is passed on as checked.
        graph = ir::read_model_graph(text->text(), ir::Utf8::checked);
    }
    if (!graph) {
        write_stderr(model_path + ": " + ir::display_text(graph.error()) + "\n");
        // A file that cannot be read gives 2 above; one that is read but is not a valid model
        // gives 1.
        return 1;
    }

    const PathParts parts = split_path(model_path);
    // Stays empty for a bare file name, so that no folder is passed on rather than an empty path.
    std::optional<std::filesystem::path> folder;
    if (!parts.folder.empty()) folder = std::filesystem::path(std::string(parts.folder));

    // The second positional path comes first, then -o, then the default. The first two cannot both
    // be present here, as that was refused above.
    const std::string out_path = files.size() == 2 ? files[1] : output ? *output : results_path(model_path);
    // This has to come before the run: it reads the recorded source path from the graph, which is
    // moved into run_model below, and a refusal then costs no computation.
    if (auto refusal = refuse_own_input(out_path, model_path, graph->provenance.source_path, folder)) {
        write_stderr(out_path + ": " + *refusal + "\n");
        return 2;
    }

    const ir::RunResults results = engine::run_model(std::move(*graph), folder);
    if (auto written = ir::write_results_file(out_path, results); !written) {
        // Results that cannot be serialised give exit code 3, a file that cannot be written gives
        // 2.
        if (const auto* encode = std::get_if<ir::ResultsFileError>(&written.error())) {
            write_stderr("the results do not serialise, which is an engine defect: " +
                         ir::display_text(*encode) + "\n");
            return 3;
        }
        const auto& failure = std::get<ir::FileWriteError>(written.error());
        write_stderr(failure.path + ": " + failure.reason + "\n");
        return 2;
    }
    // By now the results file is written, even when the diagnostics hold errors; exit code 1
    // reports those. Standard output carries only the path of the file.
    std::string echo;
    for (const auto& d : results.diagnostics) echo += "[" + d.code + "] " + d.message + "\n";
    write_stderr(echo);
    write_stdout(out_path + "\n");
    return has_error_result(results) ? 1 : 0;
}

}  // namespace zrl::driver
