// The parse command: the syntax tree on standard output, diagnostics on standard error.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "base/parallel.h"
#include "zrl/diagnostics/diagnostic.h"
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"
#include "zrl/driver/source_reader.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"
#include "zrl/syntax/tree_printer.h"

namespace zrl::driver {
namespace {

// Below this size of source the tree is analysed and printed on this thread alone: a thread
// would cost more than it saves.
constexpr std::size_t kThreadsFrom = std::size_t{64} << 10;
// Each slice of the JSON printed on a thread of its own covers at least this much source.
constexpr std::size_t kSourcePerSlice = std::size_t{128} << 10;

// Writes the slices in order while a second thread frees what is done with: the tree at once,
// each slice once it is out. Giving back the pages of a large document costs about half of
// what writing it does, and so it overlaps the writing instead of following it.
void write_and_release(syntax::SyntaxTreeJsonSlices& slices, syntax::SyntaxTree& tree) {
    std::mutex mutex;
    std::condition_variable wrote;
    std::size_t written = 0;
    base::run_parallel(2, [&](std::size_t task) {
        if (task == 0) {
            // write_stdout throws nothing: every slice is announced.
            for (std::size_t i = 0; i < slices.count(); ++i) {
                write_stdout(slices.text(i).view());
                const std::lock_guard lock(mutex);
                ++written;
                wrote.notify_one();
            }
            return;
        }
        // When the system refuses this thread, this task runs after the writing: it then
        // finds every slice written and never waits.
        { syntax::SyntaxTree gone = std::move(tree); }
        for (std::size_t i = 0; i < slices.count(); ++i) {
            {
                std::unique_lock lock(mutex);
                wrote.wait(lock, [&] { return written > i; });
            }
            slices.release(i);
        }
    });
}

}  // namespace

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
    syntax::SyntaxTree tree = syntax::parse_source(file, list);
    {
        // The tree is printed while it is analysed: nothing changes the tree after parsing, and
        // both only read it. A large tree's JSON is printed in slices on several threads, each
        // into a buffer of its own (whose pages are then faulted in on that thread), and the
        // slices are written in order once all are complete. What a task throws (memory
        // running out) is rethrown here once all have ended, and nothing is written.
        const std::size_t size = file.text().size();
        const std::size_t slices = json ? base::worker_count(size, kSourcePerSlice) : 1;
        syntax::SyntaxTreeJsonSlices json_text(tree, file.text(), json ? slices : 0);
        std::string plain_text;
        const auto task = [&](std::size_t i) {
            if (i == 0) {
                if (!diagnostics::has_errors(list)) {
                    diagnostics::extend_diagnostics(list,
                                                    sema::analyse(tree, profile, file.text()).diagnostics);
                }
            } else if (json) {
                json_text.write(i - 1);
            } else {
                plain_text = syntax::write_syntax_tree_plain(tree);
            }
        };
        if (size < kThreadsFrom) {
            for (std::size_t i = 0; i <= slices; ++i) task(i);
        } else {
            base::run_parallel(1 + slices, task);
        }
        if (json && size >= kThreadsFrom) {
            write_and_release(json_text, tree);
        } else if (json) {
            write_stdout(json_text.views());
        } else {
            write_stdout(plain_text);
        }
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
