// The syntax tree's JSON of arbitrary bytes: cut into slices of blocks, however many, the
// slices joined are the one-piece document byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zrl/syntax/parser.h"
#include "zrl/syntax/tree_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zrl::syntax::ParseOutput parsed = zrl::syntax::parse_source(text, 0);
    const base::OutputBuffer whole = zrl::syntax::write_syntax_tree_json(parsed.tree, text);
    for (const size_t count : {size_t{2}, size_t{3}, parsed.tree.blocks.size() + 2}) {
        zrl::syntax::SyntaxTreeJsonSlices slices(parsed.tree, text, count);
        std::string joined;
        for (size_t i = 0; i < slices.count(); ++i) {
            slices.write(i);
            joined += slices.text(i).view();
        }
        if (joined != whole.view()) std::abort();
    }
    return 0;
}
