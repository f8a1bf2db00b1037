// Lexer and parser on arbitrary bytes: no crash, exactly one end-of-file token at the end,
// every byte (but a leading byte-order mark) in a token or skipped white space, every span
// of the tree and the diagnostics inside the text, and the parse in pieces the same as the
// parse in one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zrl/syntax/lexer.h"
#include "zrl/syntax/parser.h"
#include "zrl/syntax/test_dump.h"

namespace {

using zrl::syntax::Span;
using zrl::syntax::TokenKind;

void check(bool ok) {
    if (!ok) std::abort();
}

void check_span(Span s, size_t size) {
    check(s.start <= s.end && s.end <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const zrl::syntax::LexOutput lexed = zrl::syntax::lex_source(text, 0);
    check(!lexed.tokens.empty() && lexed.tokens.back().kind == TokenKind::EndOfFile);
    size_t at = size >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    size_t end_of_file = 0;
    for (const zrl::syntax::Token& t : lexed.tokens) {
        end_of_file += t.kind == TokenKind::EndOfFile;
        check(t.start >= at && t.start <= t.end && t.end <= size);
        for (; at < t.start; ++at) check(text[at] == ' ' || text[at] == '\t' || text[at] == '\r');
        at = t.end;
    }
    check(end_of_file == 1 && at == size);
    for (const auto& d : lexed.diagnostics) check_span(d.span, size);

    const zrl::syntax::ParseOutput parsed = zrl::syntax::parse_source(text, 0, zrl::syntax::ParseOptions{1});
    const zrl::syntax::SyntaxTree& tree = parsed.tree;
    for (const auto& d : parsed.diagnostics) check_span(d.span, size);
    for (const auto& b : tree.blocks) {
        check_span(b.span, size);
        check(b.statements.first + b.statements.count <= tree.statements.size());
    }
    for (const auto& s : tree.statements) check_span(s.span(), size);
    for (const auto& v : tree.values) check_span(v.span, size);
    for (const auto& e : tree.exprs) check_span(e.span, size);

    const std::string arrays = zrl::syntax::testing::dump_arrays(tree);
    const std::string diagnostics = zrl::syntax::testing::dump_diagnostics(parsed.diagnostics);
    // On one thread: the threads change nothing but the speed, and a fuzzer is faster without.
    for (const size_t pieces : {size_t{2}, 3 + size % 6}) {
        const zrl::syntax::ParseOutput split =
            zrl::syntax::parse_source(text, 0, zrl::syntax::ParseOptions{pieces, 1});
        check(zrl::syntax::testing::dump_arrays(split.tree) == arrays);
        check(zrl::syntax::testing::dump_diagnostics(split.diagnostics) == diagnostics);
    }
    return 0;
}
