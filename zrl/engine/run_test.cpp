/*
 * Runs whole models through `run_model` and compares the columns, rows and diagnostics that come
 * back. Helper functions build three kinds of model: one driven by the clock (`timed`, `kinetic`),
 * one by the extent of its processes (`extent_model`) and one that mixes reservoirs. A test
 * usually changes one of these, runs it and reads the results by column position, so the order of
 * a helper's outputs is part of its contract. Set-up tests put a fake bridge in place of PHREEQC,
 * which keeps them independent of an installed executable.
 */
#include "zrl/engine/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "zrl/engine/test_graphs.h"

namespace zrl::engine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Built from the source root that the build passes in as a macro, so the tests find their
// databases whatever the working directory is.
const fs::path kData = fs::path(PROJECT_SOURCE_ROOT) / "zrl/engine/testdata";

// A null cell comes out as NaN. NaN is unequal to itself, so a column that may hold nulls has to
// be checked with std::isnan and not by comparing vectors.
std::vector<double> column(const ir::RunResults& r, std::size_t c) {
    std::vector<double> out;
    for (std::size_t i = 0; i < r.rows.size(); ++i) out.push_back(r.rows[i].raw()[c]);
    return out;
}

// The pointer leads into the diagnostics of `r`, so it is valid only as long as those results live
// and stay unchanged.
const ir::RunDiagnostic* find_error(const ir::RunResults& r) {
    for (const auto& d : r.diagnostics)
        if (d.severity == "error") return &d;
    return nullptr;
}

// Only errors count here. Warnings and notes pass, so a test that cares about them has to check
// the diagnostics itself.
void expect_clean(const ir::RunResults& r) {
    const auto* e = find_error(r);
    EXPECT_EQ(e, nullptr) << (e ? e->code + " " + e->message : "");
}

// Looks at the last diagnostic, since a run puts its error after any warnings and notes. The
// ASSERT leaves this helper alone, and the calling test goes on after it.
void expect_error(const ir::RunResults& r, const char* code, const std::string& message) {
    ASSERT_FALSE(r.diagnostics.empty());
    EXPECT_EQ(r.diagnostics.back().code, code);
    EXPECT_EQ(r.diagnostics.back().severity, "error");
    EXPECT_EQ(r.diagnostics.back().message, message);
    EXPECT_FALSE(r.diagnostics.back().at_row);
}

// The clock is both the stop subject and the single output, so column 0 shows exactly at which
// times rows were recorded.
ir::ModelGraph timed(double step, ir::Comparison cmp, double stop,
                     std::optional<double> sampling = std::nullopt) {
    ir::ModelGraph g = base_graph();
    g.simulation = time_simulation(step, ir::SubjectTime{}, cmp, stop);
    g.sampling_seconds = sampling;
    g.outputs.push_back(output(ir::VariableTime{}, "t"));
    return g;
}

// The initial state and the final state are in every one of these lists, whatever the sampling
// interval. In between, the lists show where steps are shortened and which steps give a row.
TEST(TimeLoop, ClippingAndRecording) {
    using C = ir::Comparison;
    struct Case {
        const char* what;
        double step;
        C cmp;
        double stop;
        std::optional<double> sampling;
        std::vector<double> times;
    };
    // In the first case a full step from 90 would reach 120, so it is cut to 10 and lands on 100.
    // With a strict comparison 100 > 100 is false, and one more full step leads to 130. Sampling
    // at 60 with steps of 25 gives a row every 50, since a third step would end at 75, past the
    // interval. A condition that already holds at time 0 leaves just the initial row.
    const Case cases[] = {
        {"clip to the stopping time", 30, C::greater_equal, 100, std::nullopt, {0, 30, 60, 90, 100}},
        {"strict stop passes the clip", 30, C::greater, 100, std::nullopt, {0, 30, 60, 90, 100, 130}},
        {"sampling 60 with step 25", 25, C::greater_equal, 210, 60.0, {0, 50, 100, 150, 200, 210}},
        {"sampling 0 records every step", 25, C::greater_equal, 75, 0.0, {0, 25, 50, 75}},
        {"negative sampling records every step", 25, C::greater_equal, 50, -1.0, {0, 25, 50}},
        {"holds at once", 10, C::less, 5, std::nullopt, {0}},
        {"final row when sampling skipped it", 10, C::greater_equal, 30, 100.0, {0, 30}},
        {"equal", 10, C::equal, 30, std::nullopt, {0, 10, 20, 30}},
        {"not equal", 10, C::not_equal, 0, std::nullopt, {0, 10}},
        {"less equal", 10, C::less_equal, 0, std::nullopt, {0}},
    };
    for (const auto& c : cases) {
        ir::RunResults r = run_model(timed(c.step, c.cmp, c.stop, c.sampling), std::nullopt);
        expect_clean(r);
        EXPECT_EQ(column(r, 0), c.times) << c.what;
    }
}

// Both runs use a step of 1, so the clock stays a whole number that a double holds exactly and the
// test for equality can succeed. The wide sampling intervals keep the number of rows small.
TEST(TimeLoop, StepLimit) {
    // The condition is tested before each of at most 1,000,001 steps.
    ir::RunResults ok = run_model(timed(1, ir::Comparison::equal, 1'000'000, 1e12), std::nullopt);
    expect_clean(ok);
    EXPECT_EQ(column(ok, 0), (std::vector<double>{0, 1'000'000}));

    // The tests see the clock at 0 to 1,000,000, which is 1,000,001 tests. The stopping value of
    // 1,000,001 would need one more.
    ir::RunResults limit = run_model(timed(1, ir::Comparison::equal, 1'000'001, 250'000), std::nullopt);
    expect_error(limit, "ZR301", "the stopping condition was not reached within a million steps");
    // The rows recorded before the failure stay in the results.
    EXPECT_EQ(column(limit, 0), (std::vector<double>{0, 250'000, 500'000, 750'000, 1'000'000}));
    ASSERT_EQ(limit.columns.size(), 1u);
}

// The settings of the time loop are checked after the initial row is recorded, so these failures
// leave one row. A model without a simulation fails earlier and leaves none.
TEST(TimeLoop, SetUpChecks) {
    struct Case {
        const char* what;
        std::optional<double> step;
        bool stop;
        const char* message;
    };
    const Case cases[] = {
        {"no step", std::nullopt, true, "time-driven progress needs a step"},
        {"no stop", 1.0, false, "time-driven progress needs a stopping condition"},
        {"zero step", 0.0, true, "the step must be positive"},
        {"negative step", -2.0, true, "the step must be positive"},
    };
    for (const auto& c : cases) {
        ir::ModelGraph g = timed(1, ir::Comparison::greater_equal, 10);
        // Each case starts from a model that would run and spoils one setting, so the message can
        // only come from that setting.
        g.simulation->step_seconds = c.step;
        if (!c.stop) g.simulation->stop.reset();
        ir::RunResults r = run_model(std::move(g), std::nullopt);
        expect_error(r, "ZR402", c.message);
        EXPECT_EQ(r.rows.size(), 1u) << c.what;  // the initial row was recorded
    }
    ir::ModelGraph none = base_graph();
    ir::RunResults r = run_model(std::move(none), std::nullopt);
    expect_error(r, "ZR402", "the model declares no MODEL block, there is nothing to run");
    EXPECT_TRUE(r.rows.empty());
    EXPECT_FALSE(r.model.simulation);
}

// One pool of species 0 in `r0` at 3 permil feeds a product of species 1 in `r1`. The output order
// matters to the callers: column 0 is the time, 1 the residue's delta, 2 its amount, 3 the
// product's amount and 4 the product's delta.
ir::ModelGraph kinetic(ir::RateLaw law, double k_alpha = 0.99, double amount = 2.0) {
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, amount, {{0, 0.1 * 1.003}});
    ir::Process p = transfer("reduce", k_alpha);
    p.kinetics = ir::Kinetics{std::move(law)};
    g.processes.push_back(std::move(p));
    g.simulation = time_simulation(0.5, ir::SubjectTime{}, ir::Comparison::greater_equal, 100);
    g.simulation->processes = {0, 4};  // an index out of range is skipped in a time-driven run
    g.outputs = {output(ir::VariableTime{}, "t"), output(ir::VariablePoolComposition{0, 0, 0}, "d"),
                 output(ir::VariableAmount{0, 0}, "n"), output(ir::VariableAmount{1, 1}, "product"),
                 output(ir::VariableComposition{1, 0}, "product delta")};
    return g;
}

// The numerical steps can be compared tightly with the closed form because the factors of
// first-order steps multiply: exp(-k * 0.5) taken 200 times is exp(-k * 100). At the end the
// residue has gone from 3 to about 6.52 permil.
TEST(TimeLoop, FirstOrderAgainstClosedForm) {
    const double k = 0.01, alpha = 0.9965;
    ir::RunResults r = run_model(kinetic(ir::RateFirstOrder{num(k)}, alpha), std::nullopt);
    expect_clean(r);
    const double d0 = (0.1 * 1.003 / 0.1 - 1.0) * 1000.0;
    const auto t = column(r, 0), d = column(r, 1), n = column(r, 2), prod = column(r, 3), pd = column(r, 4);
    // 100 seconds in steps of 0.5 are 200 steps, plus the initial row.
    ASSERT_EQ(t.size(), 201u);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double expected = (d0 + 1000.0) * std::exp(-k * t[i] * (alpha - 1.0)) - 1000.0;
        EXPECT_NEAR(d[i], expected, 1e-9 * std::fabs(expected)) << t[i];
        EXPECT_NEAR(n[i], 2.0 * std::exp(-k * t[i]), 1e-12) << t[i];
        // Row 0 is left out because the product pool does not exist yet and its cells are null.
        if (i > 0) {
            EXPECT_NEAR(n[i] + prod[i], 2.0, 1e-12);
            // The amount-weighted deltas of residue and product must add up to those of the
            // starting pool. The tolerance is scaled by the amount and by 1000, since deltas are
            // differences from 1 multiplied by 1000.
            EXPECT_NEAR(n[i] * d[i] + prod[i] * pd[i], 2.0 * d0, 1e-12 * 2.0 * 1000.0);
        }
    }
}

// A constant rate takes 0.004 * 0.5 = 0.002 in every step, so the amount falls on a straight line
// from 2.0 to 1.6 at 100 seconds.
TEST(TimeLoop, ZeroOrder) {
    ir::RunResults r = run_model(kinetic(ir::RateZeroOrder{num(0.004)}), std::nullopt);
    expect_clean(r);
    const auto t = column(r, 0), n = column(r, 2);
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(n[i], 2.0 - 0.004 * t[i], 1e-12) << t[i];

    // k x dt beyond the pool: the whole pool reacts in one step, then nothing is left to do.
    ir::RunResults all = run_model(kinetic(ir::RateZeroOrder{num(100)}), std::nullopt);
    expect_clean(all);
    const auto n_all = column(all, 2);
    // One step asks for 100 * 0.5 = 50 from a pool of 2. The amounts are compared exactly because
    // the whole pool is moved, which must leave a true 0 and not a small remainder.
    EXPECT_EQ(n_all[0], 2.0);
    EXPECT_EQ(n_all[1], 0.0);
    EXPECT_EQ(column(all, 3)[1], 2.0);
    EXPECT_EQ(n_all.back(), 0.0);

    // The source pool exists but starts at 0. The run must pass without an error even though there
    // is nothing to react.
    ir::RunResults empty = run_model(kinetic(ir::RateZeroOrder{num(1)}, 0.99, 0.0), std::nullopt);
    expect_clean(empty);
    EXPECT_TRUE(std::isnan(column(empty, 3).back()));  // no product pool was ever made
}

// Covers rates that cannot be used and rates that move nothing. Failures arise in the first step,
// after the initial row, and must name the process or the rate law concerned.
TEST(TimeLoop, RateFailuresAndSkips) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ir::RunResults z = run_model(kinetic(ir::RateZeroOrder{num(nan)}), std::nullopt);
    expect_error(z, "ZR302", "`reduce` has a rate constant of NaN, which gives no reacted fraction");
    EXPECT_EQ(z.rows.size(), 1u);

    // The same NaN is caught by a different check than in the zero-order law: here it has already
    // become an extent, hence the other code and wording.
    ir::RunResults f = run_model(kinetic(ir::RateFirstOrder{num(nan)}), std::nullopt);
    expect_error(f, "ZR304", "`reduce` declares an extent of NaN, which leaves a negative remainder");

    // A rate of 0 is valid. The pool keeps its 2.0 through the run, and no product pool is
    // created, so the product column stays null.
    ir::RunResults zero = run_model(kinetic(ir::RateFirstOrder{num(0)}), std::nullopt);
    expect_clean(zero);
    EXPECT_EQ(column(zero, 2).back(), 2.0);
    EXPECT_TRUE(std::isnan(column(zero, 3).back()));

    // The message spells out the law with its constants, and whole numbers are printed with a
    // decimal, as in Constant(1.0).
    ir::RunResults second = run_model(kinetic(ir::RateSecondOrder{num(0.5)}), std::nullopt);
    expect_error(second, "ZR402", "rate law SecondOrder { constant: Constant(0.5) } is not implemented yet");
    ir::RunResults monod = run_model(kinetic(ir::RateMonod{num(1), num(2)}), std::nullopt);
    expect_error(
        monod, "ZR402",
        "rate law Monod { constant: Constant(1.0), half_saturation: Constant(2.0) } is not implemented yet");

    // Kinetics need a process that moves a species from one pool to another. An adsorption with a
    // rate is therefore refused.
    ir::ModelGraph g = kinetic(ir::RateFirstOrder{num(0.1)});
    g.processes[0].kind = ir::ProcessAdsorption{0, 1};
    expect_error(run_model(std::move(g), std::nullopt), "ZR402",
                 "`reduce` is kinetic but does not move a species");

    // A rate that cannot be evaluated passes on the error of the expression itself, with its own
    // code.
    ir::ModelGraph failing = kinetic(ir::RateFirstOrder{bin(ir::BinaryOp::divide, num(1), num(0))});
    expect_error(run_model(std::move(failing), std::nullopt), "ZR303", "division by zero: 1 / 0");
}

// A rate that reads the clock is evaluated at every step: it changes, and its failure
// comes at the step where it arises, after the rows before it.
TEST(TimeLoop, RateReadingTheClock) {
    ir::RunResults growing = run_model(
        kinetic(ir::RateFirstOrder{bin(ir::BinaryOp::multiply, num(0.001), ir::Expr::time())}), std::nullopt);
    expect_clean(growing);
    const auto t = column(growing, 0), n = column(growing, 2);
    double sum = 0.0;  // of the rate times the step over the steps so far
    for (std::size_t i = 1; i < t.size(); ++i) {
        // The rate is read at the start of a step and held through it, hence `t[i - 1]`. The first
        // step has a rate of 0 and moves nothing; after the second the sum is 0.001 * 0.5 * 0.5 =
        // 0.00025.
        sum += 0.001 * t[i - 1] * 0.5;
        EXPECT_NEAR(n[i], 2.0 * std::exp(-sum), 1e-12) << t[i];
    }
    ir::RunResults zero = run_model(
        kinetic(ir::RateZeroOrder{bin(ir::BinaryOp::multiply, num(0.0001), ir::Expr::time())}), std::nullopt);
    expect_clean(zero);
    const auto tz = column(zero, 0), nz = column(zero, 2);
    double reacted = 0.0;
    for (std::size_t i = 1; i < tz.size(); ++i) {
        // The zero-order law follows the same rule, with amounts adding up instead of exponents:
        // nothing in the first step, then 0.0001 * 0.5 * 0.5 = 0.000025 in the second.
        reacted += 0.0001 * tz[i - 1] * 0.5;
        EXPECT_NEAR(nz[i], 2.0 - reacted, 1e-12) << tz[i];
    }

    // The divisor 10 - t reaches 0 exactly, since steps of 0.5 add up without rounding. The step
    // that starts at 10 fails, and the row for 10 is already recorded by then.
    ir::RunResults failing =
        run_model(kinetic(ir::RateFirstOrder{bin(ir::BinaryOp::divide, num(1),
                                                 bin(ir::BinaryOp::subtract, num(10), ir::Expr::time()))}),
                  std::nullopt);
    expect_error(failing, "ZR303", "division by zero: 1 / 0");
    EXPECT_EQ(column(failing, 0).back(), 10.0);
}

// A time-driven run takes its progress from the rates, so a stated extent has no effect. The run
// must still finish, with one warning that lists all the processes concerned.
TEST(TimeLoop, WarnsAboutExtents) {
    ir::ModelGraph g = kinetic(ir::RateFirstOrder{num(0.1)});
    g.processes[0].extent = num(0.5);
    ir::Process other = transfer("other");
    other.extent = num(0.2);
    g.processes.push_back(other);
    // Index 9 does not exist. It must neither end the run nor show up in the warning.
    g.simulation->processes = {0, 1, 9};
    ir::RunResults r = run_model(std::move(g), std::nullopt);
    expect_clean(r);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, "ZR306");
    EXPECT_EQ(r.diagnostics[0].severity, "warning");
    EXPECT_EQ(r.diagnostics[0].message,
              "the model advances by time, so the extent stated by reduce, other is not read");
}

// Here the stop depends on the chemistry and not on the clock, so no step is cut to meet it. Each
// step keeps exp(-0.05) of the pool: 13 steps leave about 1.044, and the 14th leaves about 0.993,
// the first amount not above half of 2.0.
TEST(TimeLoop, StopOnSubject) {
    ir::ModelGraph g = kinetic(ir::RateFirstOrder{num(0.1)});
    g.simulation->stop =
        ir::StopCondition{ir::SubjectFractionRemaining{0, 0}, ir::Comparison::less_equal, 0.5};
    ir::RunResults r = run_model(std::move(g), std::nullopt);
    expect_clean(r);
    const auto n = column(r, 2);
    EXPECT_LE(n.back(), 1.0);
    EXPECT_GT(n[n.size() - 2], 1.0);

    // The subject itself cannot be evaluated, since `r1` has no pool of species 1 at the start.
    // That failure must end the run and not count as a condition that is not met.
    ir::ModelGraph bad = kinetic(ir::RateFirstOrder{num(0.1)});
    bad.simulation->stop =
        ir::StopCondition{ir::SubjectFractionRemaining{1, 1}, ir::Comparison::less_equal, 0.5};
    expect_error(run_model(std::move(bad), std::nullopt), "ZR402",
                 "`r1` holds no 1 at the start, so no fraction of it can remain");
}

// Two transfers each take half of what is then left, so the amount goes 2, 1, 0.5. The set-up
// tests use this model as their starting point because it runs as it stands and has its own
// standard.
ir::ModelGraph extent_model() {
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, 2.0, {{0, 0.1}});
    g.processes.push_back(transfer("first"));
    g.processes.back().extent = num(0.5);
    g.processes.push_back(transfer("second"));
    g.processes.back().extent = num(0.5);
    ir::Process sorb = transfer("sorb");
    sorb.kind = ir::ProcessAdsorption{0, 1};
    g.processes.push_back(sorb);  // no extent: applied with 0
    g.simulation = extent_simulation({0, 1, 2});
    g.outputs = {output(ir::VariableTime{}, "t"), output(ir::VariableAmount{0, 0}, "n"),
                 output(ir::VariableFractionReacted{0, 0}, "reacted")};
    return g;
}

// An extent-driven run records the initial state and then one row per process, also for the
// adsorption that changes nothing. The clock stays at 0. Exact comparison works because halves
// have exact binary values.
TEST(ExtentLoop, RowPerProcess) {
    ir::RunResults r = run_model(extent_model(), std::nullopt);
    expect_clean(r);
    EXPECT_EQ(column(r, 0), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(column(r, 1), (std::vector<double>{2, 1, 0.5, 0.5}));
    EXPECT_EQ(column(r, 2), (std::vector<double>{0, 0.5, 0.75, 0.75}));
    EXPECT_EQ(r.model.simulation, "sim");
    EXPECT_EQ(r.format_version, "1.2");
    EXPECT_EQ(r.engine.name, "zrl-engine");
    EXPECT_EQ(r.engine.version, "0.1.0");
    EXPECT_TRUE(r.identifications.empty());
}

// Compares the two ways a residue can evolve when half of it reacts. If the product is removed as
// it forms, the residue rises to about 6.96 permil; at equilibrium with its product it reaches
// about 5.03.
TEST(ExtentLoop, ClosedFormsAtHalf) {
    for (bool closed : {false, true}) {
        ir::ModelGraph g = base_graph();
        add_pool(g, 0, 0, 1.0, {{0, 0.1}});
        g.processes.push_back(transfer("t", 0.99));
        g.processes[0].extent = num(0.5);
        if (closed) g.processes[0].regime = ir::Regime::equilibrium;
        g.simulation = extent_simulation({0});
        g.outputs = {output(ir::VariablePoolComposition{0, 0, 0}, "residue"),
                     output(ir::VariableComposition{1, 0}, "product")};
        ir::RunResults r = run_model(std::move(g), std::nullopt);
        expect_clean(r);
        const double residue =
            closed ? 1000.0 / (0.5 + 0.99 * 0.5) - 1000.0 : 1000.0 * std::pow(0.5, 0.99 - 1.0) - 1000.0;
        EXPECT_NEAR(column(r, 0)[1], residue, 1e-12 * 1000);
        // The pool starts at 0 permil and splits into two equal halves, so the product's delta
        // must be the residue's with the sign reversed.
        EXPECT_NEAR(column(r, 1)[1], -residue, 1e-9 * 1000);
    }
}

// The expected row count is the initial row plus one for each process that finished before the
// failure, so it also shows at which process the run stopped.
TEST(ExtentLoop, Failures) {
    struct Case {
        const char* what;
        // Each case changes a fresh model, so no change carries over to the next one.
        std::function<void(ir::ModelGraph&)> change;
        const char* code;
        const char* message;
        std::size_t rows;
    };
    const Case cases[] = {
        {"unknown process",
         [](ir::ModelGraph& g) {
             g.simulation->processes = {0, 7};
         },
         "ZR402", "the model lists process 7 which does not exist", 2},
        {"transfer without extent", [](ir::ModelGraph& g) { g.processes[1].extent.reset(); }, "ZR402",
         "`second` has no extent and the model is extent-driven", 2},
        {"extent above 1", [](ir::ModelGraph& g) { g.processes[0].extent = num(1.5); }, "ZR305",
         "`first` reached an extent of 1.5, and a reacted fraction lies between 0 and 1", 1},
        {"adsorption extent NaN", [](ir::ModelGraph& g) { g.processes[2].extent = num(std::nan("")); },
         "ZR305", "`sorb` reached an extent of NaN, and a reacted fraction lies between 0 and 1", 3},
        {"extent fails", [](ir::ModelGraph& g) { g.processes[1].extent = ir::Expr::temperature(); }, "ZR402",
         "`T` is read but no temperature is declared", 2},
    };
    for (const auto& c : cases) {
        ir::ModelGraph g = extent_model();
        c.change(g);
        ir::RunResults r = run_model(std::move(g), std::nullopt);
        expect_error(r, c.code, c.message);
        // Rows recorded before the failure are kept.
        EXPECT_EQ(r.rows.size(), c.rows) << c.what;
        EXPECT_EQ(r.columns.size(), 3u) << c.what;
    }
}

// The blend takes half of `r0` and a quarter of `r1`, and lists a source 9 that does not exist and
// is passed over. Species 1 in `r1` has no composition, which tests mixing of a pool without a
// delta.
ir::ModelGraph mixing_model() {
    ir::ModelGraph g = base_graph();
    g.reservoirs.push_back(ir::Reservoir{2, "mix"});
    add_pool(g, 0, 0, 2.0, {{0, 0.1 * 1.001}});
    add_pool(g, 1, 0, 1.0, {{0, 0.1 * 1.004}});
    add_pool(g, 1, 1, 3.0);
    ir::Process m;
    m.name = "blend";
    m.kind = ir::ProcessMixing{{{0, 0.5}, {1, 0.25}, {9, 1.0}}, 2};
    m.extent = num(5);  // not read
    g.processes.push_back(m);
    // The same process is listed twice to show that mixing sets the product's contents and does
    // not add to them.
    g.simulation = extent_simulation({0, 0});
    g.outputs = {output(ir::VariableAmount{2, 0}, "n"), output(ir::VariablePoolComposition{2, 0, 0}, "d"),
                 output(ir::VariableAmount{2, 1}, "n1"), output(ir::VariablePoolComposition{2, 1, 0}, "d1"),
                 output(ir::VariableAmount{0, 0}, "source")};
    return g;
}

TEST(ExtentLoop, Mixing) {
    ir::RunResults r = run_model(mixing_model(), std::nullopt);
    expect_clean(r);
    ASSERT_EQ(r.rows.size(), 3u);
    const double d0 = (0.1 * 1.001 / 0.1 - 1.0) * 1000.0, d1 = (0.1 * 1.004 / 0.1 - 1.0) * 1000.0;
    // Mixing twice replaces the amounts; the sources are unchanged.
    for (std::size_t row : {1u, 2u}) {
        EXPECT_EQ(r.rows[row][0], 2.0 * 0.5 + 1.0 * 0.25);
        // The deltas are weighted with the amounts taken: (1 * 1 + 4 * 0.25) / 1.25, which is 1.6
        // permil. The 5 given as the extent plays no part.
        EXPECT_DOUBLE_EQ(*r.rows[row][1], (d0 * 1.0 + d1 * 0.25) / 1.25);
        EXPECT_EQ(r.rows[row][2], 0.75);
        // No source of species 1 has a delta, so the mixture has none either. The cell is null and
        // not 0, which would be a real value.
        EXPECT_FALSE(r.rows[row][3]);
        EXPECT_EQ(r.rows[row][4], 2.0);
    }
    ir::ModelGraph bad = mixing_model();
    std::get<ir::ProcessMixing>(bad.processes[0].kind).product = 3;
    expect_error(run_model(std::move(bad), std::nullopt), "ZR402",
                 "mixing into reservoir 3 which does not exist");
}

// A bridge that stands in for PHREEQC in tests.
BackendBridge fake_bridge(bool executable, PhreeqcOutcome outcome = {}) {
    BackendBridge b;
    // The path is just a token: the capability check asks whether one was found and does not look
    // at it.
    b.find_executable = [executable] {
        return executable ? std::optional<fs::path>("/usr/bin/phreeqc") : std::nullopt;
    };
    // Captures the outcome by value, so the bridge can outlive the argument, and returns a copy,
    // so it can be called more than once.
    b.run = [outcome](const ir::ModelGraph&, const std::optional<fs::path>&) -> RunResult<PhreeqcOutcome> {
        return outcome;
    };
    return b;
}

// The name is matched without regard to case, and the message repeats it as the model wrote it.
// The model has no backends, so the bridge is asked for its executable but not run.
TEST(SetUp, CapabilityCheck) {
    ir::ModelGraph g = extent_model();
    g.requires_ = {"PHREEQC"};
    expect_clean(run_model(g, std::nullopt, fake_bridge(true)));
    ir::RunResults missing = run_model(g, std::nullopt, fake_bridge(false));
    expect_error(missing, "ZR401", "capability `PHREEQC` is not provided by this engine");
    EXPECT_TRUE(missing.rows.empty());
    EXPECT_TRUE(missing.columns.empty());
    // The first capability is provided, so the check goes on and stops at the second. The third is
    // not reached and must not appear in the message.
    g.requires_ = {"phreeqc", "isotope-solver", "other"};
    expect_error(run_model(g, std::nullopt, fake_bridge(true)), "ZR401",
                 "capability `isotope-solver` is not provided by this engine");
}

// Checks how exported values enter the model: constants replace a parameter's expression, while
// series are kept beside the graph and read at the clock.
TEST(SetUp, BackendsExportConstantsAndSeries) {
    ir::ModelGraph g = extent_model();
    g.parameters.push_back(parameter(0, "extent_a", num(0.9)));
    g.parameters.push_back(parameter(1, "ph", std::nullopt));
    g.parameters.push_back(parameter(2, "alk", std::nullopt));
    g.processes[0].extent = param(0);
    g.backends.push_back(ir::Backend{"calc"});
    g.outputs.push_back(output(ir::VariableParameter{1}, "ph"));
    g.outputs.push_back(output(ir::VariableParameter{2}, "alk"));
    PhreeqcOutcome outcome;
    // Parameter 0 is exported twice and ends at 0.25, in place of the 0.9 in the model. Parameter
    // 17 does not exist and is dropped. The second series for parameter 1 replaces the first, so
    // its value at time 0 is 7.5 and the point at 5 is gone.
    outcome.values = {ExportedConstant{0, 0.1},      ExportedSeries{2, {{0, 8.0}, {10, 9.0}}},
                      ExportedConstant{0, 0.25},     ExportedConstant{17, 1.0},
                      ExportedSeries{1, {{5, 1.0}}}, ExportedSeries{1, {{0, 7.5}}}};
    ir::BackendRun run{"calc", "phreeqc", "/usr/bin/phreeqc", "/db/phreeqc.dat"};
    outcome.runs = {run};
    ir::RunResults r = run_model(std::move(g), std::nullopt, fake_bridge(true, outcome));
    expect_clean(r);
    // Process `first` reads its extent from parameter 0, so this also shows that constants arrive
    // before the simulation: 2.0 less a quarter is 1.5.
    EXPECT_EQ(column(r, 1)[1], 2.0 - 0.25 * 2.0);                        // the later constant wins
    EXPECT_EQ(column(r, 3), (std::vector<double>{7.5, 7.5, 7.5, 7.5}));  // the later series replaces
    EXPECT_EQ(column(r, 4), (std::vector<double>{8, 8, 8, 8}));
    ASSERT_EQ(r.backends.size(), 1u);
    EXPECT_EQ(r.backends[0], run);
    // One warning covers both series. It lists the names in alphabetical order, although `ph` has
    // the lower index.
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, "ZR306");
    EXPECT_EQ(r.diagnostics[0].message,
              "the model advances by extent, so it has no clock, and alk, ph is read at the backend's first "
              "recorded "
              "state and nowhere else");
}

// Backends run before the capabilities are checked, so a missing capability is reported on results
// that already carry the backend's record.
TEST(SetUp, CapabilityFailureKeepsBackendRuns) {
    ir::ModelGraph g = extent_model();
    g.backends.push_back(ir::Backend{"calc"});
    g.requires_ = {"gpu"};
    PhreeqcOutcome outcome;
    outcome.runs = {ir::BackendRun{"calc", "phreeqc", "x", "y"}};
    ir::RunResults r = run_model(std::move(g), std::nullopt, fake_bridge(true, outcome));
    expect_error(r, "ZR401", "capability `gpu` is not provided by this engine");
    EXPECT_EQ(r.backends.size(), 1u);
}

// A failing backend returns no outcome, so there are no runs to report. The description of the
// model is still there because it was taken beforehand.
TEST(SetUp, BackendFailureEndsTheRun) {
    ir::ModelGraph g = extent_model();
    g.backends.push_back(ir::Backend{"calc"});
    BackendBridge bridge = fake_bridge(true);
    bridge.run = [](const ir::ModelGraph&, const std::optional<fs::path>&) -> RunResult<PhreeqcOutcome> {
        return run_failure("ZR403", "too slow");
    };
    ir::RunResults r = run_model(std::move(g), std::nullopt, bridge);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    expect_error(r, "ZR403", "too slow");
    EXPECT_TRUE(r.backends.empty());
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.model.simulation, "sim");
}

// Without a bridge that can run, a model that needs nothing of it runs all the same.
TEST(SetUp, NoBackendsNeedNoBridge) {
    expect_clean(run_model(extent_model(), std::nullopt, BackendBridge{}));
}

// The model has no standard and no factor for `first`, so both must come from the database, and
// each source must be reported.
TEST(SetUp, StandardsFromDatabases) {
    ir::ModelGraph g = extent_model();
    g.isotopes[0].standard.reset();
    g.provenance.databases = {ir::DatabaseRef{"chromium.zrdb"}};
    g.provenance.source_path = "m.zrl";
    g.provenance.source_sha256 = "abc";
    // Lies above the 298.15 K up to which the factor was measured. The factor is still applied,
    // with a warning.
    g.conditions.temperature_k = 350;
    g.processes[0].fractionations.clear();  // takes its factor from the database
    g.species[0].formula = "CrO4-2";
    g.reservoirs[0].pools[0].compositions[0].ratio = 0.113459;
    ir::RunResults r = run_model(std::move(g), kData);
    expect_clean(r);
    EXPECT_EQ(r.model.source_path, "m.zrl");
    EXPECT_EQ(r.model.source_sha256, "abc");
    EXPECT_EQ(r.model.ir_version, "1.4");
    std::vector<std::string> texts;
    for (const auto& d : r.diagnostics) texts.push_back(d.code + " " + d.severity + " " + d.message);
    // What the simulation reports comes first and the note about the standard last, although the
    // standard was adopted earlier. Process `second` keeps its own factor and gives no note.
    const std::vector<std::string> expected = {
        "ZR002 note first on 53Cr/52Cr: factor from Reduction study 2004",
        "ZR212 warning first on 53Cr/52Cr: `Reduction study 2004` was measured within 273.15 to 298.15 K, pH "
        "5 to 8 "
        "and is applied outside it",
        "ZR002 note standard for 53Cr/52Cr taken from Reference material sheet (crdb)",
    };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(column(r, 1)[0], 2.0);
}

// A database is loaded, but the model's own standard stays in force. A note is due only when
// something was taken from a database.
TEST(SetUp, OwnStandardsGiveNoNotes) {
    ir::ModelGraph g = extent_model();
    g.provenance.databases = {ir::DatabaseRef{"folder"}};
    ir::RunResults r = run_model(std::move(g), kData);
    expect_clean(r);
    EXPECT_TRUE(r.diagnostics.empty());
}

// The first database can be read and the second cannot, and that is enough to end the run before
// any column is built. The message shows the path joined to the model folder.
TEST(SetUp, DatabaseFailures) {
    ir::ModelGraph g = extent_model();
    g.provenance.databases = {ir::DatabaseRef{"chromium.zrdb"}, ir::DatabaseRef{"absent.zrdb"}};
    ir::RunResults r = run_model(std::move(g), kData);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    expect_error(r, "ZR105", (kData / "absent.zrdb").string() + ": No such file or directory (os error 2)");
    EXPECT_TRUE(r.columns.empty());
}

// Two of three isotope systems lack a standard. Both must be named in one message, in model order,
// and the third must not be.
TEST(SetUp, MissingStandardsListed) {
    ir::ModelGraph g = extent_model();
    g.isotopes[0].standard.reset();
    ir::IsotopeSystem fe;
    fe.id = 1;
    fe.notation = "56Fe/54Fe";
    g.isotopes.push_back(fe);
    ir::IsotopeSystem zn;
    zn.id = 2;
    zn.notation = "66Zn/64Zn";
    zn.standard = ir::Standard{"JMC", 0.5, std::nullopt};
    g.isotopes.push_back(zn);
    expect_error(run_model(std::move(g), std::nullopt), "ZR402",
                 "no standard for 53Cr/52Cr, 56Fe/54Fe; declare one or name a database that carries it");
}

TEST(SetUp, InitialCompositions) {
    ir::ModelGraph g = extent_model();
    // Isotope 5 is not in the model's list, so the search for missing standards does not notice
    // it. The error comes later, when the delta is derived.
    g.reservoirs[0].pools[0].compositions.push_back({5, 0.2});
    expect_error(run_model(std::move(g), std::nullopt), "ZR402",
                 "isotope 5 has no standard, no delta can be derived");

    // A ratio of zero cannot be divided by and a negative one has no meaning as a ratio; both stop
    // the run before a delta is computed.
    for (double ratio : {0.0, -0.1}) {
        ir::ModelGraph z = extent_model();
        z.isotopes[0].standard->ratio = ratio;
        expect_error(run_model(std::move(z), std::nullopt), "ZR402",
                     "the standard `SRM` of 53Cr/52Cr has the ratio " +
                         std::string(ratio == 0 ? "0" : "-0.1") + ", so no delta can be derived");
    }

    // A mass concentration enters the state unchanged; a later pool of a species replaces
    // an earlier one.
    ir::ModelGraph m = extent_model();
    m.reservoirs[0].pools[0].amount = ir::Amount{ir::AmountKind::mass_concentration, 4.5};
    add_pool(m, 0, 0, 3.0, {{0, 0.1}});
    ir::RunResults r = run_model(std::move(m), std::nullopt);
    expect_clean(r);
    EXPECT_EQ(column(r, 1)[0], 3.0);
}

// A failure during the simulation keeps the columns, the rows recorded before it and the
// diagnostics gathered so far; the error comes last.
TEST(SetUp, LateFailureKeepsWhatWasRecorded) {
    ir::ModelGraph g = extent_model();
    g.isotopes[0].standard.reset();
    g.provenance.databases = {ir::DatabaseRef{"chromium.zrdb"}};
    g.parameters.push_back(parameter(0, "ph", std::nullopt));
    g.backends.push_back(ir::Backend{"calc"});
    // Process 0 runs and gives the second row; then index 5 ends the run. Unlike in a time-driven
    // run, an unknown index is an error here.
    g.simulation->processes = {0, 5};
    PhreeqcOutcome outcome;
    outcome.values = {ExportedSeries{0, {{0, 7.0}}}};
    outcome.runs = {ir::BackendRun{"calc", "phreeqc", "x", "y"}};
    ir::RunResults r = run_model(std::move(g), kData, fake_bridge(true, outcome));
    ASSERT_EQ(r.columns.size(), 3u);
    EXPECT_EQ(r.rows.size(), 2u);
    ASSERT_EQ(r.diagnostics.size(), 3u);
    // The order is the simulation's own warning about the series, then the note on the standard,
    // then the error.
    EXPECT_EQ(r.diagnostics[0].code, "ZR306");
    EXPECT_EQ(r.diagnostics[1].message, "standard for 53Cr/52Cr taken from Reference material sheet (crdb)");
    expect_error(r, "ZR402", "the model lists process 5 which does not exist");
    EXPECT_EQ(r.backends.size(), 1u);
}

}  // namespace
}  // namespace zrl::engine
