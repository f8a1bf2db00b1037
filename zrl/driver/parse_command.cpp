// The parse command: the syntax tree on standard output, diagnostics on standard error.
#include "zrl/diagnostics/diagnostic.h"
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"
#include "zrl/driver/source_reader.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"
#include "zrl/syntax/tree_printer.h"

namespace zrl::driver {

int cmd_parse(const Files& files, bool json, sema::Profile profile) {
    if (files.empty()) {
        write_stderr("parse needs a file\n");
        return 2;
    }
    const std::string& path = files.front();
    auto text = map_source(path);
    if (!text) return report_read_error(path, text.error());
    diagnostics::SourceMap map;
    const uint32_t id = map.add(path, std::move(*text));
    const diagnostics::SourceFile& file = map.get(id);
    diagnostics::DiagnosticList list;
    const syntax::SyntaxTree tree = syntax::parse_source(file, list);
    if (!diagnostics::has_errors(list)) {
        diagnostics::extend_diagnostics(list, sema::analyse(tree, profile, file.text()).diagnostics);
    }
    if (json) {
        write_stdout(syntax::write_syntax_tree_json(tree, file.text()));
    } else {
        write_stdout(syntax::write_syntax_tree_plain(tree));
    }
    diagnostics::sort_diagnostics(list);
    std::string err;
    for (const auto& d : list) {
        err += diagnostics::render_diagnostic(map, d);
        err += '\n';
    }
    write_stderr(err);
    return diagnostics::has_errors(list) ? 1 : 0;
}

}  // namespace zrl::driver
