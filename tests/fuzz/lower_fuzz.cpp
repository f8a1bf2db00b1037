// The lowering of any source that analyses without error reports no problem and gives a
// graph that passes the graph check and serialises: what check accepts, build builds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "zrl/diagnostics/diagnostic.h"
#include "zrl/ir/check_graph.h"
#include "zrl/ir/lower/lower.h"
#include "zrl/ir/model_file.h"
#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

using namespace zrl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto profile = static_cast<sema::Profile>(data[0] % 3);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The driver reads UTF-8 sources only.
    if (!base::is_valid_utf8(text)) return 0;
    diagnostics::SourceMap map;
    const uint32_t id = map.add("fuzz.zrl", std::move(text));
    const diagnostics::SourceFile& file = map.get(id);
    diagnostics::DiagnosticList list;
    const syntax::SyntaxTree tree = syntax::parse_source(file, list);
    if (diagnostics::has_errors(list)) return 0;
    const sema::Analysis analysis = sema::analyse(tree, profile, file.text());
    if (diagnostics::has_errors(analysis.diagnostics)) return 0;
    const auto specs = ir::lower::block_specs(tree, analysis);
    ir::lower::LoweredModel lowered = ir::lower::lower_model(tree, file.text(), specs, ir::Provenance{});
    if (!lowered.problems.empty()) {
        for (const auto& d : lowered.problems)
            std::fputs(diagnostics::render_diagnostic(map, d).c_str(), stderr);
        std::abort();
    }
    if (!ir::check_graph(lowered.graph).empty()) std::abort();
    if (!ir::model_graph_to_json(lowered.graph)) std::abort();
    return 0;
}
