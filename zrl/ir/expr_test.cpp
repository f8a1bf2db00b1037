/*
 * Tests the value semantics of expression trees, the names of variants and the display texts of
 * file failures. The tree tests work on a small tree with every leaf kind in it and on a very deep
 * chain, and judge copies and moves by structural equality, so a fault in operator== would show in
 * several of them.
 */
#include "zrl/ir/expr.h"

#include <gtest/gtest.h>

#include "zrl/ir/model_graph.h"
#include "zrl/ir/run_results.h"
#include "zrl/ir/variant_names.h"

namespace zrl::ir {
namespace {

// Builds p3 * exp(-2.5, temperature, time). Three arguments for exp make no sense as a formula,
// but a call node takes any number, and the shape puts every node kind into one tree.
Expr sample_tree() {
    return Expr::binary(BinaryOp::multiply, Expr::parameter(3),
                        Expr::call(MathFunction::exp, {Expr::unary(UnaryOp::negate, Expr::constant(2.5)),
                                                       Expr::temperature(), Expr::time()}));
}

TEST(Expr, CopiesAreEqualAndIndependent) {
    Expr a = sample_tree();
    Expr b = a;
    EXPECT_EQ(a, b);
    // Writes through the copy's own left operand. If copies shared operands, `a` would change
    // along with `b` and the next line would fail.
    std::get<ExprParameter>(std::get<ExprBinary>(b.node).lhs->node).index = 4;
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
}

TEST(Expr, ComparisonSeesEveryDifference) {
    const Expr base = sample_tree();
    // The variants differ in operator and right operand, in argument count, in function, in one
    // nested constant and in argument order. The last one holds the same leaves as the base, so
    // equality must respect position.
    std::vector<Expr> changed;
    changed.push_back(Expr::binary(BinaryOp::add, Expr::parameter(3), Expr::constant(0)));
    changed.push_back(
        Expr::binary(BinaryOp::multiply, Expr::parameter(3),
                     Expr::call(MathFunction::exp,
                                {Expr::unary(UnaryOp::negate, Expr::constant(2.5)), Expr::temperature()})));
    changed.push_back(Expr::binary(
        BinaryOp::multiply, Expr::parameter(3),
        Expr::call(MathFunction::ln,
                   {Expr::unary(UnaryOp::negate, Expr::constant(2.5)), Expr::temperature(), Expr::time()})));
    changed.push_back(Expr::binary(
        BinaryOp::multiply, Expr::parameter(3),
        Expr::call(MathFunction::exp,
                   {Expr::unary(UnaryOp::negate, Expr::constant(2.0)), Expr::temperature(), Expr::time()})));
    changed.push_back(Expr::binary(
        BinaryOp::multiply, Expr::parameter(3),
        Expr::call(MathFunction::exp,
                   {Expr::unary(UnaryOp::negate, Expr::constant(2.5)), Expr::time(), Expr::temperature()})));
    for (const auto& c : changed) EXPECT_NE(base, c);
}

// Wraps a leaf `depth` times, cycling through the three kinds with operands. Depth 3 gives
// min(time, -p0 + 1). Moving `e` along keeps the cost linear; a copy at each level would make it
// quadratic.
Expr deep_chain(int depth) {
    Expr e = Expr::parameter(0);
    for (int i = 0; i < depth; ++i) {
        if (i % 3 == 0) {
            e = Expr::unary(UnaryOp::negate, std::move(e));
        } else if (i % 3 == 1) {
            e = Expr::binary(BinaryOp::add, std::move(e), Expr::constant(i));
        } else {
            std::vector<Expr> args;  // not an initializer list, which would copy the tree
            args.push_back(Expr::time());
            args.push_back(std::move(e));
            e = Expr::call(MathFunction::min, std::move(args));
        }
    }
    return e;
}

// Hundreds of thousands of levels would overflow the stack if copying, comparing or destroying recursed.
TEST(Expr, DeepTreesCopyCompareAndDestroyWithoutRecursion) {
    Expr a = deep_chain(300'000);
    Expr b = a;
    EXPECT_TRUE(a == b);
    // The chain then travels inside a parameter, so that the copy and comparison of a whole graph
    // are put to the same test. Destruction is tested as the locals go out of scope.
    Parameter p{0, "k", std::nullopt, std::move(b)};
    ModelGraph g;
    g.parameters.push_back(std::move(p));
    ModelGraph h = g;
    EXPECT_EQ(g, h);
}

TEST(Expr, MovedFromTreesCanBeReassignedAndDestroyed) {
    Expr a = sample_tree();
    Expr b = std::move(a);
    a = sample_tree();
    EXPECT_EQ(a, b);
    // A self move must do no harm; the test ends by destroying `a` after it.
    a = std::move(a);
}

TEST(VariantNames, TagsFollowDeclaredOrder) {
    EXPECT_EQ(variant_name(Expr::time()), "time");
    EXPECT_EQ(variant_name(Subject{SubjectPoolComposition{}}), "pool_composition");
    EXPECT_EQ(variant_name(Variable{VariableParameter{}}), "parameter");
    EXPECT_EQ(variant_name(TransferMode::ligand_exchange), "ligand_exchange");
    EXPECT_EQ(variant_name(FractionationFactor{FactorTable{}}), "table");
}

}  // namespace
}  // namespace zrl::ir

#include "zrl/ir/file_error.h"

namespace zrl::ir {
namespace {

// The dangling text has one indented line per message and ends with a line break. The version text
// names the major version that this program writes, so it has to change with ir_format_version.
TEST(FileErrors, DisplayTexts) {
    EXPECT_EQ(display_text(ModelFileError::encode("x")), "encoding the graph: x");
    EXPECT_EQ(display_text(ModelFileError::decode("trailing characters at line 3 column 2")),
              "reading the graph: trailing characters at line 3 column 2");
    EXPECT_EQ(display_text(ModelFileError::dangling({"a", "b"})),
              "the graph has 2 dangling reference(s):\n  a\n  b\n");
    EXPECT_EQ(display_text(ModelFileError::version("2.0")), "intermediate representation 2.0, expected 1.x");
    EXPECT_EQ(display_text(ResultsFileError{"y"}), "writing results: y");
}

}  // namespace
}  // namespace zrl::ir
