// Values, units and expressions, each read from one statement line under a header.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "tests/support/case_names.h"
#include "zrl/syntax/parser.h"
#include "zrl/syntax/test_dump.h"

namespace zrl::syntax {
namespace {

using testing::TreeDump;

// Parses short source texts and compares the resulting tree, printed as text, and the diagnostics
// with expected strings. Most tests put one line under a fixed header through parse_line, and the
// comparison then removes the header again from the dump and from the offsets. Table cases share
// one test body for values, units and expressions, while separate tests look at unit factors,
// recovery at the end of a line and the nesting limit. The header is 4 bytes long, which is the
// distance between offsets in the source and offsets in the expected texts.
constexpr std::string_view kHeader = "R\n  ";

struct LineCase {
    std::string_view line;
    std::string_view statement;
    // Diagnostics with offsets counted from the start of the line.
    std::string_view diagnostics;
};

// GoogleTest finds this function by argument lookup and uses it to show a failing case. Printing
// through a std::string escapes control characters and quotes in the line.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.line));
}

// The tree views its source, so the sources parsed here live as long as the program.
ParseOutput parse_line(std::string_view line) {
    // A deque does not move its elements when one is appended. In a growing vector short strings
    // would change their address, and the trees returned earlier would view freed memory.
    static std::deque<std::string> sources;
    // The closing newline gives an error at the end of the line a character to point at, as in
    // [3,4) for `k =`.
    sources.push_back(std::string(kHeader) + std::string(line) + "\n");
    return parse_source(sources.back(), 0);
}

std::string relative_diagnostics(const diagnostics::DiagnosticList& list) {
    std::string out;
    for (const auto& d : list) {
        if (!out.empty()) out += "; ";
        out += diagnostics::code_text(d.code);
        // The subtraction is unsigned, so a span that starts inside the header would wrap to a
        // huge number and show up as a mismatch.
        out += " [" + std::to_string(d.span.start - kHeader.size()) + "," +
               std::to_string(d.span.end - kHeader.size()) + ")";
        if (d.label) out += " " + *d.label;
    }
    return out;
}

class StatementLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(StatementLines, BodyAndDiagnostics) {
    const LineCase& c = GetParam();
    const ParseOutput out = parse_line(c.line);
    std::string dump = TreeDump(out.tree).blocks();
    // The fixed frame has to be confirmed before it is cut off, or the next check would compare
    // arbitrary pieces of the dump.
    ASSERT_TRUE(dump.starts_with("R { ") && dump.ends_with(" }")) << dump;
    // "R { " has 4 characters and " }" has 2, hence the 6: a dump of 11 characters such as "R { x
    // [1] }" leaves the 5 of "x [1]".
    EXPECT_EQ(dump.substr(4, dump.size() - 6), c.statement);
    EXPECT_EQ(relative_diagnostics(out.diagnostics), c.diagnostics);
}

// A minus in front of a number joins it even across a space, but in front of a name it stays a raw
// token. Numbers beyond the range of a double become inf or 0 without a diagnostic, so rejecting
// them is left to later stages.
const std::vector<LineCase> kValuesStatementLines = {
    LineCase{"x -1.6", "x [-1.6]", ""},
    LineCase{"shift x -5", "shift [x -5]", ""},
    LineCase{"shift x - 5", "shift [x -5]", ""},
    LineCase{"x - a", "x [raw:- a]", ""},
    LineCase{"name \"Chromium reduction\"", "name [\"Chromium reduction\"]", ""},
    LineCase{"name \"\"", "name [\"\"]", ""},
    LineCase{"start 2024-03-01", "start [date:2024-03-01]", ""},
    LineCase{"of Groundwater.Cr(VI).delta53Cr", "of [q:Groundwater.Cr(VI).delta53Cr]", ""},
    LineCase{"of a. b", "of [q:a.b]", ""},
    LineCase{"of a.5", "of [a raw:.5]", ""},
    LineCase{"x 1e999 -1e999 1e-999", "x [inf -inf 0]", ""},
    LineCase{"x 6.02e23", "x [602000000000000000000000]", ""}};

// The same vector goes in twice, as the data and as the source of the test names, so the two must
// stay in step.
INSTANTIATE_TEST_SUITE_P(Values, StatementLines, ::testing::ValuesIn(kValuesStatementLines),
                         test_support::named_by(kValuesStatementLines, &LineCase::line));

// A unit is accepted only when it reaches the end of the statement: with `mg/L x` the trailing
// word turns the whole text back into values and raw tokens. Of the numbers, 1 may start a unit,
// as in 1/d, but 0.003 may not. The two escaped cases are the micro sign, which is stored as u,
// and the per mille sign, which becomes permil.
const std::vector<LineCase> kUnitsStatementLines = {LineCase{"v 1 L", "v [1] unit:L", ""},
                                                    LineCase{"v 1 mg/L", "v [1] unit:mg/L", ""},
                                                    LineCase{"v 1 mol/kgw", "v [1] unit:mol/kgw", ""},
                                                    LineCase{"v 1 1/d", "v [1] unit:1/d", ""},
                                                    LineCase{"v 1 m^3", "v [1] unit:m^3", ""},
                                                    LineCase{"v 1 J/mol/K", "v [1] unit:J/mol/K", ""},
                                                    LineCase{"v 1 m^-2", "v [1] unit:m^-2", ""},
                                                    LineCase{"v 1 mol/1", "v [1] unit:mol/1", ""},
                                                    LineCase{"v 1 m / s", "v [1] unit:m/s", ""},
                                                    LineCase{"v 1 \xC2\xB5mol/L", "v [1] unit:umol/L", ""},
                                                    LineCase{"v 1 \xE2\x80\xB0", "v [1] unit:permil", ""},
                                                    LineCase{"v 1 0.003/d", "v [1 0.003 raw:/d]", ""},
                                                    LineCase{"v 1 mol kgw", "v [1 mol kgw]", ""},
                                                    LineCase{"v 1 mg/L x", "v [1 mg raw:/L x]", ""},
                                                    LineCase{"v 1 m^x", "v [1 m raw:^x]", ""},
                                                    LineCase{"v 2 01", "v [2 1]", ""},
                                                    LineCase{"v mol/kgw", "v [] unit:mol/kgw", ""},
                                                    LineCase{"v a b*c", "v [a] unit:b*c", ""},
                                                    LineCase{"v a - b / c", "v [a raw:- b / c]", ""}};

INSTANTIATE_TEST_SUITE_P(Units, StatementLines, ::testing::ValuesIn(kUnitsStatementLines),
                         test_support::named_by(kUnitsStatementLines, &LineCase::line));

// The cases fix the precedence: a power groups to the right and binds tighter than a leading
// minus, which in turn binds tighter than a product, so -2^2 is the negative of 4 while -a * b
// multiplies the negated a. A word left over after a complete expression is read as its unit. A
// failed operand becomes ERR in place, so the part around it is kept, as in (* ERR 2).
const std::vector<LineCase> kExpressionsStatementLines = {
    LineCase{"k = 2 * x mol/L", "k = (* 2 x) unit:mol/L", ""},
    LineCase{"k = 0.5 mol", "k = 0.5 unit:mol", ""},
    LineCase{"k = a b", "k = a unit:b", ""},
    LineCase{"k = a - b - c", "k = (- (- a b) c)", ""},
    LineCase{"k = a / b * c", "k = (* (/ a b) c)", ""},
    LineCase{"k = a + b * c", "k = (+ a (* b c))", ""},
    LineCase{"k = exp(-Ea/(R*T))", "k = (call exp (/ (neg Ea) (* R T)))", ""},
    LineCase{"k = f()", "k = (call f)", ""},
    LineCase{"k = max(a, b, 1)", "k = (call max a b 1)", ""},
    LineCase{"k = 2^3^2", "k = (^ 2 (^ 3 2))", ""},
    LineCase{"k = -2^2", "k = (neg (^ 2 2))", ""},
    LineCase{"k = 2^-1", "k = (^ 2 (neg 1))", ""},
    LineCase{"k = -a * b", "k = (* (neg a) b)", ""},
    LineCase{"k = --a", "k = (neg (neg a))", ""},
    LineCase{"k = 6.02e23", "k = 602000000000000000000000", ""},
    LineCase{"k = ((a + b))", "k = (+ a b)", ""},
    LineCase{"k = \"s\" + 53Cr/52Cr + delta7Li + 2024-01-02",
             "k = (+ (+ (+ lit:\"s\" lit:r:53Cr/52Cr) lit:d:delta7Li) lit:date:2024-01-02)", ""},
    LineCase{"k = Groundwater.Cr(VI)", "k = q:Groundwater.Cr(VI)", ""},
    LineCase{"k = \xC2\xB5x.\xC2\xB5y", "k = q:ux.uy", ""},
    LineCase{"k = a.b. 5", "k = ERR",
             "ZR109 [9,10) expected a property name after `.`; "
             "ZR001 [9,10) unexpected number after the statement"},
    LineCase{"k = a.", "k = ERR", "ZR109 [6,7) expected a property name after `.`"},
    LineCase{"k = Exp(x)", "k = ERR",
             "ZR007 [4,10) a chemical species is not an operand, use a qualified name"},
    LineCase{"k = Ca+2 * 2", "k = (* ERR 2)",
             "ZR007 [4,8) a chemical species is not an operand, use a qualified name"},
    LineCase{"k = max(a, b", "k = ERR", "ZR007 [12,13) expected `)` to close the call"},
    LineCase{"k = f(a b)", "k = ERR",
             "ZR007 [8,9) expected `)` to close the call; ZR001 [8,9) unexpected identifier after the "
             "statement"},
    LineCase{"k = (a", "k = ERR", "ZR007 [6,7) expected `)`"},
    LineCase{"k = (a b)", "k = ERR",
             "ZR007 [7,8) expected `)`; ZR001 [7,8) unexpected identifier after the statement"},
    LineCase{"k =", "k = ERR", "ZR007 [3,4) expected a value, found end of line"},
    LineCase{"k = = 1", "k = ERR unit:1", "ZR007 [4,5) expected a value, found `=`"},
    LineCase{"k = 1 +", "k = (+ 1 ERR)", "ZR007 [7,8) expected a value, found end of line"},
    LineCase{"k = a , b", "k = a", "ZR001 [6,7) unexpected `,` after the statement"},
    LineCase{"k = [1]", "k = ERR",
             "ZR007 [4,5) expected a value, found `[`; "
             "ZR001 [5,6) unexpected number after the statement"}};

INSTANTIATE_TEST_SUITE_P(Expressions, StatementLines, ::testing::ValuesIn(kExpressionsStatementLines),
                         test_support::named_by(kExpressionsStatementLines, &LineCase::line));

// The end of a line also ends an unfinished expression or call. If the parser read past it in
// search of an operand or a parenthesis, `m 1` and `o 2` would be lost from the dump.
TEST(Expressions, CutShortExpressionLeavesTheNextLine) {
    const ParseOutput out = parse_source("R\n  k =\n  m 1\n  n = max(a, b\n  o 2\n", 0);
    EXPECT_EQ(TreeDump(out.tree).blocks(), "R { k = ERR; m [1]; n = ERR; o [2] }");
    // The two broken expressions give two diagnostics in total, so the recovery adds none of its
    // own.
    EXPECT_EQ(out.diagnostics.size(), 2u);
}

TEST(Units, FactorsPowersAndOperators) {
    // The last three exponents are not whole numbers that fit the 32-bit power. The expected rows
    // show what is kept of them: 2.5 and 99999999999 become 1, and -2.5 becomes -1, so the sign
    // survives.
    const ParseOutput out = parse_line("v 1 J/mol^2*K^-1*m^2.5*s^99999999999/x^-2.5");
    ASSERT_TRUE(out.diagnostics.empty());
    const auto* body = out.tree.get(out.tree.blocks[0].statements)[0].as<ValuesBody>();
    // Stops the test before a null body or a missing unit is dereferenced below.
    ASSERT_TRUE(body && body->unit);
    struct Expected {
        std::string_view name;
        int32_t power;
        UnitFactorOp op;
    };
    // The operator is the one written before a factor, so the first factor has a value of its own.
    // Dividing does not change the sign of the power: /mol^2 is stored as power 2 with Divide.
    const Expected expected[] = {{"J", 1, UnitFactorOp::First},     {"mol", 2, UnitFactorOp::Divide},
                                 {"K", -1, UnitFactorOp::Multiply}, {"m", 1, UnitFactorOp::Multiply},
                                 {"s", 1, UnitFactorOp::Multiply},  {"x", -1, UnitFactorOp::Divide}};
    const auto factors = out.tree.get(out.tree.unit(body->unit)->factors);
    // Has to stop the test on a mismatch, since the loop indexes the expected rows by the number
    // of factors found.
    ASSERT_EQ(factors.size(), std::size(expected));
    for (size_t i = 0; i < factors.size(); ++i) {
        EXPECT_EQ(out.tree.text(factors[i].name), expected[i].name) << i;
        EXPECT_EQ(factors[i].power, expected[i].power) << i;
        EXPECT_EQ(factors[i].op, expected[i].op) << i;
    }
    // The span counts from the start of the source: 4 bytes of header and 4 of "v 1 " give 8, and
    // the unit text is 39 bytes long, which gives 47.
    EXPECT_EQ(out.tree.unit(body->unit)->span, (diagnostics::Span{8, 47}));
}

// A failed unit attempt leaves no factors behind and the position where it started.
TEST(Units, FailedAttemptLeavesNothing) {
    const ParseOutput out = parse_line("v 1 a*b*c d");
    EXPECT_EQ(TreeDump(out.tree).blocks(), "R { v [1 a raw:*b*c d] }");
    // The attempt gets through a*b*c before the trailing d rules a unit out, so the factors stored
    // up to then have to be removed again, not merely left unreferenced.
    EXPECT_TRUE(out.tree.unit_factors.empty());
}

// The strings are owned because the long expressions are built at run time, unlike the literals
// that LineCase views.
struct DeepCase {
    std::string name;
    std::string expr;
};

class DeepExpressions : public ::testing::TestWithParam<DeepCase> {};

// Nesting past the limit reports once, yields an error node and never overflows the stack;
// every expression kept is at most kMaxNesting nodes deep.
TEST_P(DeepExpressions, ReportOnceAndStayBounded) {
    const ParseOutput out = parse_line("k = " + GetParam().expr);
    // The message is cut to 300 characters, since a failure here could otherwise print one
    // diagnostic for each of 100000 levels.
    ASSERT_EQ(out.diagnostics.size(), 1u) << relative_diagnostics(out.diagnostics).substr(0, 300);
    EXPECT_EQ(out.diagnostics[0].code, diagnostics::DiagnosticCode::ZR007);
    EXPECT_EQ(*out.diagnostics[0].label, "expression nesting is too deep");
    ASSERT_EQ(out.tree.blocks.size(), 1u);
    const auto* a = out.tree.get(out.tree.blocks[0].statements)[0].as<AssignmentBody>();
    ASSERT_NE(a, nullptr);
    // Depth of every node, children before parents (the parser appends them in that order).
    std::vector<uint32_t> depth(out.tree.exprs.size(), 1);
    uint32_t deepest = 0;
    // One pass without recursion is enough because operands have smaller indices than the node
    // that uses them, and it keeps the test itself from overflowing the stack. For -a + b the
    // depths are 1 for a, 2 for the negation, 1 for b and 3 for the sum. Nodes that were stored
    // but dropped from the final tree are measured as well.
    for (size_t i = 0; i < out.tree.exprs.size(); ++i) {
        const SyntaxExpr& e = out.tree.exprs[i];
        uint32_t d = 1;
        if (const auto* u = e.as<UnaryExpr>()) d = depth[u->operand.index] + 1;
        if (const auto* b = e.as<BinaryExpr>()) d = std::max(depth[b->lhs.index], depth[b->rhs.index]) + 1;
        // The arguments of a call are kept in a separate list, so the depth is raised over all of
        // them; a call without arguments stays at 1.
        if (const CallExpr* c = out.tree.call(e))
            for (ExprId x : out.tree.get(c->args)) d = std::max(d, depth[x.index] + 1);
        depth[i] = d;
        deepest = std::max(deepest, d);
    }
    EXPECT_LE(deepest, kMaxNesting);
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The cases reach the limit in different ways. Parentheses, signs, powers and calls nest by
// recursion, while a long sum or product grows to the left by one level per operator, without any
// bracket. The argument chain is only just too deep: 300 additions make a sum 301 nodes deep, and
// the call around it makes 302.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepExpressions,
    ::testing::Values(DeepCase{"parentheses", repeat("(", 100000) + "a" + repeat(")", 100000)},
                      DeepCase{"unclosed_parentheses", repeat("(", 100000)},
                      DeepCase{"unary_minus", repeat("-", 100000) + "a"},
                      DeepCase{"powers", repeat("a^", 100000) + "a"},
                      DeepCase{"calls", repeat("f(", 100000) + "a" + repeat(")", 100000)},
                      DeepCase{"long_sum", repeat("a+", 100000) + "a"},
                      DeepCase{"long_product", "1" + repeat("*a", 100000)},
                      DeepCase{"argument_chain", "f(" + repeat("a+", 300) + "a)"}),
    [](const auto& p) { return p.param.name; });

// Parentheses leave no node in the tree but count while they are open. The 200 on the left must be
// released when they close, or the 200 signs on the right would add to them and pass the limit.
// The deepest node here is the sum, at 202.
TEST(DeepExpressions, WithinTheLimitIsFine) {
    const ParseOutput out =
        parse_line("k = " + repeat("(", 200) + "a" + repeat(")", 200) + " + " + repeat("-", 200) + "b");
    EXPECT_TRUE(out.diagnostics.empty());
}

// The left side is discarded with its diagnostics, but the nesting limit stays reported.
TEST(DeepExpressions, TooDeepConditionFallsBackToValues) {
    // The line is first tried as a comparison. Its left side is too deep, so the whole text is
    // read again as plain values.
    const ParseOutput out = parse_line("stop " + repeat("-", 1000) + "a < 1");
    // Sixteen characters are enough to show the values form and its first raw signs, without
    // writing out all 1000.
    EXPECT_EQ(TreeDump(out.tree).blocks().substr(0, 16), "R { stop [raw:--");
    // Exactly one report has to remain: dropping it with the left side would hide the reason, and
    // keeping the other errors of the failed attempt would add noise.
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(*out.diagnostics[0].label, "expression nesting is too deep");
}

}  // namespace
}  // namespace zrl::syntax
