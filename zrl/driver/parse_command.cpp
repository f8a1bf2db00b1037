// The parse command: the syntax tree on standard output, diagnostics on standard error.
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "base/output_buffer.h"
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
    {
        // The tree is printed on a second thread while this one analyses it: nothing changes
        // the tree after parsing, and both only read it. What the printer throws (memory
        // running out) is carried back and rethrown here, where the command's caller turns it
        // into its message. The printer is joined before these variables go, on every path.
        base::OutputBuffer json_text;
        std::string plain_text;
        std::exception_ptr print_failure;
        const auto print = [&]() noexcept {
            try {
                if (json) {
                    json_text = syntax::write_syntax_tree_json(tree, file.text());
                } else {
                    plain_text = syntax::write_syntax_tree_plain(tree);
                }
            } catch (...) {
                print_failure = std::current_exception();
            }
        };
        std::thread printer;
        struct JoinOnExit {
            std::thread& thread;
            ~JoinOnExit() {
                if (thread.joinable()) thread.join();
            }
        } join_printer{printer};
        try {
            printer = std::thread(print);
        } catch (const std::system_error&) {
            print();  // no thread to be had: print after all on this one
        }
        if (!diagnostics::has_errors(list)) {
            diagnostics::extend_diagnostics(list, sema::analyse(tree, profile, file.text()).diagnostics);
        }
        if (printer.joinable()) printer.join();
        if (print_failure) std::rethrow_exception(print_failure);
        write_stdout(json ? json_text.view() : std::string_view(plain_text));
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
