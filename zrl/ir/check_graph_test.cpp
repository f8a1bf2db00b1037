/*
 * Pins down the exact messages of the graph check and the order in which they come. Most tests
 * take a fresh every_record_graph(), break one or more references in it and compare the whole
 * returned vector, so a missing, extra or reordered message fails just as a wrong text does. The
 * walk-order test instead calls check_expr_refs directly on an empty graph. The indices written
 * into the graph are chosen against its sizes, so growing the shared graph can turn a dangling
 * index into a valid one and break the expectations here.
 */
#include "zrl/ir/check_graph.h"

#include <gtest/gtest.h>

#include <functional>

#include "zrl/ir/testdata/every_record_graph.h"

namespace zrl::ir {
namespace {

using test_graphs::every_record_graph;
using Messages = std::vector<std::string>;

// Covers both ends: a graph with its references in order, and an empty one, which has no records
// to examine and must not produce a message for being empty.
TEST(CheckGraph, ConsistentGraphGivesNothing) {
    EXPECT_EQ(check_graph(every_record_graph()), Messages{});
    EXPECT_EQ(check_graph(ModelGraph{}), Messages{});
}

// One broken graph per message template (the base graph has 5 parameters, 2 species,
// 3 isotope systems, 3 reservoirs, 5 processes and 2 samples).
TEST(CheckGraph, EachTemplate) {
    // `change` damages a fresh graph and `expected` is the complete list of messages that must
    // follow; `what` appears in the output only when the comparison fails.
    struct Case {
        const char* what;
        std::function<void(ModelGraph&)> change;
        Messages expected;
    };
    // Indices start at zero, so the smallest dangling index equals the number of records. Cases
    // use that boundary where they can: with 5 parameters, 4 is the last valid index and 5 must be
    // reported; for isotopes and reservoirs the boundary is 3, for species 2.
    const Case cases[] = {
        {"species id",
         [](ModelGraph& g) { g.species[0].id = 2; },
         {"species `Cr(VI)` carries id 2 at index 0"}},
        {"isotope id",
         [](ModelGraph& g) { g.isotopes[2].id = 7; },
         {"isotope `66Zn/64Zn` carries id 7 at index 2"}},
        {"pool species",
         [](ModelGraph& g) { g.reservoirs[0].pools[1].species = 7; },
         {"reservoir `R1` holds unknown species 7"}},
        {"composition isotope",
         [](ModelGraph& g) { g.reservoirs[0].pools[0].compositions[0].isotope = 3; },
         {"reservoir `R1` carries unknown isotope 3"}},
        {"owned parameter",
         [](ModelGraph& g) { g.reservoirs[1].parameters = {5}; },
         {"reservoir `R2` owns unknown parameter 5"}},
        {"transfer",
         [](ModelGraph& g) {
             // Both ends dangle, which gives two messages, reactant before product: one bad
             // reference does not stop the check of the next one.
             g.processes[0].kind = ProcessTransfer{2, 9, TransferMode::oxidation};
         },
         {"process `P1` has unknown reactant 2", "process `P1` has unknown product 9"}},
        {"adsorption",
         [](ModelGraph& g) {
             g.processes[2].kind = ProcessAdsorption{4, 5};
         },
         {"process `ads` has unknown reactant 4", "process `ads` has unknown sorbent 5"}},
        {"uptake",
         [](ModelGraph& g) {
             // Index 0 is valid and draws no message, so the sorbent alone is reported.
             g.processes[3].kind = ProcessUptake{0, 2};
         },
         {"process `upt` has unknown sorbent 2"}},
        {"exchange",
         [](ModelGraph& g) {
             g.processes[4].kind = ProcessExchange{3, 4};
         },
         {"process `exch` has unknown phase 3", "process `exch` has unknown phase 4"}},
        {"mixing",
         [](ModelGraph& g) {
             // The components are walked in list order: 3 is reported, 0 is passed over, 8 is
             // reported. The target of the mixture comes after all its components, even though its
             // index 3 has been reported once already.
             g.processes[1].kind = ProcessMixing{{{3, 0.5}, {0, 0.2}, {8, 0.3}}, 3};
         },
         {"process `mix` mixes unknown reservoir 3", "process `mix` mixes unknown reservoir 8",
          "process `mix` mixes into unknown reservoir 3"}},
        {"location, from, into",
         [](ModelGraph& g) {
             // The three places of a process carry different numbers, so the expected texts also
             // show that location, from and into are not mixed up.
             g.processes[0].location = 3;
             g.processes[0].from = 4;
             g.processes[0].into = 5;
         },
         {"process `P1` sits in unknown reservoir 3", "process `P1` draws from unknown reservoir 4",
          "process `P1` delivers into unknown reservoir 5"}},
        {"fractionation isotope and law",
         [](ModelGraph& g) {
             // Damages the isotopes of two fractionations and the law of the second. The expected
             // order shows that the isotopes of both entries come first and the law's parameters
             // follow.
             g.processes[0].fractionations[0].isotope = 3;
             g.processes[0].fractionations[1].factor = FactorLaw{Expr::binary(
                 BinaryOp::add, Expr::parameter(6), Expr::call(MathFunction::max, {Expr::parameter(7)}))};
             g.processes[0].fractionations[1].isotope = 4;
         },
         {"process `P1` fractionates unknown isotope 3", "process `P1` fractionates unknown isotope 4",
          "law of `P1` reads unknown parameter 6", "law of `P1` reads unknown parameter 7"}},
        {"rate law",
         [](ModelGraph& g) {
             // Parameter 5 stands directly in the rate law and 6 under a negation, so the check
             // has to walk into the operands of each law expression.
             g.processes[3].kinetics =
                 Kinetics{RateMonod{Expr::parameter(5), Expr::unary(UnaryOp::negate, Expr::parameter(6))}};
         },
         {"rate of `upt` reads unknown parameter 5", "rate of `upt` reads unknown parameter 6"}},
        {"parameter value",
         [](ModelGraph& g) { g.parameters[0].value = Expr::parameter(5); },
         {"parameter `k` reads unknown parameter 5"}},
        {"sample id and isotope",
         [](ModelGraph& g) {
             // The second sample is damaged first, yet the message of `S1` comes first, because
             // findings follow the order of the records. An id must equal its record's index, so
             // id 0 at index 1 is a fault although sample 0 exists.
             g.samples[1].id = 0;
             g.samples[0].compositions[0].isotope = 3;
         },
         {"sample `S1` carries unknown isotope 3", "sample `S2` carries id 0 at index 1"}},
        {"backend export",
         [](ModelGraph& g) {
             g.backends[0].exports.push_back({"Eh", 5});
         },
         {"backend `ph1` exports `Eh` into unknown parameter 5"}},
        {"identification",
         [](ModelGraph& g) {
             // Source and product name the same missing sample. That gives three messages: the
             // comparison of a sample with itself is tested even when neither reference resolves.
             g.identifications[0].source = 9;
             g.identifications[0].product = 9;
         },
         {"`id1` reads unknown source sample 9", "`id1` reads unknown product sample 9",
          "`id1` compares a sample with itself"}},
        {"identification with itself",
         [](ModelGraph& g) { g.identifications[1].product = 1; },
         {"`id2` compares a sample with itself"}},
        {"simulation lists",
         [](ModelGraph& g) {
             // Valid entries 0 and 1 stand between the bad ones, so the walk has to go on after a
             // fault. Reservoirs are reported before processes.
             g.simulation->reservoirs = {0, 3, 1, 4};
             g.simulation->processes = {5};
         },
         {"model lists unknown reservoir 3", "model lists unknown reservoir 4",
          "model lists unknown process 5"}},
        {"stop condition",
         [](ModelGraph& g) {
             g.simulation->stop->subject = SubjectPoolComposition{3, 2, 3};
         },
         {"stop condition names unknown reservoir 3", "stop condition names unknown species 2",
          "stop condition names unknown isotope 3"}},
        {"output pool composition",
         [](ModelGraph& g) {
             // The same three numbers as in the stop condition case, but here the isotope is
             // reported before the species. The two orders differ and must be kept apart.
             g.outputs[3].variable = VariablePoolComposition{3, 2, 3};
         },
         {"R1.Cr.delta53Cr names unknown reservoir 3", "R1.Cr.delta53Cr names unknown isotope 3",
          "R1.Cr.delta53Cr names unknown species 2"}},
        {"output other variables",
         [](ModelGraph& g) {
             // Where a variable has two references, one is left at 0, so each output yields a
             // single message. The messages open with the output's own name, with no word for the
             // kind of record.
             g.outputs[1].variable = VariableAmount{0, 2};
             g.outputs[2].variable = VariableComposition{3, 0};
             g.outputs[4].variable = VariableFractionRemaining{0, 2};
             g.outputs[5].variable = VariableFractionReacted{3, 0};
             g.outputs[6].variable = VariableParameter{5};
         },
         {"R1.Cr names unknown species 2", "R1.d53 names unknown reservoir 3", "fr names unknown species 2",
          "fx names unknown reservoir 3", "k2 reads unknown parameter 5"}},
    };
    for (const Case& c : cases) {
        // A fresh graph for each case keeps the damage of one case out of the next.
        ModelGraph g = every_record_graph();
        c.change(g);
        EXPECT_EQ(check_graph(g), c.expected) << c.what;
    }
}

// Faults across all steps come in step order, each record finished before the next.
TEST(CheckGraph, OrderOfFindings) {
    // The edits run from the last step to the first, the reverse of the expected messages, so a
    // check that merely followed the order of the edits could not pass. The numbers at the right
    // name the step that reports the edit.
    ModelGraph g = every_record_graph();
    g.outputs[6].variable = VariableParameter{9};                           // 10
    g.simulation->processes = {8};                                          // 9
    g.identifications[1].source = 7;                                        // 8
    g.backends[0].exports[0].parameter = 9;                                 // 7
    g.samples[0].id = 4;                                                    // 6
    g.parameters[4].value = Expr::parameter(9);                             // 5
    // Process 4 is damaged in its kind, which is the first thing examined in a process, but its
    // message must still wait until kind, places and rate law of process 0 are done.
    g.processes[4].kind = ProcessExchange{0, 9};                            // 4a, second process record
    g.processes[0].kinetics = Kinetics{RateZeroOrder{Expr::parameter(9)}};  // 4d
    g.processes[0].into = 9;                                                // 4b
    g.processes[0].kind = ProcessTransfer{9, 1, TransferMode::reduction};   // 4a
    g.reservoirs[1].parameters = {9};                                       // 3c of reservoir 1
    g.reservoirs[0].parameters = {9};                                       // 3c of reservoir 0
    g.reservoirs[0].pools[0].compositions[0].isotope = 9;                   // 3b
    g.reservoirs[0].pools[1].species = 9;  // 3a: all pools before compositions
    g.isotopes[0].id = 9;                  // 2
    g.species[1].id = 9;                   // 1
    const Messages expected = {
        "species `Cr(III)` carries id 9 at index 1",
        "isotope `53Cr/52Cr` carries id 9 at index 0",
        "reservoir `R1` holds unknown species 9",
        "reservoir `R1` carries unknown isotope 9",
        "reservoir `R1` owns unknown parameter 9",
        "reservoir `R2` owns unknown parameter 9",
        "process `P1` has unknown reactant 9",
        "process `P1` delivers into unknown reservoir 9",
        "rate of `P1` reads unknown parameter 9",
        "process `exch` has unknown phase 9",
        "parameter `g` reads unknown parameter 9",
        "sample `S1` carries id 4 at index 0",
        "backend `ph1` exports `pH` into unknown parameter 9",
        "`id2` reads unknown source sample 7",
        "model lists unknown process 8",
        "k2 reads unknown parameter 9",
    };
    EXPECT_EQ(check_graph(g), expected);
}

// Members outside the check pass unexamined; an absent simulation is not examined.
TEST(CheckGraph, UncheckedMembers) {
    // The values below would be faults elsewhere: parameter 5 is one past the end and is reported
    // when a rate law reads it, but not in an extent. Ids of reservoirs, parameters and processes
    // are not compared with their index, unlike those of species, isotopes and samples.
    ModelGraph g = every_record_graph();
    g.processes[0].extent = Expr::parameter(5);
    g.processes[0].parameters = {9};
    g.reservoirs[2].id = 7;
    g.parameters[2].id = 8;
    g.processes[1].id = 6;
    EXPECT_EQ(check_graph(g), Messages{});
    // The simulation and the outputs refer to the lists emptied below, so they have to go too, or
    // their references would dangle. The check runs again only after the last clear, so the order
    // of the clears does not matter.
    g.simulation.reset();
    g.outputs.clear();
    g.species.clear();
    g.reservoirs.clear();
    g.processes.clear();
    g.samples.clear();
    g.identifications.clear();
    EXPECT_EQ(check_graph(g), Messages{});
}

// Parameter references are taken depth first, left to right.
TEST(CheckGraph, ExpressionWalkOrder) {
    // With no parameters in the graph every index dangles, which turns the messages into a trace
    // of the walk.
    ModelGraph g;
    std::vector<Expr> args;
    args.push_back(Expr::parameter(3));
    args.push_back(Expr::unary(UnaryOp::negate, Expr::parameter(4)));
    // The tree is (p1 ^ p2) - pow(p3, -p4): operands of a binary, arguments of a call and the
    // operand of a unary all take part, numbered in the order in which they must be met.
    const Expr e = Expr::binary(BinaryOp::subtract,
                                Expr::binary(BinaryOp::power, Expr::parameter(1), Expr::parameter(2)),
                                Expr::call(MathFunction::pow, std::move(args)));
    Messages out;
    check_expr_refs(e, "p", g, out);
    EXPECT_EQ(out, (Messages{"p reads unknown parameter 1", "p reads unknown parameter 2",
                             "p reads unknown parameter 3", "p reads unknown parameter 4"}));
}

}  // namespace
}  // namespace zrl::ir
