/*
 * Runs tables of expressions through evaluation and text formatting and compares the results
 * exactly, down to the sign of zero and the wording of each failure. The tests that evaluate build
 * their own graph on top of `base_graph()`, give each added parameter its id and an expression,
 * and move the graph into a fresh `RunState`. Exported series and the clock are then set on that
 * state directly, so a test moves to another moment by assigning `s.clock` between calls. The
 * message tests at the end need no state.
 */
#include "zrl/engine/evaluate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zrl/engine/test_graphs.h"

namespace zrl::engine {
namespace {

using namespace testing;
using ir::BinaryOp;
using ir::MathFunction;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the graph by value and moves it in, leaving the other members at their defaults. The
// "time" case below relies on this: it expects a fresh state to read 0 on the clock.
RunState state_with(ir::ModelGraph g) {
    RunState s;
    s.graph = std::move(g);
    return s;
}

struct ValueCase {
    const char* what;
    ir::Expr expr;
    double value;  // NaN compares by isnan
};

TEST(Evaluate, Values) {
    // Arithmetic may yield a non-finite number without failing: 1e308 * 10 gives infinity, and 0 /
    // NaN gives NaN because a NaN divisor is not equal to zero. `min` skips a NaN argument in
    // favour of the number, and `pow` reads its first two arguments, so (2, 3, 100) gives 2^3 = 8.
    const ValueCase cases[] = {
        {"constant", num(2.5), 2.5},
        {"add", bin(BinaryOp::add, num(1), num(2)), 3},
        {"subtract", bin(BinaryOp::subtract, num(1), num(2)), -1},
        {"multiply overflow", bin(BinaryOp::multiply, num(1e308), num(10)), kInf},
        {"0 / NaN", bin(BinaryOp::divide, num(0), num(kNaN)), kNaN},
        {"divide", bin(BinaryOp::divide, num(1), num(4)), 0.25},
        {"power", bin(BinaryOp::power, num(2), num(10)), 1024},
        {"negate zero", ir::Expr::unary(ir::UnaryOp::negate, num(0)), -0.0},
        {"exp", call(MathFunction::exp, {num(0)}), 1},
        {"ln", call(MathFunction::ln, {num(1)}), 0},
        {"log10", call(MathFunction::log10, {num(1000)}), 3},
        {"sqrt", call(MathFunction::sqrt, {num(9)}), 3},
        {"abs", call(MathFunction::abs, {num(-2)}), 2},
        {"pow", call(MathFunction::pow, {num(3), num(2)}), 9},
        {"min", call(MathFunction::min, {num(3), num(2)}), 2},
        {"max", call(MathFunction::max, {num(3), num(2)}), 3},
        {"min with NaN", call(MathFunction::min, {num(kNaN), num(2)}), 2},
        {"max one argument", call(MathFunction::max, {num(7)}), 7},
        {"min one argument", call(MathFunction::min, {num(-7)}), -7},
        {"extra arguments ignored", call(MathFunction::pow, {num(2), num(3), num(100)}), 8},
        {"time", ir::Expr::time(), 0},
    };
    RunState s = state_with(base_graph());
    for (const auto& c : cases) {
        auto v = evaluate_expr(s, c.expr);
        // Stops the test here on a failure, because `*v` below needs a value to read.
        ASSERT_TRUE(v) << c.what << ": " << v.error().message;
        // NaN is unequal to itself, so `EXPECT_EQ` would reject a correct NaN result.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(*v)) << c.what;
        } else {
            EXPECT_EQ(*v, c.value) << c.what;
            // -0.0 == 0.0 holds, so the equality above would accept a negated zero that lost its
            // sign; comparing the sign bits catches it.
            EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.what;
        }
    }
}

struct FailureCase {
    const char* what;
    ir::Expr expr;
    const char* code;
    const char* message;
};

TEST(Evaluate, Failures) {
    // Unlike the operators, a function call fails when its result is not finite, so exp(1000) is
    // an error. A call lacking arguments fails the same way, and the message quotes the first
    // argument, or NaN when there is none. A divisor of -0 counts as zero and is written as 0. The
    // cases with two faulty operands fix the order: the left or first one is reported.
    const FailureCase cases[] = {
        {"1 / 0", bin(BinaryOp::divide, num(1), num(0)), "ZR303", "division by zero: 1 / 0"},
        {"1 / -0", bin(BinaryOp::divide, num(1), num(-0.0)), "ZR303", "division by zero: 1 / 0"},
        {"0.5 / 0", bin(BinaryOp::divide, num(0.5), num(0)), "ZR303", "division by zero: 0.5 / 0"},
        {"ln 0", call(MathFunction::ln, {num(0)}), "ZR302", "Ln produced a non-finite value from 0"},
        {"sqrt -1", call(MathFunction::sqrt, {num(-1)}), "ZR302", "Sqrt produced a non-finite value from -1"},
        {"exp no args", call(MathFunction::exp, {}), "ZR302", "Exp produced a non-finite value from NaN"},
        {"pow one arg", call(MathFunction::pow, {num(2)}), "ZR302", "Pow produced a non-finite value from 2"},
        {"exp overflow", call(MathFunction::exp, {num(1000)}), "ZR302",
         "Exp produced a non-finite value from 1000"},
        {"log10 0", call(MathFunction::log10, {num(0)}), "ZR302", "Log10 produced a non-finite value from 0"},
        {"temperature", ir::Expr::temperature(), "ZR402", "`T` is read but no temperature is declared"},
        {"lhs fails first",
         bin(BinaryOp::add, call(MathFunction::ln, {num(0)}), bin(BinaryOp::divide, num(1), num(0))), "ZR302",
         "Ln produced a non-finite value from 0"},
        {"first failing argument",
         call(MathFunction::max, {bin(BinaryOp::divide, num(2), num(0)), call(MathFunction::ln, {num(-1)})}),
         "ZR303", "division by zero: 2 / 0"},
        {"parameter out of table", param(7), "ZR402", "parameter 7 does not exist"},
        {"parameter without value", param(1), "ZR402",
         "`k_missing` has no value; a backend was meant to supply it"},
        {"failure deep in a chain", param(2), "ZR303", "division by zero: 3 / 0"},
        {"cycle", param(4), "ZR402", "`loop_a` is defined in terms of itself, so it has no value"},
        {"self reference", param(6), "ZR402", "`self` is defined in terms of itself, so it has no value"},
    };
    // Ids 0 to 6 are declared here, which makes 7 in the table above the first id that does not
    // exist. Parameter 2 reaches the division 3 / 0 through parameter 3, so the failure has to
    // travel back through the chain unchanged.
    ir::ModelGraph g = base_graph();
    g.parameters.push_back(parameter(0, "k", num(2)));
    g.parameters.push_back(parameter(1, "k_missing", std::nullopt));
    g.parameters.push_back(parameter(2, "chain", param(3)));
    g.parameters.push_back(parameter(3, "deep", bin(BinaryOp::divide, num(3), num(0))));
    // Parameters 4 and 5 refer to each other. Evaluation starting at 4 goes to 5 and meets 4
    // again, so the message names `loop_a`, not `loop_b`.
    g.parameters.push_back(parameter(4, "loop_a", bin(BinaryOp::add, num(1), param(5))));
    g.parameters.push_back(parameter(5, "loop_b", param(4)));
    g.parameters.push_back(parameter(6, "self", param(6)));
    RunState s = state_with(std::move(g));
    // The cases share one state on purpose: a mark left behind by one failed walk could turn a
    // later case into a false cycle.
    for (const auto& c : cases) {
        auto v = evaluate_expr(s, c.expr);
        ASSERT_FALSE(v) << c.what;
        EXPECT_EQ(v.error().code, c.code) << c.what;
        EXPECT_EQ(v.error().message, c.message) << c.what;
    }
    // A failure leaves no parameter marked: a later evaluation of a good parameter works.
    EXPECT_EQ(evaluate_expr(s, param(0)).value(), 2.0);
}

TEST(Evaluate, ParameterChainAndTemperature) {
    ir::ModelGraph g = base_graph();
    g.conditions.temperature_k = 298.15;
    // Parameter 0 refers to parameter 1, which is added after it, so definitions need not come in
    // dependency order.
    g.parameters.push_back(parameter(0, "a", bin(BinaryOp::multiply, param(1), num(2))));
    g.parameters.push_back(parameter(1, "b", ir::Expr::temperature()));
    RunState s = state_with(std::move(g));
    // Exact comparison is sound here: doubling a double only changes its exponent, so 298.15 * 2
    // is the same double as the literal 596.3.
    EXPECT_EQ(evaluate_expr(s, param(0)).value(), 596.3);
    // The same parameter twice in one expression is no cycle.
    EXPECT_EQ(evaluate_expr(s, bin(BinaryOp::add, param(1), param(1))).value(), 596.3);
}

TEST(Evaluate, DeepTreesAndLongChains) {
    ir::ModelGraph g = base_graph();
    // Deep enough that a walk using one stack frame per level would risk exhausting the stack.
    constexpr int kDepth = 200000;
    ir::Expr e = num(0);
    // Each round makes the previous tree the left operand of a new addition, so the depth grows by
    // one per round. Moving `e` avoids copying the whole tree each time. The sum of 200000 ones is
    // exact in a double.
    for (int i = 0; i < kDepth; ++i) e = bin(BinaryOp::add, std::move(e), num(1));
    // Parameter i refers to i + 1, and the last one, 4999, holds the 4 that parameter 0 must
    // return.
    for (std::uint32_t i = 0; i < 5000; ++i)
        g.parameters.push_back(parameter(i, "p", i + 1 < 5000 ? param(i + 1) : num(4)));
    RunState s = state_with(std::move(g));
    EXPECT_EQ(evaluate_expr(s, e).value(), kDepth);
    EXPECT_EQ(evaluate_expr(s, param(0)).value(), 4);
}

TEST(Evaluate, Series) {
    ir::ModelGraph g = base_graph();
    g.parameters.push_back(parameter(0, "ph_series", num(99)));  // the series wins over the value
    g.parameters.push_back(parameter(1, "empty", std::nullopt));
    RunState s = state_with(std::move(g));
    // Each state is a time and a value, in ascending time. Parameter 1 gets a series with no
    // states, which is still an export and is reported as such, not as a missing value.
    s.series[0] = {{0, 5}, {10, 7}, {20, 9}};
    s.series[1] = {};
    s.series[5] = {{0, 1}};
    // A read takes the latest state at or before the clock, without interpolation: 15 gives the 7
    // recorded at 10, 9.999 still gives 5, and 25 holds the last value, 9. The final read steps
    // back from 25, so the lookup may not assume that the clock only advances.
    const std::pair<double, double> reads[] = {{0, 5}, {15, 7}, {20, 9}, {25, 9}, {9.999, 5}};
    for (auto [clock, value] : reads) {
        s.clock = clock;
        EXPECT_EQ(evaluate_expr(s, param(0)).value(), value) << clock;
    }
    s.clock = 3;
    EXPECT_EQ(evaluate_expr(s, param(5)).value(), 1);  // a series needs no parameter entry

    // One second before the first state there is no value to hold, so the read fails instead of
    // borrowing the 5 recorded at 0.
    s.clock = -1;
    auto before = evaluate_expr(s, param(0));
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().code, "ZR404");
    EXPECT_EQ(before.error().message,
              "`ph_series` is read at -1 s and its backend recorded nothing before 0 s");

    // NaN is neither before nor after a recorded time, so it gets its own message instead of the
    // one about an early read.
    s.clock = kNaN;
    auto nan = evaluate_expr(s, param(0));
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().code, "ZR404");
    EXPECT_EQ(nan.error().message, "`ph_series` has no state at NaN s");

    // The clock is put back to an ordinary time so that the failure below comes from the empty
    // series, not from the NaN clock.
    s.clock = 0;
    auto empty = evaluate_expr(s, param(1));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, "ZR402");
    EXPECT_EQ(empty.error().message, "`empty` was exported as a series with no states");
    // Id 9 has no parameter entry to take a name from, so the message falls back to its number.
    s.series[9] = {};
    EXPECT_EQ(evaluate_expr(s, param(9)).error().message,
              "`parameter 9` was exported as a series with no states");
}

// An expression is constant for a run when nothing it reads, directly or through
// parameters, can change: no clock, no exported series, and no failure to report later.
TEST(Evaluate, ConstantValues) {
    ir::ModelGraph g = base_graph();
    g.conditions.temperature_k = 300.0;
    g.parameters.push_back(parameter(0, "k", bin(BinaryOp::multiply, num(0.001), num(3))));
    g.parameters.push_back(parameter(1, "by_k", bin(BinaryOp::add, param(0), ir::Expr::temperature())));
    g.parameters.push_back(parameter(2, "clocked", bin(BinaryOp::multiply, param(0), ir::Expr::time())));
    // This has a plain value of 1, but the series attached to it below makes it vary, so its own
    // value must not be returned as a constant.
    g.parameters.push_back(parameter(3, "exported", num(1)));
    g.parameters.push_back(parameter(4, "through_series", call(MathFunction::max, {num(0), param(3)})));
    g.parameters.push_back(parameter(5, "loop", param(6)));
    g.parameters.push_back(parameter(6, "loop_back", param(5)));
    g.parameters.push_back(parameter(7, "missing", std::nullopt));
    // Walks longer than a few parameters: 8 <- 9 <- ... <- 47 counting up from 1, and the same
    // length ending at the clock.
    g.parameters.push_back(parameter(8, "start", num(1)));
    // Each parameter adds 1 to the one before, so parameter n is worth n - 7 and parameter 47
    // gives 40.
    for (ir::Index i = 9; i < 48; ++i)
        g.parameters.push_back(parameter(i, "up", bin(BinaryOp::add, param(i - 1), num(1))));
    g.parameters.push_back(parameter(48, "late_clock", ir::Expr::time()));
    // The same walk from 87 down to 48, where it meets the clock at the very last step; stopping
    // early would wrongly report a constant.
    for (ir::Index i = 49; i < 88; ++i)
        g.parameters.push_back(parameter(i, "on", bin(BinaryOp::add, param(i - 1), num(1))));
    // An empty `value` means the expression must not be treated as constant.
    struct Case {
        const char* what;
        ir::Expr expr;
        std::optional<double> value;
    };
    // The expected numbers repeat the evaluator's arithmetic, such as 0.001 * 3 + 300.0, so both
    // sides round alike and can be compared exactly. Failing expressions expect nullopt here,
    // whereas `evaluate_expr` would return the failure.
    const Case cases[] = {
        {"a constant", num(2.5), 2.5},
        {"a parameter chain with the temperature", param(1), 0.001 * 3 + 300.0},
        {"the same parameter twice", bin(BinaryOp::add, param(0), param(0)), 0.001 * 3 + 0.001 * 3},
        {"the clock", ir::Expr::time(), std::nullopt},
        {"the clock through a parameter", ir::Expr::unary(ir::UnaryOp::negate, param(2)), std::nullopt},
        {"an exported series", param(3), std::nullopt},
        {"a series through a parameter", param(4), std::nullopt},
        {"a series without a parameter", param(999), std::nullopt},
        {"a long chain", param(47), 40.0},
        {"a long chain to the clock", param(87), std::nullopt},
        {"a division by zero", bin(BinaryOp::divide, num(1), num(0)), std::nullopt},
        {"a cycle", param(5), std::nullopt},
        {"a parameter without a value", param(7), std::nullopt},
    };
    RunState s = state_with(std::move(g));
    s.series[3] = {{0, 5}};
    s.series[999] = {{0, 1}};
    // Compares optionals, so a case passes when both are empty or both hold the same number.
    for (const auto& c : cases) EXPECT_EQ(constant_value(s, c.expr), c.value) << c.what;
}

TEST(Evaluate, MessageNumbers) {
    // Small and large magnitudes are written out in full, and the sign of -0 is kept. NaN needs no
    // special treatment because the texts are compared.
    const std::pair<double, const char*> cases[] = {
        {2, "2"},      {0.5, "0.5"},  {1e-7, "0.0000001"}, {1e20, "100000000000000000000"},
        {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"},     {-0.0, "-0"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(message_number(v), text);
}

TEST(Evaluate, ExpressionText) {
    // Constants inside an expression follow other rules than `message_number`: whole numbers keep
    // a ".0", and 1e-5 and 1.5e16 are written with an exponent. An empty argument list still
    // prints its brackets.
    const std::pair<ir::Expr, const char*> cases[] = {
        {call(MathFunction::exp, {param(3)}), "Call { function: Exp, args: [Parameter(ParameterId(3))] }"},
        {bin(BinaryOp::power, num(2), ir::Expr::time()),
         "Binary { op: Power, lhs: Constant(2.0), rhs: Time }"},
        {ir::Expr::unary(ir::UnaryOp::negate, ir::Expr::temperature()),
         "Unary { op: Negate, operand: Temperature }"},
        {call(MathFunction::max, {num(1e-5), num(1.5e16), num(-0.0)}),
         "Call { function: Max, args: [Constant(1e-5), Constant(1.5e16), Constant(-0.0)] }"},
        {call(MathFunction::ln, {}), "Call { function: Ln, args: [] }"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(expr_text(e), text);
    // A rate law names its own fields and writes the expressions in them in the same form as
    // above.
    EXPECT_EQ(rate_law_text(ir::RateSecondOrder{num(0.5)}), "SecondOrder { constant: Constant(0.5) }");
    EXPECT_EQ(rate_law_text(ir::RateMonod{num(1), param(0)}),
              "Monod { constant: Constant(1.0), half_saturation: Parameter(ParameterId(0)) }");
}

}  // namespace
}  // namespace zrl::engine
