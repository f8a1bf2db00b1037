// The build command: parse, analyse and lower one source, record where the model came from,
// check the graph and write the model file.

#include <filesystem>
#include <memory>
#include <variant>

#include "base/sha256.h"
#include "zrl/diagnostics/diagnostic.h"
#include "zrl/driver/build_paths.h"
#include "zrl/driver/command_table.h"
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"
#include "zrl/driver/source_reader.h"
#include "zrl/engine/database_path.h"
#include "zrl/engine/zrdb.h"
#include "zrl/ir/check_graph.h"
#include "zrl/ir/lower/lower.h"
#include "zrl/ir/model_file.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

namespace zrl::driver {
namespace {

// Goes into the provenance of each model this command writes. The version line that cli.cpp prints
// is a literal of its own, so changing one does not change the other.
constexpr std::string_view kGenerator = "zrl 0.1.0";

// Takes the list by value because it sorts it: a caller that is done with its list moves it in,
// one that still needs it gets a copy made. The rendered text is gathered first and handed over in
// one write.
void render_to_stderr(const diagnostics::SourceMap& map, diagnostics::DiagnosticList list) {
    diagnostics::sort_diagnostics(list);
    std::string err;
    for (const auto& d : list) {
        err += diagnostics::render_diagnostic(map, d);
        err += '\n';
    }
    write_stderr(err);
}

// The folder part of the source path as typed; absent when it has none.
std::optional<std::filesystem::path> source_folder(const std::string& source) {
    // "models/a.zrl" gives "models". A bare "a.zrl" has an empty parent, which is turned into an
    // absent folder.
    const std::filesystem::path parent = std::filesystem::path(source).parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

// Works on the finished graph, because the list of databases is in its provenance, and has to run
// before the graph is checked and written so that the file carries the results. A database that
// cannot be hashed does not stop the build here.
void resolve_databases(ir::ModelGraph& graph, const std::string& source) {
    const auto base = source_folder(source);
    const engine::DatabaseSearch search = engine::process_database_search();
    for (ir::DatabaseRef& ref : graph.provenance.databases) {
        const std::filesystem::path resolved = engine::resolve_database_path(base, ref.path, search);
        auto digest = base::sha256_hex_of_file(resolved.string());
        if (digest) {
            ref.sha256 = std::move(*digest);
            ref.resolved = resolved.string();
        } else {
            // Digest and resolved path are set together or cleared together, so a reference never
            // keeps one without the other.
            ref.sha256.reset();
            ref.resolved.reset();
        }
    }
}

// The standards of the model's databases for the isotope systems that declare none: every
// database is read once, on the first question, and one that cannot be read gives nothing.
// The first standard of the ratio in load order is the one the run adopts.
ir::lower::DatabaseStandard database_standards(const std::string& source) {
    // Copies of the returned function share this one cache through the pointer. The optional tells
    // "not read yet" from "read, but no standards found", so an empty result is not loaded again
    // on the next question.
    auto loaded = std::make_shared<std::optional<engine::IsotopeDatabase>>();
    return [loaded, base = source_folder(source)](const ir::ModelGraph& graph,
                                                  const ir::IsotopeSystem& system) -> std::optional<double> {
        if (!*loaded) {
            engine::IsotopeDatabase all;
            const engine::DatabaseSearch search = engine::process_database_search();
            for (const ir::DatabaseRef& ref : graph.provenance.databases) {
                engine::IsotopeDatabase one;
                // Each database is loaded into a fresh object, so whatever a failed load left in
                // it is dropped with it and the next reference is tried.
                if (!engine::load_database_path(one, engine::resolve_database_path(base, ref.path, search)))
                    continue;
                // Appending in the order of the references is what gives an earlier database
                // precedence: if two of them hold the same ratio, the search below stops at the
                // entry of the first.
                for (engine::StandardEntry& entry : one.standards) all.standards.push_back(std::move(entry));
            }
            *loaded = std::move(all);
        }
        for (const engine::StandardEntry& entry : (*loaded)->standards) {
            if (entry.ratio == system.notation) return entry.value;
        }
        return std::nullopt;
    };
}

}  // namespace

// Runs the stages in order and returns at the first that fails, so the output path is written only
// by the last step. Returns 2 for a bad invocation or a failed write, 1 for errors in the source,
// 3 for a graph that is inconsistent or does not serialise, and for an unreadable source whatever
// report_read_error gives.
int cmd_build(const Files& files, const std::optional<std::string>& output, sema::Profile profile) {
    if (files.empty()) {
        write_stderr("build needs a file\n");
        return 2;
    }
    if (files.size() > 1) {
        const CommandSpec* row = find_command("build");
        write_stderr("build takes one file, not " + std::to_string(files.size()) +
                     "\n\nusage: zrl build [options] " +
                     std::string(row != nullptr ? row->synopsis : "<file>") + "\n");
        return 2;
    }
    const std::string& path = files.front();
    auto text = read_source(path);
    if (!text) return report_read_error(path, text.error());

    const std::string out_path = output ? *output : lowered_model_path(path);
    // Done before any parsing. The comparison goes by file identity, so an output path that is a
    // hard link or symbolic link to the source is refused as well.
    if (names_same_file(out_path, path)) {
        write_stderr(out_path +
                     ": this is the source file itself; build does not write the model over its input\n");
        return 2;
    }

    diagnostics::SourceMap map;
    // The text moves into the map here, so later stages read it through file.text(). The digest
    // below therefore covers the very text that was parsed, not a second reading of the file.
    const uint32_t id = map.add(path, std::move(*text));
    const diagnostics::SourceFile& file = map.get(id);
    diagnostics::DiagnosticList parse_list;
    const syntax::SyntaxTree tree = syntax::parse_source(file, parse_list);
    if (diagnostics::has_errors(parse_list)) {
        render_to_stderr(map, std::move(parse_list));
        return 1;
    }

    const sema::Analysis analysis = sema::analyse(tree, profile, file.text());
    // The list is copied, not moved, since block_specs still needs the analysis. Warnings are
    // printed and the build goes on.
    render_to_stderr(map, analysis.diagnostics);
    if (diagnostics::has_errors(analysis.diagnostics)) return 1;

    ir::Provenance provenance;
    provenance.source_path = path;
    provenance.source_sha256 = base::sha256_hex(file.text());
    provenance.generator = std::string(kGenerator);
    const auto specs = ir::lower::block_specs(tree, analysis);
    ir::lower::LoweredModel lowered =
        ir::lower::lower_model(tree, file.text(), specs, std::move(provenance), database_standards(path));
    if (!lowered.problems.empty()) {
        // Read before the list is moved away on the next line. Problems without an error among
        // them are shown and do not stop the build.
        const bool errors = diagnostics::has_errors(lowered.problems);
        render_to_stderr(map, std::move(lowered.problems));
        if (errors) return 1;
    }
    ir::ModelGraph& graph = lowered.graph;

    resolve_databases(graph, path);

    if (const auto messages = ir::check_graph(graph); !messages.empty()) {
        std::string err = "the lowered graph is inconsistent, which is a compiler defect:\n";
        for (const std::string& m : messages) {
            err += "  ";
            err += m;
            err += '\n';
        }
        write_stderr(err);
        return 3;
    }

    if (auto written = ir::write_model_file(out_path, graph); !written) {
        // The two kinds of failure get different codes: 3 when the graph cannot be encoded, 2 when
        // the file cannot be written. The std::get below throws if the variant ever holds a third
        // kind.
        if (const auto* encode = std::get_if<ir::ModelFileError>(&written.error())) {
            write_stderr("the lowered graph does not serialise, which is a compiler defect: " + encode->text +
                         "\n");
            return 3;
        }
        const auto& failure = std::get<ir::FileWriteError>(written.error());
        write_stderr(failure.path + ": " + failure.reason + "\n");
        return 2;
    }
    write_stdout(out_path + "\n");
    return 0;
}

}  // namespace zrl::driver
