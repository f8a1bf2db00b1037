// A graph holding every record and every tagged variant, consistent, matching
// every_record.zrlir.json byte for byte. For tests.
#pragma once

#include "zrl/ir/model_graph.h"

namespace zrl::ir::test_graphs {

// Only the id, name and kind are filled in; every other field keeps its default, so a caller sets
// location, context, kinetics and the like on the returned record.
inline Process process(Index id, std::string name, ProcessKind kind) {
    Process p;
    p.id = id;
    p.name = std::move(name);
    p.kind = std::move(kind);
    return p;
}

// Each record with an id has it equal to its position in its own list, because the links between
// records are plain indices. Inserting a record in the middle therefore means renumbering the
// later ones and the links to them, and any changed value must change in the JSON file too.
inline ModelGraph every_record_graph() {
    ModelGraph g;
    // The bytes E2 80 94 are an em dash in UTF-8. The space after \x94 also ends the escape, which
    // would otherwise take in any hex digit that followed.
    g.meta.title = "Chromium \"reduction\" \xE2\x80\x94 test";
    g.meta.author = "A. Author";
    g.meta.version = "1";
    g.meta.description = "line1\nline2\ttab";

    g.provenance.source_path = "models/cr.zrl";
    g.provenance.source_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    g.provenance.databases = {
        {"cr.zrdb", "models/cr.zrdb", "0000000000000000000000000000000000000000000000000000000000000001"},
        {"missing.zrdb", std::nullopt, std::nullopt}};
    g.provenance.generator = "zrl 0.1.0";
    g.provenance.ir_version = "1.4";

    g.conditions = {298.15, 1.0, std::nullopt, -200.5, 0.0001};

    // These arguments make up min(time, 1e-6); the vector is moved into parameter f below and must
    // not be read after that.
    std::vector<Expr> min_args;
    min_args.push_back(Expr::time());
    min_args.push_back(Expr::constant(1e-6));
    // k2 is parameter 0 times the negated temperature, a tree two operators deep. ext has no
    // expression at all, while g has a call whose argument list is empty, so the two must stay
    // distinct in the file.
    g.parameters = {
        {0, "k", std::nullopt, Expr::constant(0.5)},
        {1, "k2", "R1",
         Expr::binary(BinaryOp::multiply, Expr::parameter(0),
                      Expr::unary(UnaryOp::negate, Expr::temperature()))},
        {2, "f", "P1", Expr::call(MathFunction::min, std::move(min_args))},
        {3, "ext", std::nullopt, std::nullopt},
        {4, "g", std::nullopt, Expr::call(MathFunction::exp, {})},
    };

    g.species = {{0, "Cr(VI)", "Cr"}, {1, "Cr(III)", std::nullopt}};
    // The two mass numbers repeat those in the name, numerator first.
    g.isotopes = {
        {0, "53Cr/52Cr", "Cr", 53, 52, Standard{"SRM979", 0.113459, std::nullopt}, false},
        {1, "56Fe/54Fe", "Fe", 56, 54, std::nullopt, true},
        {2, "66Zn/64Zn", "Zn", 66, 64, Standard{"JMC-Lyon", 0.5, 2.5e-7}, false},
    };

    g.reservoirs = {
        {0,
         "R1",
         ExtentVolume{1.5},
         std::nullopt,
         {{0, {AmountKind::molality, 0.001}, {{0, 0.1134}}},
          {1, {AmountKind::mass_concentration, 2.5e-5}, {}}},
         {1}},
        {1, "R2", ExtentMass{1e16}, 310.0, {}, {}},
        {2, "R3", std::nullopt, std::nullopt, {}, {}},
    };

    Process p1 = process(0, "P1", ProcessTransfer{0, 1, TransferMode::reduction});
    p1.location = 0;
    p1.from = 0;
    p1.into = 1;
    // Parameter 3 is ext, the one without an expression.
    p1.extent = Expr::parameter(3);
    p1.context = ProcessContext::natural;
    p1.regime = Regime::kinetic;
    // The -3.5 agrees with the constant beside it: (0.9965 - 1) * 1000 = -3.5. The law is 1000 /
    // T.
    p1.fractionations = {
        {0, FactorConstant{0.9965}, -3.5},
        {1, FactorLaw{Expr::binary(BinaryOp::divide, Expr::constant(1000.0), Expr::temperature())},
         std::nullopt},
        {2, FactorTable{"tables/zn.csv"}, std::nullopt},
    };
    p1.kinetics = Kinetics{RateZeroOrder{Expr::constant(0.01)}};
    // Index 2 is parameter f, whose second field names P1, so both ends of the link agree.
    p1.parameters = {2};
    p1.open_system = true;

    // The shares 0.25 and 0.75 sum to 1.
    Process mix = process(1, "mix", ProcessMixing{{{0, 0.25}, {1, 0.75}}, 2});
    mix.context = ProcessContext::pyrometallurgy;
    mix.regime = Regime::equilibrium;
    mix.kinetics = Kinetics{RateFirstOrder{Expr::parameter(0)}};

    Process ads = process(2, "ads", ProcessAdsorption{0, 1});
    ads.location = 2;
    ads.context = ProcessContext::hydrometallurgy;
    ads.kinetics = Kinetics{RateSecondOrder{Expr::constant(2.0)}};

    Process upt = process(3, "upt", ProcessUptake{1, 0});
    upt.context = ProcessContext::biotic;
    upt.kinetics = Kinetics{RateMonod{Expr::constant(1.0), Expr::constant(0.5)}};

    Process exch = process(4, "exch", ProcessExchange{0, 1});

    // Pushed in id order, 0 to 4, to keep id and position equal. Moving avoids the copies that an
    // initializer list would make.
    g.processes.push_back(std::move(p1));
    g.processes.push_back(std::move(mix));
    g.processes.push_back(std::move(ads));
    g.processes.push_back(std::move(upt));
    g.processes.push_back(std::move(exch));

    // S1 holds numbers whose text is easily lost: the sign of -0.0, and a value needing seventeen
    // significant digits.
    g.samples = {
        {0,
         "S1",
         "Cr",
         {{0, 0.11346}},
         {1.0, -0.0, 1.2345678901234568e17},
         0.05,
         UncertaintyKind::expanded_k2,
         0.1,
         "soil",
         "n"},
        {1, "S2", "", {}, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };

    g.identifications = {
        {"id1",
         0,
         1,
         IdentificationMode::chain,
         {"reduction", "sorption"},
         "natural",
         "kinetic",
         ProductIs::residue,
         3,
         0.2,
         2.0,
         5,
         0.5},
        {"id2",
         1,
         0,
         IdentificationMode::single,
         {},
         std::nullopt,
         std::nullopt,
         ProductIs::product,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    g.requires_ = {"BACKEND", "IDENTIFY"};
    g.backends = {{"ph1", BackendKind::phreeqc, "input.pqi", std::nullopt, BackendMode::series, {{"pH", 3}}}};
    // 5e-324 is the smallest positive double, a subnormal, so its text must not round to zero.
    g.simulation = Simulation{
        "main",         {0, 1, 2},
        {0, 1},         60.0,
        Progress::time, StopCondition{SubjectPoolComposition{0, 0, 0}, Comparison::greater_equal, 5e-324}};
    // One output per alternative of Variable, in the order of variable_tag_names.
    g.outputs = {
        {VariableTime{}, "t"},
        {VariableAmount{0, 0}, "R1.Cr"},
        {VariableComposition{0, 0}, "R1.d53"},
        {VariablePoolComposition{0, 0, 0}, "R1.Cr.delta53Cr"},
        {VariableFractionRemaining{0, 0}, "fr"},
        {VariableFractionReacted{0, 1}, "fx"},
        {VariableParameter{1}, "k2"},
    };
    g.sampling_seconds = 3600.0;
    g.exports = {
        {ExportFormat::qdrf, "out.qdrf"}, {ExportFormat::csv, "out.csv"}, {ExportFormat::json, "out.json"}};
    return g;
}

}  // namespace zrl::ir::test_graphs
