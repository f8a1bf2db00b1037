// Spans and texts of the tree's nodes.
#include <gtest/gtest.h>

#include "tests/support/case_names.h"
#include "zrl/syntax/parser.h"

namespace zrl::syntax {
namespace {

using diagnostics::Span;

// The result is a view into src, which must be the text that was parsed for the offsets to fit.
std::string_view covered(std::string_view src, Span s) {
    return span_text(src, s);
}

// The reference points into the tree, so the parse output must outlive it. A tree without blocks
// makes at throw, but the index after it is unchecked: the first block needs at least one
// statement.
const Statement& first_statement(const ParseOutput& out) {
    return out.tree.get(out.tree.blocks.at(0).statements)[0];
}

struct BlockSpanCase {
    std::string_view source;
    std::string_view block_text;
};

// GoogleTest finds this overload by the argument's type. It prints the source quoted, with line
// feeds as escapes; otherwise a failure would show the raw bytes of the struct.
void PrintTo(const BlockSpanCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.source));
}

class BlockSpans : public ::testing::TestWithParam<BlockSpanCase> {};

// The block count is asserted first because the next check indexes the block without a bounds
// test.
TEST_P(BlockSpans, CoverKeywordNameAndStatements) {
    const BlockSpanCase& c = GetParam();
    const ParseOutput out = parse_source(c.source, 0);
    ASSERT_EQ(out.tree.blocks.size(), 1u);
    EXPECT_EQ(covered(c.source, out.tree.blocks[0].span), c.block_text);
}

// A block without statements ends with its header and leaves out the line feed, while one with
// statements runs through the last statement's line feed. In the fourth row that gives 16 of 17
// bytes, the blank line at the end being left out. The number 42 is not taken as a name, so that
// span covers the keyword alone.
const std::vector<BlockSpanCase> kBlockSpans = {BlockSpanCase{"RESERVOIR Ocean\n", "RESERVOIR Ocean"},
                                                BlockSpanCase{"RESERVOIR\n\n", "RESERVOIR"},
                                                BlockSpanCase{"RESERVOIR 42\n", "RESERVOIR"},
                                                BlockSpanCase{"R x\n  a 1\n  b 2\n\n", "R x\n  a 1\n  b 2\n"},
                                                BlockSpanCase{"R x\n  a 1\n  b 2", "R x\n  a 1\n  b 2"}};

INSTANTIATE_TEST_SUITE_P(Table, BlockSpans, ::testing::ValuesIn(kBlockSpans),
                         test_support::named_by(kBlockSpans, &BlockSpanCase::source));

struct StatementSpanCase {
    std::string_view source;
    std::string_view raw;  // text of the first statement's span
};

void PrintTo(const StatementSpanCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.source));
}

class StatementSpans : public ::testing::TestWithParam<StatementSpanCase> {};

// Compares the span of the first statement only; later lines in a source are there to show where
// that span stops.
TEST_P(StatementSpans, RawText) {
    const StatementSpanCase& c = GetParam();
    const ParseOutput out = parse_source(c.source, 0);
    EXPECT_EQ(covered(c.source, first_statement(out).span()), c.raw);
}

// A span starts after the indent and keeps its own line ending, be it a line feed or a carriage
// return with one. Blank lines before the next statement belong to it, as do nested statements
// and, in the seventh row, a comment line before the next block. After a syntax error the rest of
// the line is still covered, but the statement below is not.
const std::vector<StatementSpanCase> kStatementSpans = {
    StatementSpanCase{"R\n  volume 1000 L\n", "volume 1000 L\n"},
    StatementSpanCase{"R\n  volume 1000 L", "volume 1000 L"},
    StatementSpanCase{"R\n  volume 1000 L\r\n", "volume 1000 L\r\n"},
    StatementSpanCase{"R\n  x = 1 ) junk\n  y 2\n", "x = 1 ) junk\n"},
    StatementSpanCase{"R\n  a\n\n  b\n", "a\n\n"},
    StatementSpanCase{"R\n  a\n    c 1\n\n  b\n", "a\n    c 1\n\n"},
    StatementSpanCase{"R\n  a\n    c 1\n\n# note\nS\n", "a\n    c 1\n\n# note\n"},
    StatementSpanCase{"R\n  a # note\n  b\n", "a # note\n"}};

INSTANTIATE_TEST_SUITE_P(Table, StatementSpans, ::testing::ValuesIn(kStatementSpans),
                         test_support::named_by(kStatementSpans, &StatementSpanCase::source));

TEST(TreeSpans, KeysValuesAndExpressions) {
    const std::string_view src = "R\n  87Sr -1.6 Gw.Cr(VI) \"Chromium reduction\"\n  k = (a + b) * f(x)\n";
    const ParseOutput out = parse_source(src, 3);
    // A clean parse comes first, so that a mismatch below points to spans or texts and not to a
    // rejected source.
    ASSERT_TRUE(out.diagnostics.empty());
    const auto statements = out.tree.get(out.tree.blocks[0].statements);
    ASSERT_EQ(statements.size(), 2u);

    // A key may begin with a digit: 87Sr is one word, not a number followed by a name.
    const Statement& s = statements[0];
    EXPECT_EQ(s.key.kind, StatementKeyKind::Word);
    EXPECT_EQ(out.tree.text(s.key.text), "87Sr");
    EXPECT_EQ(covered(src, s.key.span()), "87Sr");
    EXPECT_EQ(out.tree.indent(s), 2u);
    const auto values = out.tree.get(s.as<ValuesBody>()->values);
    ASSERT_EQ(values.size(), 3u);
    // The sign is part of the number, in value and in span. Exact comparison works because both
    // sides are the nearest double to the same decimal.
    EXPECT_EQ(values[0].number(), -1.6);
    EXPECT_EQ(covered(src, values[0].span), "-1.6");
    EXPECT_EQ(values[1].kind, SyntaxValueKind::Qualified);
    EXPECT_EQ(covered(src, values[1].span), "Gw.Cr(VI)");
    // The name is split at the dot into Gw and Cr(VI); the parentheses stay within the second
    // part.
    const auto parts = out.tree.get(values[1].parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(out.tree.text(parts[1].text), "Cr(VI)");
    // The text leaves out the quotes, while the span below includes them.
    EXPECT_EQ(out.tree.text(values[2].text()), "Chromium reduction");
    EXPECT_EQ(covered(src, values[2].span), "\"Chromium reduction\"");

    const auto* a = statements[1].as<AssignmentBody>();
    ASSERT_NE(a, nullptr);
    const SyntaxExpr& product = out.tree.expr(a->expr);
    // A binary span merges its operands' spans, and a group's span leaves out its parentheses.
    EXPECT_EQ(covered(src, product.span), "a + b) * f(x)");
    const auto* bin = product.as<BinaryExpr>();
    ASSERT_NE(bin, nullptr);
    // A group has no node: its span is the inner expression's.
    EXPECT_EQ(covered(src, out.tree.expr(bin->lhs).span), "a + b");
    // The call is fetched through the tree from its expression node, unlike the binary node above,
    // which the expression itself hands out. Its name has a span of its own, narrower than the
    // whole call's.
    const CallExpr* call = out.tree.call(out.tree.expr(bin->rhs));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(covered(src, out.tree.expr(bin->rhs).span), "f(x)");
    EXPECT_EQ(covered(src, call->name_span), "f");
}

TEST(TreeSpans, ErrorNodes) {
    struct Case {
        std::string_view source;
        std::string_view error_text;
    };
    // The error covers what was read up to the failure, which differs by case: the unclosed call
    // takes in the line feed, the group stops before its closing parenthesis, and a lone
    // parenthesis is the whole error. Ca+2 becomes one error and not a sum of Ca and 2.
    const Case cases[] = {
        {"R\n  k = max(a, b\n", "max(a, b\n"}, {"R\n  k = (a b)\n", "(a b"}, {"R\n  k = a.b.5\n", "a.b.5"},
        {"R\n  k = Ca+2\n", "Ca+2"},           {"R\n  k = )\n", ")"},
    };
    for (const Case& c : cases) {
        const ParseOutput out = parse_source(c.source, 0);
        const auto* a = first_statement(out).as<AssignmentBody>();
        ASSERT_NE(a, nullptr) << c.source;
        // The error node is the root of the assigned expression, so no partial tree of the
        // readable operands stands above it.
        const SyntaxExpr& e = out.tree.expr(a->expr);
        EXPECT_EQ(e.kind(), SyntaxExprKind::Error) << c.source;
        EXPECT_EQ(covered(c.source, e.span), c.error_text) << c.source;
    }
}

TEST(TreeSpans, TargetConditionAndUnit) {
    const std::string_view src = "R\n  alpha a = 2 m / s\n  stop x >= 5 d\n";
    const ParseOutput out = parse_source(src, 0);
    const auto statements = out.tree.get(out.tree.blocks[0].statements);
    const auto* a = statements[0].as<AssignmentBody>();
    // Target and unit are optional, so both are tested before the lookups below dereference their
    // results.
    ASSERT_TRUE(a && a->target && a->unit);
    EXPECT_EQ(covered(src, out.tree.target(a->target)->span), "a");
    // The unit's text is joined without blanks, m/s, while its span still covers the five bytes m
    // / s of the source.
    EXPECT_EQ(out.tree.text(out.tree.unit(a->unit)->text), "m/s");
    EXPECT_EQ(covered(src, out.tree.unit(a->unit)->span), "m / s");
    const ConditionBody* c = out.tree.condition(statements[1]);
    ASSERT_TRUE(c && c->unit);
    EXPECT_EQ(c->op, SyntaxComparison::GreaterEqual);
    EXPECT_EQ(covered(src, c->op_span), ">=");
    EXPECT_EQ(out.tree.text(out.tree.unit(c->unit)->text), "d");
}

// Texts are slices of the source unless the parser rewrote them; both kinds meet in one tree.
TEST(TreeTexts, RewrittenAndVerbatim) {
    // The micro sign takes two bytes and becomes u; the per mille sign takes three and becomes
    // permil. The first key is thus 4 bytes in the source but 3 in the tree, which is why text and
    // span are checked apart. Quoted strings keep their signs. In the third row a tab and a space
    // give an indent of 2, so a tab counts as one.
    const struct {
        std::string_view source;
        std::string_view key;
        std::string_view key_source;
        std::string_view first_value;  // empty when the body has no values
        std::string_view unit;         // empty when there is no unit
        uint32_t indent;
    } cases[] = {
        {"R\n  2\xC2\xB5m 1 \xC2\xB5mol / kgw\n", "2um", "2\xC2\xB5m", "", "umol/kgw", 2},
        {"R\n  \xE2\x80\xB0x \"s \xC2\xB5\" m/s\n", "permilx", "\xE2\x80\xB0x", "s \xC2\xB5", "m/s", 2},
        {"R\n\t k \xC2\xB5g m/s\n", "k", "k", "ug", "m/s", 2},
        {"\xEF\xBB\xBFR\n   2m \"\"\n", "2m", "2m", "", "", 3},
        {"R\n  k 1 m / s^-2 * \xE2\x80\xB0\n", "k", "k", "", "m/s^-2*permil", 2},
        {"R\n  \xC2\xB5k 1 m / \xC2\xB5g\n  \xC2\xB5j 2 \xC2\xB5g\n", "uk", "\xC2\xB5k", "", "m/ug", 2},
    };
    for (const auto& c : cases) {
        const ParseOutput out = parse_source(c.source, 0);
        ASSERT_TRUE(out.diagnostics.empty()) << c.source;
        const Statement& s = first_statement(out);
        EXPECT_EQ(out.tree.text(s.key.text), c.key) << c.source;
        // The key's span covers the bytes it was read from, rewritten or not.
        EXPECT_EQ(covered(c.source, s.key.span()), c.key_source) << c.source;
        EXPECT_EQ(out.tree.indent(s), c.indent) << c.source;
        const auto* body = s.as<ValuesBody>();
        ASSERT_NE(body, nullptr) << c.source;
        const auto values = out.tree.get(body->values);
        // Numbers are passed over, so an empty expectation fits both a body with numbers only and
        // the empty string literal of the fourth row.
        const Value* text_value = nullptr;
        for (const Value& v : values) {
            if (v.kind != SyntaxValueKind::Number && !text_value) text_value = &v;
        }
        EXPECT_EQ(text_value ? out.tree.text(text_value->text()) : "", c.first_value) << c.source;
        const SyntaxUnit* unit = out.tree.unit(body->unit);
        EXPECT_EQ(unit ? out.tree.text(unit->text) : "", c.unit) << c.source;
    }
}

// Samples five kinds, among them the first and the last row of the table; the order of the rows is
// already enforced when value_kinds.cpp is compiled.
TEST(TreeSpans, DescriptionsOfValueKinds) {
    EXPECT_EQ(description(SyntaxValueKind::Ident), "identifier");
    EXPECT_EQ(description(SyntaxValueKind::Ratio), "isotope ratio");
    EXPECT_EQ(description(SyntaxValueKind::Delta), "delta symbol");
    EXPECT_EQ(description(SyntaxValueKind::Qualified), "qualified name");
    EXPECT_EQ(description(SyntaxValueKind::Raw), "unreadable value");
}

}  // namespace
}  // namespace zrl::syntax
