// Analysis of any source that parses without error, given its text as the commands give it,
// must not fail; it links every block, every diagnostic it gives lies inside the source and
// renders, and resolving runs of its blocks on several threads gives the same diagnostics.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

using namespace zrl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto profile = static_cast<sema::Profile>(data[0] % 3);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    diagnostics::SourceMap map;
    const uint32_t id = map.add("fuzz.zrl", std::move(text));
    diagnostics::DiagnosticList list;
    const syntax::SyntaxTree tree = syntax::parse_source(map.get(id), list);
    if (diagnostics::has_errors(list)) return 0;
    auto analysis = sema::analyse(tree, profile, map.get(id).text(), 1);
    if (analysis.resolution.block_links.size() != tree.blocks.size()) std::abort();
    const auto threaded = sema::analyse(tree, profile, map.get(id).text(), 3).diagnostics;
    if (threaded.size() != analysis.diagnostics.size()) std::abort();
    for (size_t i = 0; i < threaded.size(); ++i) {
        const auto& a = analysis.diagnostics[i];
        const auto& b = threaded[i];
        if (a.code != b.code || a.span.start != b.span.start || a.span.end != b.span.end ||
            a.label != b.label || a.help != b.help || a.notes.size() != b.notes.size())
            std::abort();
    }
    diagnostics::extend_diagnostics(list, std::move(analysis.diagnostics));
    diagnostics::extend_diagnostics(list, sema::unhonoured_block_notes(tree, profile));
    const size_t length = map.get(id).text().size();
    for (const auto& d : list) {
        if (d.span.start > d.span.end || d.span.end > length) std::abort();
        if (diagnostics::render_diagnostic(map, d).empty()) std::abort();
    }
    return 0;
}
