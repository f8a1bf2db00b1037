/*
 * Applies single processes to small hand-built graphs and checks the amounts and deltas that
 * result, against closed forms, worked numbers or expressions that must match to the last bit. A
 * graph goes through build_initial_state to become a RunState, apply_process changes that state in
 * place, and the helpers delta and amount read the pools back. Failure tests compare the error
 * code and the full message. The last test runs the same steps a second way, through plan_process,
 * and demands equal reservoirs after every application.
 */
#include "zrl/engine/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zrl/engine/run.h"
#include "zrl/engine/test_graphs.h"

namespace zrl::engine {
namespace {

using namespace testing;

// Reservoir 0 holds 2 mol of species A at delta 0 (ratio 0.1 against the standard 0.1).
RunState state_for(ir::Process process, double delta0 = 0.0, double amount = 2.0) {
    // The ratio is worked out from delta0, so a start delta of 12 becomes 0.1 * 1.012 = 0.1012.
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, amount, {{0, 0.1 * (delta0 / 1000.0 + 1.0)}});
    g.processes.push_back(std::move(process));
    auto s = build_initial_state(std::move(g), BackendBridge{});
    // An ASSERT_ macro returns void and so cannot stand in a function that returns a RunState,
    // which is why a failed build is reported with EXPECT_TRUE.
    EXPECT_TRUE(s) << s.error().message;
    // Going from delta to ratio and back can round. Writing delta0 over the derived value keeps
    // that rounding out of comparisons with tolerances near 1e-12.
    s->reservoirs[0].pools[0].deltas.assign(0, delta0);  // exact start delta
    return std::move(*s);
}

// A missing pool or isotope gives NaN, which equals nothing and is near nothing, so a comparison
// against it fails instead of passing on a default value. The reservoir index is not checked and
// must be in range.
double delta(const RunState& s, Index r, Index species, Index isotope = 0) {
    const PoolState* p = s.reservoirs[r].pools.find(species);
    if (p == nullptr) return std::numeric_limits<double>::quiet_NaN();
    const double* d = p->deltas.find(isotope);
    return d ? *d : std::numeric_limits<double>::quiet_NaN();
}

// Gives NaN for a missing pool, so that an absent pool cannot be mistaken for one holding 0 mol.
double amount(const RunState& s, Index r, Index species) {
    const PoolState* p = s.reservoirs[r].pools.find(species);
    return p ? p->amount : std::numeric_limits<double>::quiet_NaN();
}

// One row of the table below. regime and open_system together choose which closed form is
// expected, f is the fraction of the reactant that is moved, and what labels the row in failure
// output.
struct FormCase {
    const char* what;
    std::optional<ir::Regime> regime;
    bool open_system;
    double alpha;
    double f;
    double delta0;
};

// Closed forms written here independently of the engine.
double rayleigh_residue(double d0, double f, double alpha) {
    // With d0 -5, f 0.3 and alpha 1.003 this is 995 * 0.7^0.003 - 1000, about -6.064: an alpha
    // above 1 lowers the residue.
    return (d0 + 1000.0) * std::pow(1.0 - f, alpha - 1.0) - 1000.0;
}
double equilibrium_residue(double d0, double f, double alpha) {
    const double remaining = 1.0 - f;
    return (d0 + 1000.0) / (remaining + alpha * f) - 1000.0;
}

TEST(ApplyProcess, RayleighAndClosedEquilibriumForms) {
    const FormCase cases[] = {
        {"rayleigh, no regime", std::nullopt, false, 0.99, 0.5, 0.0},
        {"rayleigh, kinetic", ir::Regime::kinetic, false, 0.99, 0.5, 0.0},
        {"rayleigh, open equilibrium", ir::Regime::equilibrium, true, 0.99, 0.5, 0.0},
        {"closed equilibrium", ir::Regime::equilibrium, false, 0.99, 0.5, 0.0},
        {"closed equilibrium 1.002", ir::Regime::equilibrium, false, 1.002, 0.5, 0.0},
        {"rayleigh from -5", std::nullopt, false, 1.003, 0.3, -5.0},
        {"closed from 12", ir::Regime::equilibrium, false, 0.995, 0.8, 12.0},
    };
    for (const auto& c : cases) {
        ir::Process p = transfer("t", c.alpha);
        p.regime = c.regime;
        p.open_system = c.open_system;
        RunState s = state_for(p, c.delta0);
        ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, c.f)) << c.what;
        // Equilibrium alone does not select the closed form. With open_system set, the row expects
        // the same Rayleigh result as a kinetic process.
        const bool closed = c.regime == ir::Regime::equilibrium && !c.open_system;
        const double residue =
            closed ? equilibrium_residue(c.delta0, c.f, c.alpha) : rayleigh_residue(c.delta0, c.f, c.alpha);
        // The product follows from the balance delta0 = (1 - f) * residue + f * product. For the
        // last row that is (12 - 0.2 * 16.064) / 0.8, about 10.984.
        const double product = (c.delta0 - (1.0 - c.f) * residue) / c.f;
        // A delta is the difference between a number near 1000 and 1000, so its rounding error
        // scales with 1000 even when the delta is close to zero. The product gets a wider
        // tolerance because it also comes from a difference divided by f.
        EXPECT_NEAR(delta(s, 0, 0), residue, 1e-12 * (1000 + std::fabs(residue))) << c.what;
        EXPECT_NEAR(delta(s, 1, 1), product, 1e-9 * (1000 + std::fabs(product))) << c.what;
        EXPECT_DOUBLE_EQ(amount(s, 0, 0), 2.0 - c.f * 2.0) << c.what;
        EXPECT_DOUBLE_EQ(amount(s, 1, 1), c.f * 2.0) << c.what;
    }
}

TEST(ApplyProcess, WorkedExamples) {
    {  // Rayleigh, alpha 0.99, f 0.5: residue about +6.956, product about -6.956
        RunState s = state_for(transfer("t", 0.99));
        ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
        EXPECT_NEAR(delta(s, 0, 0), 6.956, 5e-4);
        EXPECT_NEAR(delta(s, 1, 1), -6.956, 5e-4);
    }
    {  // Closed equilibrium, alpha 1.002, f 0.5: 1000 / 1.001 - 1000
        ir::Process p = transfer("t", 1.002);
        p.regime = ir::Regime::equilibrium;
        RunState s = state_for(p);
        ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
        // The denominator is 0.5 + 1.002 * 0.5 = 1.001.
        EXPECT_NEAR(delta(s, 0, 0), 1000.0 / 1.001 - 1000.0, 1e-12);
        // With equal halves and a start delta of 0 the product is the residue with its sign
        // changed, about +0.999.
        EXPECT_NEAR(delta(s, 1, 1), 0.999, 1e-3);
    }
}

// With alpha 1 both laws reduce to no change: the Rayleigh power has exponent 0, and the
// equilibrium denominator is 0.75 + 0.25 = 1. The product is then (4 - 0.75 * 4) / 0.25 = 4.
// Running both regimes covers both branches.
TEST(ApplyProcess, AlphaOneLeavesDeltas) {
    for (auto regime : {std::optional<ir::Regime>{}, std::optional<ir::Regime>{ir::Regime::equilibrium}}) {
        ir::Process p = transfer("t", 1.0);
        p.regime = regime;
        RunState s = state_for(p, 4.0);
        ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.25));
        EXPECT_NEAR(delta(s, 0, 0), 4.0, 1e-12);
        EXPECT_NEAR(delta(s, 1, 1), 4.0, 1e-9);
    }
}

TEST(ApplyProcess, ZeroExtentCreatesProductAndShiftsSlightly) {
    RunState s = state_for(transfer("t", 0.99));
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.0));
    EXPECT_EQ(amount(s, 0, 0), 2.0);
    EXPECT_EQ(amount(s, 1, 1), 0.0);
    // The expected fraction left is held just below 1 even though nothing moves, so the reactant
    // shifts by about 1e-11 permil. The comparison is exact, so the expression must keep its
    // operations and their order; an algebraically equal form may differ in the last bit.
    const double r = 0.999999999999;
    EXPECT_EQ(delta(s, 0, 0), std::pow(r, 0.99 + (-1.0)) * 1000.0 + (-1000.0));
    EXPECT_NE(delta(s, 0, 0), 0.0);
    // The balance for the product divides by the extent, which is 0 here, so the test asks only
    // for a finite number and not for a particular one.
    EXPECT_TRUE(std::isfinite(delta(s, 1, 1)));
}

// Mixing 0 mol into a pool of 3 mol must leave its delta bit for bit as it was. The held value is
// read from the state before the call, because the conversion from the ratio 0.1005 need not give
// exactly 5.
TEST(ApplyProcess, ZeroExtentKeepsHeldDeltaOfFilledProduct) {
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, 2.0, {{0, 0.1}});
    add_pool(g, 1, 1, 3.0, {{0, 0.1005}});
    g.processes.push_back(transfer("t", 0.99));
    auto s = build_initial_state(std::move(g), BackendBridge{});
    ASSERT_TRUE(s);
    const double held = delta(*s, 1, 1);
    ASSERT_TRUE(apply_process(*s, s->graph.processes[0], 0, 1, 0.0));
    EXPECT_EQ(delta(*s, 1, 1), held);
    EXPECT_EQ(amount(*s, 1, 1), 3.0);
}

TEST(ApplyProcess, WholeExtentStaysFinite) {
    RunState s = state_for(transfer("t", 0.99));
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 1.0));
    EXPECT_EQ(amount(s, 0, 0), 0.0);
    EXPECT_EQ(amount(s, 1, 1), 2.0);
    // The fraction left is held at 1e-12 instead of 0, since 0 to the power -0.01 would be
    // infinite. The emptied reactant pool therefore keeps a finite delta, about 318.3.
    EXPECT_EQ(delta(s, 0, 0), std::pow(1e-12, 0.99 + (-1.0)) * 1000.0 + (-1000.0));
    // Everything has moved, so the product takes on the reactant's start delta of 0, apart from
    // the tiny share assigned to the residue.
    EXPECT_NEAR(delta(s, 1, 1), 0.0, 1e-6);
}

// The second call starts from what the first one left: 1 mol at about 6.956. It moves 0.5 mol of
// about -0.048 into a product pool that already holds 1 mol at about -6.956, which gives a mixture
// of about -4.653 in 1.5 mol.
TEST(ApplyProcess, SecondApplicationMixesByAmount) {
    RunState s = state_for(transfer("t", 0.99));
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
    const double first = delta(s, 1, 1);
    const double residue = delta(s, 0, 0);
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
    const double second_residue = std::pow(0.5, 0.99 + (-1.0)) * (residue + 1000.0) + (-1000.0);
    const double second = (residue - 0.5 * second_residue) / (1.0 - 0.5);
    // The weights are the arriving 0.5 mol and the 1 mol already held. Weighting by the extent of
    // each call instead would count both batches equally.
    EXPECT_DOUBLE_EQ(delta(s, 1, 1), (second * 0.5 + 1.0 * first) / (0.5 + 1.0));
    EXPECT_EQ(amount(s, 1, 1), 1.5);
}

// A process with no material to act on is a success, not an error, even when its source index lies
// outside the reservoirs. Such a call must not create a product pool or report a factor use.
TEST(ApplyProcess, NothingToDo) {
    struct Case {
        const char* what;
        double amount;
        Index source;
        Index reactant;
    };
    const Case cases[] = {
        {"empty pool", 0.0, 0, 0},
        {"negative pool", -1.0, 0, 0},
        {"no pool of the reactant", 2.0, 0, 1},
        {"source out of range", 2.0, 9, 0},
    };
    for (const auto& c : cases) {
        ir::Process p = transfer("t");
        p.from = c.source;
        RunState s = state_for(p, 0.0, c.amount);
        s.database.fractionations.push_back({"cite", "db", 0.98, "53Cr/52Cr", "reduction"});
        // A copy of all reservoirs, so the comparison after the call also notices an added pool
        // and not just a changed amount.
        const auto before = s.reservoirs;
        ASSERT_TRUE(apply_process(s, s.graph.processes[0], c.reactant, 1, 0.5)) << c.what;
        EXPECT_EQ(s.reservoirs, before) << c.what;
        EXPECT_TRUE(s.factor_uses.empty()) << c.what;
    }
}

TEST(ApplyProcess, Failures) {
    struct Case {
        const char* what;
        ir::Process process;
        double f;
        bool with_delta;
        const char* code;
        const char* message;
    };
    ir::Process no_source = transfer("into only");
    // A destination alone gives the process nothing to draw from, so the call has to fail.
    no_source.from.reset();
    ir::Process table = transfer("tab");
    table.fractionations[0].factor = ir::FactorTable{"cr.csv"};
    ir::Process bad_law = transfer("law");
    // Dividing by zero while evaluating a law is reported as a failure of its own. It does not
    // become an infinite alpha that would surface later as a non-finite composition.
    bad_law.fractionations[0].factor = ir::FactorLaw{bin(ir::BinaryOp::divide, num(1), num(0))};
    // The Rayleigh exponent is then -1000001, and 0.5 to that power is far beyond the largest
    // double, so the composition overflows although the extent is valid.
    ir::Process huge = transfer("huge", -1e6);
    // The extent rows lie on both sides of the range from 0 to 1. NaN has its own row because
    // every ordered comparison with it is false, so a test for f < 0 or f > 1 would not catch it.
    const Case cases[] = {
        {"f above 1", transfer("t"), 1.5, true, "ZR304",
         "`t` declares an extent of 1.5, which leaves a negative remainder"},
        {"f below 0", transfer("t"), -0.25, true, "ZR304",
         "`t` declares an extent of -0.25, which leaves a negative remainder"},
        {"f NaN", transfer("t"), std::nan(""), true, "ZR304",
         "`t` declares an extent of NaN, which leaves a negative remainder"},
        {"into only", no_source, 0.5, true, "ZR402", "`into only` names neither from, into nor location"},
        {"table", table, 0.5, true, "ZR402", "tabulated fractionation (`cr.csv`) is not implemented yet"},
        {"table without delta", table, 0.5, false, "ZR402",
         "tabulated fractionation (`cr.csv`) is not implemented yet"},
        {"law fails", bad_law, 0.5, true, "ZR303", "division by zero: 1 / 0"},
        {"non-finite", huge, 0.5, true, "ZR302", "`huge` produced a non-finite composition at extent 0.5"},
    };
    for (const auto& c : cases) {
        ir::ModelGraph g = base_graph();
        // The row without a delta shows that a tabulated factor is refused even when the reactant
        // has no composition for it to act on.
        if (c.with_delta)
            add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        else
            add_pool(g, 0, 0, 2.0);
        g.processes.push_back(c.process);
        auto s = build_initial_state(std::move(g), BackendBridge{});
        ASSERT_TRUE(s);
        auto r = apply_process(*s, s->graph.processes[0], 0, 1, c.f);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
}

// With from and into both unset, location serves as both. Half of species 0 turns into species 1
// inside reservoir 0, and reservoir 1 must not receive a product pool.
TEST(ApplyProcess, LocationIsSourceAndDestination) {
    ir::Process p = transfer("t");
    p.from.reset();
    p.into.reset();
    p.location = 0;
    RunState s = state_for(p);
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
    EXPECT_EQ(amount(s, 0, 0), 1.0);
    EXPECT_EQ(amount(s, 0, 1), 1.0);
    EXPECT_FALSE(s.reservoirs[1].pools.find(1));
}

// An unknown destination does not fail the call. The reactant still loses its 1 mol and no pool
// gains it, so the total in the state falls from 2 to 1 mol.
TEST(ApplyProcess, DestinationOutOfRangeLosesMovedAmount) {
    ir::Process p = transfer("t");
    p.into = 7;
    RunState s = state_for(p);
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
    EXPECT_EQ(amount(s, 0, 0), 1.0);
    EXPECT_TRUE(s.reservoirs[1].pools.empty());
}

// A graph beside base_graph's with a second isotope system, 1 "56Fe/54Fe" (standard 15).
ir::ModelGraph two_isotope_graph() {
    ir::ModelGraph g = base_graph();
    ir::IsotopeSystem fe;
    fe.id = 1;
    fe.notation = "56Fe/54Fe";
    fe.standard = ir::Standard{"IRMM", 15.0, std::nullopt};
    g.isotopes.push_back(fe);
    return g;
}

// An isotope system without any factor moves unfractionated with the amount, so the
// product's composition accounts for what it received.
TEST(ApplyProcess, IsotopeWithoutFactorIsCarriedUnfractionated) {
    ir::ModelGraph g = two_isotope_graph();
    // A ratio of 15.0 * 1.002 against the standard 15 is a delta of about 2 for isotope 1. The
    // product pool below holds only isotope 1, at delta 0, so isotope 0 has to be added to it.
    add_pool(g, 0, 0, 2.0, {{0, 0.1}, {1, 15.0 * 1.002}});
    add_pool(g, 1, 1, 1.0, {{1, 15.0}});
    g.processes.push_back(transfer("t", 0.99));
    auto s = build_initial_state(std::move(g), BackendBridge{});
    ASSERT_TRUE(s);
    const double fe_delta = delta(*s, 0, 0, 1);
    ASSERT_TRUE(apply_process(*s, s->graph.processes[0], 0, 1, 0.5));
    EXPECT_EQ(delta(*s, 0, 0, 1), fe_delta);                                   // the reactant keeps it
    // The arriving 1 mol at about 2 meets 1 mol at 0, which gives about 1.
    EXPECT_DOUBLE_EQ(delta(*s, 1, 1, 1), (fe_delta * 1.0 + 1.0 * 0.0) / 2.0);  // mixed into the product
}

// Two factors for one system, as many as the pool has deltas: the other system still moves,
// unfractionated.
TEST(ApplyProcess, SystemFactoredTwiceLeavesTheOtherUnfractionated) {
    ir::ModelGraph g = base_graph();
    ir::IsotopeSystem fe;
    fe.id = 1;
    fe.notation = "56Fe/54Fe";
    fe.standard = ir::Standard{"IRMM", 15.0, std::nullopt};
    g.isotopes.push_back(fe);
    add_pool(g, 0, 0, 2.0, {{0, 0.1}, {1, 15.0 * 1.002}});
    ir::Process p = transfer("t", 0.99);
    // Repeating the factor for isotope 0 makes two factors for two deltas, so comparing the counts
    // alone would wrongly suggest that isotope 1 is covered.
    p.fractionations.push_back(p.fractionations.front());
    g.processes.push_back(std::move(p));
    auto s = build_initial_state(std::move(g), BackendBridge{});
    ASSERT_TRUE(s);
    const double fe_delta = delta(*s, 0, 0, 1);
    ASSERT_TRUE(apply_process(*s, s->graph.processes[0], 0, 1, 0.5));
    EXPECT_EQ(delta(*s, 0, 0, 1), fe_delta);
    // The product pool did not exist before the call, so there is nothing to mix with and the
    // delta must arrive unchanged, exactly.
    EXPECT_EQ(delta(*s, 1, 1, 1), fe_delta);
}

TEST(ApplyProcess, DatabaseFactorForUncoveredIsotope) {
    ir::Process p = transfer("t");
    // Without a factor of its own the process has to take one from the database.
    p.fractionations.clear();
    p.regime = ir::Regime::kinetic;
    RunState s = state_for(p);
    // 350 K lies above the entry's range of 273.15 to 298.15 K. The entry is still applied, and
    // the mismatch appears only as a warning on the recorded use.
    s.graph.conditions.temperature_k = 350.0;
    FractionationEntry e{"Smith 2001", "crdb", 0.996, "53Cr/52Cr", "reduction"};
    e.reactant = "a";  // species formulas compare ignoring ASCII case
    e.temperature_range = std::pair{273.15, 298.15};
    s.database.fractionations.push_back(e);
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
    // With alpha 0.996 and half the pool moved, the residue is 1000 * 0.5^-0.004 - 1000, about
    // 2.776.
    EXPECT_NEAR(delta(s, 0, 0), rayleigh_residue(0.0, 0.5, 0.996), 1e-12);
    ASSERT_EQ(s.factor_uses.size(), 1u);
    EXPECT_EQ(s.factor_uses[0].label, "t on 53Cr/52Cr");
    EXPECT_EQ(s.factor_uses[0].database, "crdb");
    EXPECT_EQ(s.factor_uses[0].citation, "Smith 2001");
    EXPECT_EQ(s.factor_uses[0].warning,
              "`Smith 2001` was measured within 273.15 to 298.15 K and is applied outside it");
    // Every application reports its use again.
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
    ASSERT_EQ(s.factor_uses.size(), 2u);
    EXPECT_EQ(s.factor_uses[1], s.factor_uses[0]);
}

// Two entries that fit equally well do no harm while the process carries its own factor, since the
// choice between them never has to be made. The second half gives the same entries to a process
// without a factor, where the tie becomes a failure that lists both citations.
TEST(ApplyProcess, OwnFactorHidesDatabaseAndUndecidedFails) {
    RunState s = state_for(transfer("t", 0.99));
    s.database.fractionations.push_back({"A", "db", 0.9, "53Cr/52Cr", "reduction"});
    s.database.fractionations.push_back({"B", "db", 0.8, "53Cr/52Cr", "reduction"});
    ASSERT_TRUE(apply_process(s, s.graph.processes[0], 0, 1, 0.5));
    EXPECT_TRUE(s.factor_uses.empty());

    ir::Process p = transfer("u");
    p.fractionations.clear();
    RunState u = state_for(p);
    u.database = s.database;
    auto r = apply_process(u, u.graph.processes[0], 0, 1, 0.5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "ZR402");
    EXPECT_EQ(r.error().message,
              "`reduction` on `53Cr/52Cr` matches 2 entries equally well: A / B. The database has not "
              "decided between them");
}

TEST(ApplyProcess, ProcessWords) {
    // A transfer is named after its mode, while the other kinds here are named after the kind
    // itself.
    const std::pair<ir::ProcessKind, const char*> cases[] = {
        {ir::ProcessTransfer{0, 1, ir::TransferMode::ligand_exchange}, "ligand_exchange"},
        {ir::ProcessTransfer{0, 1, ir::TransferMode::evaporation}, "evaporation"},
        {ir::ProcessAdsorption{0, 1}, "adsorption"},
        {ir::ProcessUptake{0, 1}, "uptake"},
        {ir::ProcessExchange{0, 1}, "exchange"},
    };
    for (const auto& [kind, word] : cases) EXPECT_EQ(process_word(kind), word);
}

// Transfers conserve the total amount and the amount-weighted delta of every isotope.
TEST(ApplyProcess, TransfersConserveAmountAndIsotopes) {
    ir::ModelGraph g = base_graph();
    add_pool(g, 0, 0, 3.0, {{0, 0.1 * 1.004}});
    add_pool(g, 1, 1, 0.5, {{0, 0.1 * 0.998}});
    g.processes.push_back(transfer("t", 0.985));
    // The return process runs in the closed equilibrium regime, so the balance is checked for both
    // laws. Its kind, from and into are all reversed together, because the helper sets up the
    // forward direction.
    ir::Process back = transfer("back", 1.01);
    back.kind = ir::ProcessTransfer{1, 0, ir::TransferMode::oxidation};
    back.from = 1;
    back.into = 0;
    back.regime = ir::Regime::equilibrium;
    g.processes.push_back(back);
    auto s = build_initial_state(std::move(g), BackendBridge{});
    ASSERT_TRUE(s);
    // Sums over every pool, so material is counted wherever it sits. At the start this gives 3.5
    // mol and a weighted delta of 3 * 4 + 0.5 * -2 = 11.
    auto totals = [&] {
        double n = 0, weighted = 0;
        for (const auto& r : s->reservoirs)
            for (const auto& [sp, pool] : r.pools) {
                n += pool.amount;
                if (const double* d = pool.deltas.find(0)) weighted += pool.amount * *d;
            }
        return std::pair{n, weighted};
    };
    const auto [n0, w0] = totals();
    const double fs[] = {0.1, 0.5, 0.9, 0.33, 0.01, 0.75};
    // Sixty steps let a small loss per step add up. Direction and extent both follow i, so the
    // forward process gets 0.1, 0.9 and 0.01 and the return process gets 0.5, 0.33 and 0.75, ten
    // times each.
    for (int i = 0; i < 60; ++i) {
        const double f = fs[i % 6];
        const bool forward = i % 2 == 0;
        ASSERT_TRUE(
            apply_process(*s, s->graph.processes[forward ? 0 : 1], forward ? 0 : 1, forward ? 1 : 0, f));
        const auto [n, w] = totals();
        EXPECT_NEAR(n, n0, 1e-12 * n0);
        // The tolerance also scales with the total amount, so it would stay usable if the weighted
        // sum were near zero. Here it is about 1e-12 * 14.5.
        EXPECT_NEAR(w, w0, 1e-12 * (std::fabs(w0) + n0 * 1000.0 * 1e-3)) << i;
    }
}

// Steps of planned applications, which go through their steady positions once nothing is
// to be added, against the same steps through the general path, which looks every pool up:
// each step must leave the same state and give the same failure.
TEST(ApplyProcess, PlannedStepsMatchTheGeneralPath) {
    struct Case {
        const char* what;
        ir::ModelGraph graph;  // its processes are applied in order at every step
        double f = 0.3;
    };
    std::vector<Case> cases;
    // Every case starts from the graph with two isotope systems, and build adds the pools and
    // processes to it. The extent is 0.3 unless a case gives another.
    auto add = [&](const char* what, auto build, double f = 0.3) {
        ir::ModelGraph g = two_isotope_graph();
        build(g);
        cases.push_back({what, std::move(g), f});
    };
    add("into a product pool holding the deltas", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}, {1, 15.03}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1002}, {1, 15.0}});
        ir::Process p = transfer("t", 0.99);
        p.fractionations.push_back({1, ir::FactorConstant{0.998}, std::nullopt});
        g.processes.push_back(p);
    });
    // No product pool exists when the plan is made, so its position can only be found after the
    // first step has added it.
    add("the first step adds the product pool", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        g.processes.push_back(transfer("t", 0.99));
    });
    add("the reactant pool is the product pool", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}, {1, 15.03}});
        ir::Process p = transfer("t", 0.99);
        // Species 0 turns into itself in the same reservoir, so taking from the reactant and
        // adding to the product touch one pool. The order of those two updates then affects the
        // result.
        p.kind = ir::ProcessTransfer{0, 0, ir::TransferMode::reduction};
        p.from.reset();
        p.into.reset();
        p.location = 0;
        g.processes.push_back(p);
    });
    add("an isotope without a factor, missing in the product at first", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}, {1, 15.03}});
        add_pool(g, 1, 1, 1.0, {{1, 15.0}});
        g.processes.push_back(transfer("t", 0.99));
    });
    add("a factor for an isotope the reactant lacks", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}});
        ir::Process p = transfer("t", 0.99);
        // The factor that finds no delta comes first, so skipping it must not shift the pairing of
        // the factor behind it.
        p.fractionations.insert(p.fractionations.begin(), {1, ir::FactorConstant{0.97}, std::nullopt});
        g.processes.push_back(p);
    });
    add("closed equilibrium", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}});
        ir::Process p = transfer("t", 1.004);
        p.regime = ir::Regime::equilibrium;
        g.processes.push_back(p);
    });
    add("a factor from a law of constants", [](ir::ModelGraph& g) {
        // The parameter evaluates to 0.991 at every step, so a value worked out once stays right.
        g.parameters.push_back(parameter(0, "a", bin(ir::BinaryOp::add, num(0.99), num(0.001))));
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}});
        ir::Process p = transfer("t");
        p.fractionations[0].factor = ir::FactorLaw{param(0)};
        g.processes.push_back(p);
    });
    add("a factor from a law that reads the clock", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}});
        ir::Process p = transfer("t");
        // The factor is 0.991 at step 1 and 0.995 at step 5, so a plan that kept the first value
        // would drift away from the general path.
        p.fractionations[0].factor = ir::FactorLaw{
            bin(ir::BinaryOp::add, num(0.99), bin(ir::BinaryOp::multiply, num(0.001), ir::Expr::time()))};
        g.processes.push_back(p);
    });
    // The second process adds a pool to the reservoir that holds the first one's reactant,
    // which moves that reservoir's pools: the first one must find its positions again.
    add("a later process adds a pool beside an earlier one's", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}});
        g.processes.push_back(transfer("t", 0.99));
        ir::Process back = transfer("back", 1.01);
        back.kind = ir::ProcessTransfer{1, 1, ir::TransferMode::oxidation};
        back.from = 1;
        back.into = 0;
        g.processes.push_back(back);
    });
    add(
        "the whole reactant reacts",
        [](ir::ModelGraph& g) {
            // The first step leaves exactly 0 mol of the reactant. The later steps then find an
            // empty pool and must do nothing on both paths.
            add_pool(g, 0, 0, 2.0, {{0, 0.1}});
            add_pool(g, 1, 1, 1.0, {{0, 0.1}});
            g.processes.push_back(transfer("t", 0.99));
        },
        1.0);
    add("a system factored twice", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}, {1, 15.03}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}, {1, 15.0}});
        ir::Process p = transfer("t", 0.99);
        p.fractionations.push_back(p.fractionations.front());
        g.processes.push_back(p);
    });
    add("a non-finite composition", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}});
        g.processes.push_back(transfer("huge", -1e6));
    });
    // The law of an isotope the reactant lacks is still evaluated, after the factor before it.
    add("a law that fails at the fourth step, for an isotope the reactant lacks", [](ir::ModelGraph& g) {
        add_pool(g, 0, 0, 2.0, {{0, 0.1}});
        add_pool(g, 1, 1, 1.0, {{0, 0.1}});
        ir::Process p = transfer("t");
        ir::Fractionation law;
        law.isotope = 1;
        // The law gives 0.66, 0.99 and 1.98 at clocks 1 to 3 and divides by zero at clock 4. The
        // failure therefore comes after steps that succeeded.
        law.factor = ir::FactorLaw{
            bin(ir::BinaryOp::divide, num(1.98), bin(ir::BinaryOp::subtract, num(4), ir::Expr::time()))};
        p.fractionations.push_back(std::move(law));
        g.processes.push_back(p);
    });
    add(
        "an extent above 1",
        [](ir::ModelGraph& g) {
            add_pool(g, 0, 0, 2.0, {{0, 0.1}});
            add_pool(g, 1, 1, 1.0, {{0, 0.1}});
            g.processes.push_back(transfer("t"));
        },
        1.5);

    for (Case& c : cases) {
        auto built = build_initial_state(std::move(c.graph), BackendBridge{});
        ASSERT_TRUE(built) << c.what;
        RunState planned = std::move(*built);
        // The copy is taken before any step, so both states start out equal and differ only in the
        // path used.
        RunState general = planned;
        std::vector<ProcessPlan> plans;
        for (const ir::Process& p : planned.graph.processes) {
            const auto& moves = std::get<ir::ProcessTransfer>(p.kind);
            // Plans are made once, before the first step, and are kept for all five. Whatever they
            // remember must survive pools being added by their own process or by another one.
            plans.push_back(plan_process(p, moves.reactant, moves.product));
        }
        for (int step = 1; step <= 5; ++step) {
            // Both clocks have to advance together, since some laws read the time.
            planned.clock = general.clock = step;
            for (std::size_t k = 0; k < plans.size(); ++k) {
                const ir::Process& p = general.graph.processes[k];
                const auto& moves = std::get<ir::ProcessTransfer>(p.kind);
                auto want = apply_process(general, p, moves.reactant, moves.product, c.f);
                auto got = apply_process(planned, plans[k], c.f);
                // This must stop the test on a mismatch, because the error is read below only on
                // the understanding that both calls failed.
                ASSERT_EQ(got.has_value(), want.has_value()) << c.what << ", step " << step;
                if (!want) {
                    EXPECT_EQ(got.error().code, want.error().code) << c.what;
                    EXPECT_EQ(got.error().message, want.error().message) << c.what;
                }
                // The states are compared after failed calls too, so a failure must leave the same
                // reservoirs behind on both paths.
                ASSERT_EQ(planned.reservoirs, general.reservoirs) << c.what << ", step " << step;
            }
        }
    }
}

}  // namespace
}  // namespace zrl::engine
