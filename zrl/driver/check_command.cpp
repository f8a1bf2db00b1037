// The check command: diagnostics of every file, then one summary line, all on standard
// output.
#include "zrl/diagnostics/diagnostic.h"
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"
#include "zrl/driver/source_reader.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

namespace zrl::driver {

// Handles the files one after another and prints each report before the next file is read. An
// unreadable file ends the command at once: earlier reports are already out, and no summary
// follows.
int cmd_check(const Files& files, sema::Profile profile) {
    if (files.empty()) {
        write_stderr("check needs at least one file\n");
        return 2;
    }
    diagnostics::SourceMap map;
    diagnostics::DiagnosticCounts counts;
    for (const std::string& path : files) {
        auto text = map_source(path);
        if (!text) return report_read_error(path, text.error());
        const uint32_t id = map.add(path, std::move(*text));
        diagnostics::DiagnosticList list;
        const syntax::SyntaxTree tree = syntax::parse_source(map.get(id), list);
        // The tree is analysed only when parsing gave no errors; otherwise the parse diagnostics
        // stand alone.
        if (!diagnostics::has_errors(list)) {
            diagnostics::extend_diagnostics(list,
                                            sema::analyse(tree, profile, map.get(id).text()).diagnostics);
            diagnostics::extend_diagnostics(list, sema::unhonoured_block_notes(tree, profile));
            // Comes after both lists are joined so that it covers them too; the map holds several
            // files, and analyse is given the text but not the id.
            diagnostics::set_file(list, id);
        }
        diagnostics::sort_diagnostics(list);
        std::string out;
        for (const auto& d : list) {
            out += diagnostics::render_diagnostic(map, d);
            out += '\n';
        }
        write_stdout(out);
        const auto c = diagnostics::count_diagnostics(list);
        counts.errors += c.errors;
        counts.warnings += c.warnings;
    }
    write_stdout(diagnostics::summary_line(counts));
    // Warnings alone still give 0. One error in any of the files gives 1.
    return counts.errors > 0 ? 1 : 0;
}

}  // namespace zrl::driver
