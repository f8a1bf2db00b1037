/*
 * Checks how the outputs of a model become result columns, how a stop condition's subject is read
 * from the state, and how rows are filled. The tests build a small graph, turn it into a state
 * with `started`, change amounts or the clock by hand, and then evaluate or record. The order
 * matters for rows: the initial amounts must be in place before `plan_recording`, and the plan
 * before `record_row`. Expected deltas follow from a standard ratio of 0.1, so a pool ratio of 0.1
 * * 1.002 is 2 permil.
 */
#include "zrl/engine/recording.h"

#include <gtest/gtest.h>

#include "zrl/engine/run.h"
#include "zrl/engine/test_graphs.h"

namespace zrl::engine {
namespace {

using namespace testing;

// Several outputs point at indexes the graph does not have. They still get a column, so the column
// count and order match the outputs; what cannot be looked up is left empty in the column.
TEST(Columns, OneColumnPerOutput) {
    ir::ModelGraph g = base_graph();
    // The flag changes the unit of this isotope's composition columns to "permil (relative)"; the
    // second isotope system leaves it alone and gets plain "permil".
    g.isotopes[0].relative = true;
    ir::IsotopeSystem plain;
    plain.id = 1;
    plain.notation = "56Fe/54Fe";
    g.isotopes.push_back(plain);
    g.parameters.push_back(parameter(0, "k", num(1)));
    g.outputs = {
        output(ir::VariableTime{}, "t"),
        output(ir::VariableAmount{0, 1}, "amount"),
        output(ir::VariableComposition{1, 0}, "comp rel"),
        output(ir::VariableComposition{1, 1}, "comp"),
        output(ir::VariableComposition{1, 9}, "comp out"),
        output(ir::VariablePoolComposition{0, 0, 1}, "pool"),
        output(ir::VariableFractionRemaining{0, 0}, "rem"),
        output(ir::VariableFractionReacted{4, 7}, "reacted"),
        output(ir::VariableParameter{0}, "par"),
        output(ir::VariableParameter{5}, "par out"),
    };
    const ColumnSet set = build_columns(g);
    using K = ir::ColumnKind;
    // A key joins the reservoir's name with the species or isotope index. Reservoir 4 does not
    // exist, so its index stands in for the name and the key becomes 4#7#reacted.
    const std::vector<std::string> keys = {"time",        "r0#1#amount", "r1#0",           "r1#1",
                                           "r1#9",        "r0#0#1",      "r0#0#remaining", "4#7#reacted",
                                           "parameter#0", "parameter#5"};
    EXPECT_EQ(set.keys, keys);
    // A reacted fraction shares the column kind of a remaining one, so the kind alone does not
    // tell the two apart; their keys do.
    const std::vector<ir::ResultColumn> expected = {
        {"t", K::time, "s"},
        {"amount", K::amount, "mol/kgw", "r0", "B"},
        {"comp rel", K::composition, "permil (relative)", "r1", std::nullopt, "53Cr/52Cr"},
        {"comp", K::composition, "permil", "r1", std::nullopt, "56Fe/54Fe"},
        {"comp out", K::composition, "permil", "r1", std::nullopt, std::nullopt},
        {"pool", K::pool_composition, "permil", "r0", "A", "56Fe/54Fe"},
        {"rem", K::fraction_remaining, "1", "r0", "A"},
        {"reacted", K::fraction_remaining, "1", "4", std::nullopt},
        {"par", K::parameter, "1", std::nullopt, std::nullopt, std::nullopt, "k"},
        {"par out", K::parameter, "1"},
    };
    EXPECT_EQ(set.columns, expected);
}

// Fills `initial_amounts` itself, because `build_initial_state` leaves that map empty. Amounts a
// test changes afterwards therefore differ from the recorded start, which is what the fraction
// subjects are measured against.
RunState started(ir::ModelGraph g) {
    auto s = build_initial_state(std::move(g), BackendBridge{});
    EXPECT_TRUE(s);
    for (Index r = 0; r < s->reservoirs.size(); ++r)
        for (const auto& [sp, pool] : s->reservoirs[r].pools)
            s->initial_amounts[{s->reservoirs[r].name, sp}] = pool.amount;
    return std::move(*s);
}

// Missing pools, reservoirs and deltas read as 0 here instead of failing, as does the composition
// of a reservoir whose total weight is 0.
TEST(Subjects, Values) {
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, 2.0, {{0, 0.1 * 1.001}});
    add_pool(g, 0, 1, 6.0, {{0, 0.1 * 1.005}});
    add_pool(g, 1, 0, 0.0, {{0, 0.1 * 1.001}});
    RunState s = started(std::move(g));
    s.clock = 42;
    // The start stays at 2.0, so the remaining fraction is 1.0 / 2.0 = 0.5. The composition of
    // `r0` uses the current amounts as weights: (1 * 1 + 6 * 5) / 7, about 4.43 permil.
    s.reservoirs[0].pools[0].amount = 1.0;
    const double d1 = s.reservoirs[0].pools[0].deltas.find(0)[0];
    const double d2 = s.reservoirs[0].pools[1].deltas.find(0)[0];
    struct Case {
        const char* what;
        ir::Subject subject;
        double value;
    };
    const Case cases[] = {
        {"time", ir::SubjectTime{}, 42},
        {"amount", ir::SubjectAmount{0, 1}, 6},
        {"amount, no pool", ir::SubjectAmount{1, 1}, 0},
        {"amount, no reservoir", ir::SubjectAmount{8, 0}, 0},
        {"composition", ir::SubjectComposition{0, 0}, (1.0 * d1 + 6.0 * d2) / 7.0},
        {"composition, all empty", ir::SubjectComposition{1, 0}, 0},
        {"composition, no reservoir", ir::SubjectComposition{5, 0}, 0},
        {"pool composition", ir::SubjectPoolComposition{0, 1, 0}, d2},
        {"pool composition, no isotope", ir::SubjectPoolComposition{0, 1, 3}, 0},
        {"remaining", ir::SubjectFractionRemaining{0, 0}, 0.5},
        {"reacted", ir::SubjectFractionReacted{0, 0}, 0.5},
    };
    for (const auto& c : cases) {
        auto v = evaluate_subject(s, c.subject);
        ASSERT_TRUE(v) << c.what;
        EXPECT_DOUBLE_EQ(*v, c.value) << c.what;
    }
    // The initial amount of 2.0 is still known, so a vanished pool counts as nothing left and
    // gives 0 rather than an error.
    s.reservoirs[0].pools = {};
    EXPECT_EQ(evaluate_subject(s, ir::SubjectFractionRemaining{0, 0}).value(), 0.0);  // pool gone
}

// A fraction needs an initial amount greater than zero to divide by. An unknown reservoir, a
// species without a pool at the start and a pool that started at 0 are all refused with the same
// code, and the message names the species by its index.
TEST(Subjects, FractionFailures) {
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, 2.0);
    add_pool(g, 1, 0, 0.0);
    RunState s = started(std::move(g));
    const std::tuple<ir::Subject, const char*> cases[] = {
        {ir::SubjectFractionRemaining{3, 0}, "reservoir 3 does not exist"},
        {ir::SubjectFractionReacted{0, 1}, "`r0` holds no 1 at the start, so no fraction of it can remain"},
        {ir::SubjectFractionRemaining{1, 0}, "`r1` holds no 0 at the start, so no fraction of it can remain"},
    };
    for (const auto& [subject, message] : cases) {
        auto v = evaluate_subject(s, subject);
        ASSERT_FALSE(v) << message;
        EXPECT_EQ(v.error().code, "ZR402");
        EXPECT_EQ(v.error().message, message);
    }
}

// A cell that has no value becomes null and the row is still recorded. That covers a parameter
// whose evaluation fails (1 / 0), one that overflows to infinity (1e308 * 10), an empty
// reservoir's composition and a pool that does not exist yet.
TEST(Rows, NullsAndValues) {
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, 2.0, {{0, 0.1 * 1.002}});
    add_pool(g, 1, 0, 0.0, {{0, 0.1}});
    g.parameters.push_back(parameter(0, "bad", bin(ir::BinaryOp::divide, num(1), num(0))));
    g.parameters.push_back(parameter(1, "inf", bin(ir::BinaryOp::multiply, num(1e308), num(10))));
    g.parameters.push_back(parameter(2, "ok", num(3)));
    g.outputs = {
        output(ir::VariableParameter{0}, "bad"),
        output(ir::VariableParameter{1}, "inf"),
        output(ir::VariableParameter{2}, "ok"),
        output(ir::VariableComposition{1, 0}, "empty comp"),
        output(ir::VariableComposition{0, 0}, "comp"),
        output(ir::VariableAmount{0, 1}, "later pool"),
        output(ir::VariableFractionRemaining{0, 1}, "later rem"),
        output(ir::VariableFractionReacted{0, 0}, "reacted"),
        output(ir::VariablePoolComposition{0, 0, 0}, "pool delta"),
        output(ir::VariableTime{}, "t"),
    };
    RunState s = started(g);
    const ColumnSet set = build_columns(s.graph);
    // The plan is made before species 1 has a pool in `r0`, so the second row also checks that a
    // planned source finds a pool created later.
    plan_recording(s, set.keys);
    record_row(s);
    // The new pool carries no delta, so it adds no weight to the composition, which stays at `d`.
    // Its amount is recorded from now on, but its remaining fraction stays null because it had no
    // amount at the start.
    s.reservoirs[0].pools[1].amount = 1.0;  // a pool that appears during the run
    // With 0.5 left of 2.0, the reacted fraction in the second row is 1 - 0.25 = 0.75.
    s.reservoirs[0].pools[0].amount = 0.5;
    s.clock = 10;
    record_row(s);
    ASSERT_EQ(s.snapshots.size(), 2u);
    ASSERT_EQ(s.snapshots.width(), set.keys.size());
    const double d = s.reservoirs[0].pools[0].deltas.find(0)[0];
    const Snapshot first = {std::nullopt, std::nullopt, 3.0, std::nullopt, d, std::nullopt,
                            std::nullopt, 0.0,          d,   0.0};
    const Snapshot second = {std::nullopt, std::nullopt, 3.0, std::nullopt, d, 1.0,
                             std::nullopt, 0.75,         d,   10.0};
    EXPECT_EQ(s.snapshots[0].values(), first);
    EXPECT_EQ(s.snapshots[1].values(), second);
    EXPECT_EQ(s.last_recorded, 10.0);
}

// Keys are texts: a reservoir whose name holds '#' can write the key of another variable,
// and the variable written later in a row wins.
TEST(Rows, KeyWrittenTwiceKeepsLaterValue) {
    ir::ModelGraph g = base_graph();
    g.reservoirs[0].name = "a";
    g.reservoirs[1].name = "a#0";
    add_pool(g, 0, 0, 2.0, {{0, 0.1 * 1.002}});  // writes a#0#0 as a pool delta
    add_pool(g, 1, 0, 1.0, {{0, 0.1 * 1.009}});  // writes a#0#0 as the composition of "a#0"
    g.reservoirs.push_back(ir::Reservoir{2, "parameter"});
    add_pool(g, 2, 0, 1.0, {{0, 0.1 * 1.003}});  // writes parameter#0 as a composition
    g.parameters.push_back(parameter(0, "k", num(5)));
    g.outputs = {output(ir::VariablePoolComposition{0, 0, 0}, "clash"),
                 output(ir::VariableParameter{0}, "k")};
    RunState s = started(g);
    plan_recording(s, build_columns(s.graph).keys);
    record_row(s);
    // Reservoir "a" writes its pool delta of 2 first, then "a#0" overwrites the cell with its
    // composition of 9.
    EXPECT_NEAR(*s.snapshots[0][0], 9.0, 1e-9);
    // Parameters are written before compositions, so the 5 of `k` gives way to the 3 permil of the
    // reservoir named "parameter".
    EXPECT_NEAR(*s.snapshots[0][1], 3.0, 1e-9);
}

// Whichever name a key starts with, its variables are written in reservoir order.
TEST(Rows, KeyOfSeveralReservoirsFollowsReservoirOrder) {
    struct Case {
        const char* first;
        const char* second;
        double cell;
    };
    // The two cases swap the reservoirs' positions. With "a" first, the 9 of "a#0" is written
    // last; with "a#0" first, the 2 of "a" is.
    for (const Case& c : {Case{"a", "a#0", 9.0}, Case{"a#0", "a", 2.0}}) {
        ir::ModelGraph g = base_graph();
        g.reservoirs[0].name = c.first;
        g.reservoirs[1].name = c.second;
        const bool short_first = std::string_view(c.first) == "a";
        add_pool(g, short_first ? 0 : 1, 0, 2.0, {{0, 0.1 * 1.002}});  // "a": a#0#0 as a pool delta
        add_pool(g, short_first ? 1 : 0, 0, 1.0, {{0, 0.1 * 1.009}});  // "a#0": a#0#0 as its composition
        RunState s = started(g);
        plan_recording(s, {"a#0#0"});
        record_row(s);
        // Both candidates must stay in the plan: which of them supplies the cell is settled when
        // the row is written.
        ASSERT_EQ(s.recording[0].size(), 2u) << c.first;
        EXPECT_NEAR(*s.snapshots[0][0], c.cell, 1e-9) << c.first;
    }
}

}  // namespace
}  // namespace zrl::engine
