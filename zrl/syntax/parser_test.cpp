/*
 * Parses short source texts and compares the resulting tree and diagnostics, dumped as one-line
 * strings, with the expected ones, so a single table row states a whole outcome. Table rows run
 * through parse_source and then through TreeDump and dump_diagnostics, so changing either dump
 * format means changing the expected strings here. Separate tests cover the order of lexer and
 * parser diagnostics, appending to a list that already has entries, the nesting limit, and a very
 * large, deeply indented input.
 */
#include "zrl/syntax/parser.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"
#include "zrl/syntax/test_dump.h"

namespace zrl::syntax {
namespace {

using testing::dump_diagnostics;
using testing::TreeDump;

// The views point at string literals, which live for the whole run, so a row owns no memory. An
// empty `diagnostics` demands that nothing is reported, not that reports are ignored.
struct ParseCase {
    std::string_view source;
    std::string_view tree;
    std::string_view diagnostics;
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Going through
// PrintToString escapes the newlines, so a multi-line source stays on one line of the test log;
// without it gtest would print the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.source));
}

class ParserBlocks : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserBlocks, TreeAndDiagnostics) {
    const ParseCase& c = GetParam();
    const ParseOutput out = parse_source(c.source, 0);
    // Both checks are EXPECT, so a wrong tree does not hide wrong diagnostics for the same row.
    // TreeDump only refers to the tree, which `out` keeps alive.
    EXPECT_EQ(TreeDump(out.tree).blocks(), c.tree);
    EXPECT_EQ(dump_diagnostics(out.diagnostics), c.diagnostics);
}

// Spans are half-open byte offsets into the whole source, newlines included. In "R\n  x = 1 )\n"
// the key x is byte 4 and the `)` byte 10, hence [10,11). A list left open at a line end is
// reported on the newline itself, [19,20), but at the end of the text on an empty span, [19,19).
const std::vector<ParseCase> kParserBlocks = {
    ParseCase{"", "", ""}, ParseCase{"\n# only a comment\n\n   # indented comment\n", "", ""},
    ParseCase{"RESERVOIR Ocean\n    volume 1000 L\n", "RESERVOIR Ocean { volume [1000] unit:L }", ""},
    ParseCase{"RESERVOIR\n", "RESERVOIR { }", ""}, ParseCase{"A\nB x\n", "A { } | B x { }", ""},
    // Indented lines before the first header, and under a header that is no identifier.
    ParseCase{"  x 1\nR\n", "R { }", "ZR004 [2,3) statement appears before any block header"},
    ParseCase{
        "42 R\n  x 1\n  y 2\nS\n", "S { }",
        "ZR003 [0,2) number cannot open a block; ZR004 [7,8) statement appears before any block header; "
        "ZR004 [13,14) statement appears before any block header"},
    ParseCase{"= x\n", "", "ZR003 [0,1) `=` cannot open a block"},
    ParseCase{"! x\n", "",
              "ZR001 [0,1) unexpected character; ZR003 [0,1) unrecognised input cannot open a block"},
    ParseCase{"Ca+2\n", "", "ZR003 [0,4) chemical species cannot open a block"},
    ParseCase{"RESERVOIR Ocean extra\n  volume 1\n", "RESERVOIR Ocean { volume [1] }",
              "ZR001 [16,21) a block header carries at most one identifier"},
    ParseCase{"RESERVOIR 42\n  volume 1\n", "RESERVOIR { volume [1] }",
              "ZR001 [10,12) a block header carries at most one identifier"},
    ParseCase{"PROCESS Ca+2\n", "PROCESS Ca+2 { }", ""},
    ParseCase{"R x\n  a 1\n# column-0 comment\n  b 2\n", "R x { a [1]; b [2] }", ""},
    // Keys.
    ParseCase{"R\n  5 kg\n  x 1\n", "R { x [1] }", "ZR001 [4,5) number cannot open a statement"},
    ParseCase{"R\n  87Sr 0.7092\n", "R { 87Sr [0.7092] }", ""},
    ParseCase{"R\n  87 Sr\n", "R { }", "ZR001 [4,6) number cannot open a statement"},
    ParseCase{"R\n  Ca+2 1\n  delta53Cr 0.5\n", "R { sp:Ca+2 [1]; d:delta53Cr [0.5] }", ""},
    ParseCase{"R\n  \"s\" 1\n", "R { }", "ZR001 [4,7) string cannot open a statement"},
    ParseCase{"R\n  53Cr/52Cr 1\n", "R { }", "ZR001 [4,13) isotope ratio cannot open a statement"},
    ParseCase{"R\n  = 1\n", "R { }", "ZR001 [4,5) `=` cannot open a statement"},
    ParseCase{"R\n  ! 1\n", "R { }",
              "ZR001 [4,5) unexpected character; ZR001 [4,5) unrecognised input cannot open a statement"},
    ParseCase{"R\n  \xC2\xB5x 1\n", "R { ux [1] }", ""},
    // Bodies.
    ParseCase{"R\n  volume 1000 L\n  temperature 25 C\n",
              "R { volume [1000] unit:L; temperature [25] unit:C }", ""},
    ParseCase{"R\n  isotope 53Cr/52Cr\n  reactant Cr(VI)\n",
              "R { isotope [r:53Cr/52Cr]; reactant [sp:Cr(VI)] }", ""},
    ParseCase{"R\n  x 5 a b\n", "R { x [5 a b] }", ""},
    ParseCase{"R\n  constant 0.003 1/d\n", "R { constant [0.003] unit:1/d }", ""},
    ParseCase{"R\n  unit mol/kgw\n", "R { unit [] unit:mol/kgw }", ""},
    ParseCase{"R\n  rate = k * T K\n", "R { rate = (* k T) unit:K }", ""},
    ParseCase{"R\n  alpha a = 2\n", "R { alpha a = 2 }", ""},
    ParseCase{"R\n  tracked [Ca, Mg]\n", "R { tracked list[Ca Mg] }", ""},
    ParseCase{"R\n  tracked []\n", "R { tracked list[] }", ""},
    ParseCase{"R\n  tracked [Ca, Mg\n  x 1\n", "R { tracked list[Ca Mg]; x [1] }",
              "ZR001 [19,20) expected `,` or `]`"},
    ParseCase{"R\n  tracked [\n", "R { tracked list[] }", "ZR001 [13,14) list is never closed"},
    ParseCase{"R\n  tracked [Ca,\n", "R { tracked list[Ca] }", "ZR001 [16,17) list is never closed"},
    ParseCase{"R\n  tracked [Ca, Mg", "R { tracked list[Ca Mg] }", "ZR001 [19,19) expected `,` or `]`"},
    ParseCase{"R\n  tracked [Ca Mg]\n", "R { tracked list[Ca] }",
              "ZR001 [16,18) expected `,` or `]`; ZR001 [16,18) unexpected identifier after the statement"},
    ParseCase{"R\n  tracked [=]\n", "R { tracked list[] }",
              "ZR001 [13,14) unexpected `=` after the statement"},
    ParseCase{"R\n  x = 1 )\n", "R { x = 1 }", "ZR001 [10,11) unexpected `)` after the statement"},
    ParseCase{"R\n  volume (10) L\n", "R { volume [raw:(10) L] }", ""},
    ParseCase{"R\n  x 1 = 2\n", "R { x [1 raw:= 2] }", ""},
    ParseCase{"R\n  stop when a > 5 d\n", "R { stop [when a raw:> 5 d] }", ""},
    ParseCase{"R\n  stop a > 5 d\n", "R { stop if a > 5 unit:d }", ""},
    ParseCase{"R\n  stop f(a, b) <= -1\n", "R { stop if (call f a b) <= (neg 1) }", ""},
    ParseCase{"R\n  stop (a > b) 1\n", "R { stop [raw:(a > b) 1] }", ""},
    // The left side of a comparison that does not end at it is read again as values.
    ParseCase{"R\n  x a b < c\n", "R { x [a b raw:< c] }", ""},
    ParseCase{"R\n  x Ca+2 b < c\n", "R { x [sp:Ca+2 b raw:< c] }", ""},
    // Nesting.
    ParseCase{"R\n  inflow\n    from A\n    rate 2\n  x 1\n", "R { inflow { from [A]; rate [2] }; x [1] }",
              ""},
    ParseCase{"R\n  a\n  b\n", "R { a []; b [] }", ""},
    // Statements before and after a nested one, and a block after it.
    ParseCase{"R\n  x 1\n  inflow\n    from A\n  y 2\nS\n  z 3\n",
              "R { x [1]; inflow { from [A] }; y [2] } | S { z [3] }", ""},
    ParseCase{"R\n  a\n      b\n    c\n d\n", "R { a { b []; c [] }; d [] }", ""},
    ParseCase{"R\n  a\n    b\n      c 1\nS\n", "R { a { b { c [1] } } } | S { }", ""},
    ParseCase{"R\n  a\n    5 x\n", "R { a [] }", "ZR001 [10,11) number cannot open a statement"}};

// ValuesIn makes a separate test of each row, so one failing source does not stop the rows after
// it.
INSTANTIATE_TEST_SUITE_P(Table, ParserBlocks, ::testing::ValuesIn(kParserBlocks),
                         test_support::named_by(kParserBlocks, &ParseCase::source));

TEST(Parser, DiagnosticsComeLexerFirst) {
    // The unclosed string is at byte 6 and the stray statement at byte 2, so sorting by position
    // would give another order than lexer first. The string still reaches the parser as a token,
    // which is why [6,11) is reported a second time, as an extra word in the header.
    const ParseOutput out = parse_source("  x\nR \"open\n", 0);
    EXPECT_EQ(dump_diagnostics(out.diagnostics),
              "ZR002 [6,11) string is never closed; ZR004 [2,3) statement appears before any block header; "
              "ZR001 [6,11) a block header carries at most one identifier");
}

TEST(Parser, SourceFileEntryAppendsDiagnostics) {
    diagnostics::SourceMap map;
    // An empty file goes in first so that the parsed one gets id 1. With id 0, a result that lost
    // its file id and fell back to zero would still pass.
    map.add("a.zrl", "");
    const uint32_t id = map.add("b.zrl", "R\n  x = )\n");
    diagnostics::DiagnosticList list;
    // The entry already in the list shows that parsing appends: the new diagnostic must come
    // second, and a parser that cleared the list would leave one entry instead of two.
    list.push_back(diagnostics::new_diagnostic(diagnostics::DiagnosticCode::ZR010, {0, 0}));
    const SyntaxTree tree = parse_source(map.get(id), list);
    ASSERT_EQ(tree.blocks.size(), 1u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].code, diagnostics::DiagnosticCode::ZR007);
    EXPECT_EQ(list[1].file, 1u);
    // In "R\n  x = )\n" the `)` is byte 8 of its own file; offsets do not continue from the file
    // added before it.
    EXPECT_EQ(list[1].span, (diagnostics::Span{8, 9}));
    EXPECT_EQ(*list[1].label, "expected a value, found `)`");
}

// Deep nesting is cut off with a diagnostic instead of exhausting the stack.
TEST(Parser, StatementNestingIsLimited) {
    std::string src = "R\n";
    // Each line is indented one space more than the last and so nests one level deeper. With
    // kMaxNesting at 256 this writes 259 lines, of which the last three lie beyond the limit and
    // give one diagnostic each.
    for (uint32_t i = 1; i <= kMaxNesting + 3; ++i) src += std::string(i, ' ') + "k\n";
    const ParseOutput out = parse_source(src, 0);
    ASSERT_EQ(out.diagnostics.size(), 3u);
    for (const auto& d : out.diagnostics) {
        EXPECT_EQ(d.code, diagnostics::DiagnosticCode::ZR001);
        EXPECT_EQ(*d.label, "statement nesting is too deep");
    }
    uint32_t depth = 0;
    // Starts at level 1, the statement directly below the block, and follows the first child down.
    // The pointer refers to the tree's own statement array, which does not change during the walk.
    const Statement* s = &out.tree.get(out.tree.blocks.at(0).statements)[0];
    for (;;) {
        ++depth;
        const auto* n = s->as<NestedBody>();
        // The deepest statement kept has a bare key and no children, so its body is not a
        // NestedBody and the walk ends there, already counted.
        if (!n) break;
        // More than one child would mean that a line past the limit had been attached as a sibling
        // instead of being dropped.
        ASSERT_EQ(n->statements.count, 1u);
        s = &out.tree.get(n->statements)[0];
    }
    EXPECT_EQ(depth, kMaxNesting);
}

TEST(Parser, VeryDeepIndentationDoesNotCrash) {
    std::string src = "R\n";
    // The indent climbs from 2 to 5000 spaces, falls back to 1 at i = 5000, and repeats, four
    // climbs in all. The parser must therefore leave deep nesting again and again, not just enter
    // it once. The text comes to about 50 MB.
    for (uint32_t i = 1; i <= 20000; ++i) src += std::string(i % 5000 + 1, ' ') + "k\n";
    const ParseOutput out = parse_source(src, 0);
    EXPECT_EQ(out.tree.blocks.size(), 1u);
    // Only the presence of diagnostics is checked, since the aim here is to get through the input;
    // the exact count at the limit is tested above.
    EXPECT_FALSE(out.diagnostics.empty());
}

}  // namespace
}  // namespace zrl::syntax
