/*
 * Runs short model sources through the parser and the lowering and compares the resulting graph
 * and problem codes with expected ones. lower_text does the run; graph_of and graph_with_problems
 * add the demand for no problems or for an exact list, and both pass the graph through
 * check_graph. Expected values refer to reservoirs, species, isotopes and parameters by index, so
 * adding or moving a declaration in a source can shift them. Numbers are mostly compared exactly,
 * with the expected value often written as the same arithmetic the lowering performs.
 */
#include "zrl/ir/lower/lower.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zrl/ir/check_graph.h"
#include "zrl/syntax/parser.h"

namespace zrl::ir::lower {
namespace {

using diagnostics::DiagnosticCode;

// Keeps just the code of each problem, in the order reported, so tests do not depend on message
// wording.
struct Lowered {
    ModelGraph graph;
    std::vector<DiagnosticCode> problems;
};

Lowered lower_text(std::string_view source) {
    syntax::ParseOutput parsed = syntax::parse_source(source, 0);
    // A source that fails to parse would make the later comparisons meaningless, so the failure
    // prints the source itself.
    EXPECT_FALSE(diagnostics::has_errors(parsed.diagnostics)) << source;
    std::vector<const sema::BlockSpec*> specs;
    for (const syntax::Block& b : parsed.tree.blocks)
        specs.push_back(sema::find_block_spec(parsed.tree.text(b.keyword)));
    LoweredModel m = lower_model(parsed.tree, source, specs, Provenance{});
    Lowered out{std::move(m.graph), {}};
    for (const auto& d : m.problems) out.problems.push_back(d.code);
    return out;
}

// For sources that must lower without a problem. Tests that expect one use lower_text or
// graph_with_problems instead.
ModelGraph graph_of(std::string_view source) {
    Lowered l = lower_text(source);
    EXPECT_TRUE(l.problems.empty()) << source;
    EXPECT_EQ(check_graph(l.graph), std::vector<std::string>{}) << source;
    // A member of a local object is not moved implicitly on return, so std::move is what avoids
    // copying the graph.
    return std::move(l.graph);
}

// The graph of a source whose listed problems the lowering reports (and only those).
ModelGraph graph_with_problems(std::string_view source, const std::vector<DiagnosticCode>& problems) {
    Lowered l = lower_text(source);
    // Vector equality also checks order and number, so an extra or repeated report fails the test.
    EXPECT_EQ(l.problems, problems) << source;
    EXPECT_EQ(check_graph(l.graph), std::vector<std::string>{}) << source;
    return std::move(l.graph);
}

// NaN compares unequal to itself, so an expected expression holding NaN could not be matched with
// ==. This looks inside the constant instead.
bool is_nan_constant(const Expr& e) {
    const auto* c = std::get_if<ExprConstant>(&e.node);
    return c != nullptr && std::isnan(c->value);
}

TEST(LowerModel, EmptySourceGivesEmptyGraph) {
    const ModelGraph g = graph_of("");
    ModelGraph expected;
    // The version appears in the graph although lower_text passes a default-constructed
    // Provenance.
    expected.provenance.ir_version = "1.4";
    EXPECT_EQ(g, expected);
    // An unknown keyword parses without errors and contributes nothing, so the graph equals that
    // of the empty source.
    const ModelGraph unknown = graph_of("NOSUCHBLOCK\n    x 1\n");
    EXPECT_EQ(unknown, expected);
}

// The isotope names a standard declared further down, and the temperature relies on a default unit
// from the last block. Both resolve only if the lowering goes by kind of block and not by source
// position.
TEST(LowerModel, PassOrderLetsLaterBlocksSupplyEarlierOnes) {
    const ModelGraph g = graph_of(
        "ISOTOPES\n    ratio 53Cr/52Cr standard SRM979\n"
        "CONDITIONS\n    temperature 77\n"
        "STANDARD\n    standard SRM979 0.113459 ratio 53Cr/52Cr\n"
        "UNITS\n    temperature F\n");
    ASSERT_EQ(g.isotopes.size(), 1u);
    // ASSERT ends the test on failure, which keeps the dereference on the next line from touching
    // an empty optional.
    ASSERT_TRUE(g.isotopes[0].standard);
    EXPECT_EQ(g.isotopes[0].standard->ratio, 0.113459);
    // 77 F is 25 C, about 298.15 K. The expected value repeats factor and offset so that it rounds
    // the same way.
    EXPECT_EQ(g.conditions.temperature_k, 77 * 0.5555555555555556 + 255.3722222222222);
}

TEST(LowerModel, RequiresListsNonCoreBlocksSorted) {
    const ModelGraph g = graph_of(
        "SAMPLE A\n    element Cr\nSAMPLE B\n    element Cr\n"
        "IDENTIFY Search\n    source A\n    product B\n    mode single\n"
        "PHREEQC Geo\n    input file a.pqi\n"
        "RESERVOIR R\n    volume 1 L\n"
        "RAYLEIGH Ray\n    reservoir R\n    reactant X\n    product Y\n"
        "LAW L\n    alpha = 1.001\n");
    // SAMPLE occurs twice but is listed once, and the list is alphabetical although SAMPLE comes
    // first in the source. RESERVOIR, RAYLEIGH and LAW count as core and are absent.
    EXPECT_EQ(g.requires_, (std::vector<std::string>{"IDENTIFY", "PHREEQC", "SAMPLE"}));
}

// Text fields accept numbers but store them in a normal form: `2` becomes "2.0" and `0.00001`
// becomes "1e-5".
TEST(LowerModel, ConditionsAndValueTexts) {
    const ModelGraph g = graph_of(
        "META\n    version 2\n    author Someone\n    reference 0.00001\n"
        "CONDITIONS\n    temperature 25 C\n    pH 7.2\n    Eh 0.35 V\n    pressure 2\n");
    EXPECT_EQ(g.meta.version, "2.0");
    EXPECT_EQ(g.meta.author, "Someone");
    EXPECT_EQ(g.meta.reference, "1e-5");
    EXPECT_EQ(g.conditions.temperature_k, 298.15);
    EXPECT_EQ(g.conditions.ph, 7.2);
    // 0.35 V is stored in millivolts, hence 350.
    EXPECT_EQ(g.conditions.eh_mv, 350.0);
    EXPECT_EQ(g.conditions.pressure_bar, std::nullopt);  // no unit, no default
    // A bare 25 is not assumed to be in any scale: without a unit or a default the temperature
    // stays unset.
    EXPECT_EQ(graph_of("CONDITIONS\n    temperature 25\n").conditions.temperature_k, std::nullopt);
    // A repeated key without a value clears what the earlier one set.
    EXPECT_EQ(graph_of("META\n    author A\n    author\n").meta.author, std::nullopt);
}

// Only the keys are written in unusual case here; units and values keep their normal spelling.
TEST(LowerModel, KeysMatchIgnoringCase) {
    const ModelGraph g = graph_of(
        "CONDITIONS\n    PH 7.5\n    Temperature 10 C\n"
        "RESERVOIR R\n    Volume 2 mL\n"
        "META\n    AUTHOR Someone\n");
    EXPECT_EQ(g.conditions.ph, 7.5);
    EXPECT_EQ(g.conditions.temperature_k, 283.15);
    ASSERT_EQ(g.reservoirs.size(), 1u);
    // Volumes are held in litres, so 2 mL is 0.002.
    EXPECT_EQ(g.reservoirs[0].extent, std::optional<Extent>(ExtentVolume{0.002}));
    EXPECT_EQ(g.meta.author, "Someone");
}

// The word `concentration` covers two quantities, and the unit given decides which default it
// sets: mmol/kgw serves molality, mg/L mass concentration.
TEST(LowerModel, UnitsDefaults) {
    const ModelGraph g = graph_of(
        "UNITS\n    concentration mmol/kgw\n    time d\n"
        "RESERVOIR R\n    Cr+3 2\n"
        "OUTPUT\n    variable time\n    every 10\n");
    ASSERT_EQ(g.reservoirs[0].pools.size(), 1u);
    // The bare 2 is read as 2 mmol/kgw, which is 0.002 in the base unit.
    EXPECT_EQ(g.reservoirs[0].pools[0].amount, (Amount{AmountKind::molality, 0.002}));
    // The default for time is days, so 10 becomes 10 * 86400 seconds.
    EXPECT_EQ(g.sampling_seconds, 864000.0);
    const ModelGraph mass = graph_of("UNITS\n    concentration mg/L\nRESERVOIR R\n    Cr+3 2\n");
    EXPECT_EQ(mass.reservoirs[0].pools[0].amount.kind, AmountKind::mass_concentration);
    // A pressure unit as the temperature default cannot convert a temperature, so the value is
    // left unset without a report.
    EXPECT_TRUE(
        graph_of("UNITS\n    temperature bar\nCONDITIONS\n    temperature 2\n").conditions.temperature_k ==
        std::nullopt);
}

TEST(LowerModel, SpeciesElements) {
    const ModelGraph g =
        graph_of("SPECIES\n    species CO2\n    species Co\n    species Fe2+\n    species CO2\n");
    // The second CO2 is the same species as the first, so four statements give three entries.
    ASSERT_EQ(g.species.size(), 3u);
    // Letter case separates CO2 from Co: the first starts with carbon, the second is cobalt.
    EXPECT_EQ(g.species[0].element, "C");
    EXPECT_EQ(g.species[1].element, "Co");
    EXPECT_EQ(g.species[2].element, "Fe");
}

// Calls lower_text directly because the unknown function foo has to be reported while the other
// parameters lower normally.
TEST(LowerModel, Expressions) {
    const Lowered l = lower_text(
        "PARAMETERS\n    a = 1\n    b = 2\n    c = 3\n    k = 4\n    e = k * T\n    f = foo(1)\n    g = "
        "exp()\n"
        "    h = R * time\n");
    EXPECT_EQ(l.problems, std::vector<DiagnosticCode>{DiagnosticCode::ZR107});  // foo
    const ModelGraph& g = l.graph;
    ASSERT_EQ(g.parameters.size(), 8u);
    // k is the fourth parameter, hence index 3, and T stands for the temperature.
    EXPECT_EQ(*g.parameters[4].value,
              Expr::binary(BinaryOp::multiply, Expr::parameter(3), Expr::temperature()));
    // A failed expression leaves a NaN constant, so the parameter keeps its place and later
    // indices do not move.
    EXPECT_TRUE(is_nan_constant(*g.parameters[5].value));
    // A known function with no arguments is accepted here as an empty call and adds no problem.
    EXPECT_EQ(*g.parameters[6].value, Expr::call(MathFunction::exp, {}));
    // R is replaced by the gas constant as a number, whereas time stays symbolic.
    EXPECT_EQ(*g.parameters[7].value,
              Expr::binary(BinaryOp::multiply, Expr::constant(8.314462618), Expr::time()));
}

// An expression can use only parameters declared before it. Here `a` follows `b`, so the reference
// is reported and its side of the product becomes NaN, while the factor 2 is kept.
TEST(LowerModel, ParameterNamedBeforeItsDeclarationIsReported) {
    const Lowered l = lower_text("PARAMETERS\n    b = a * 2\n    a = 1\n");
    EXPECT_EQ(l.problems, std::vector<DiagnosticCode>{DiagnosticCode::ZR107});
    ASSERT_EQ(l.graph.parameters.size(), 2u);
    const auto& product = std::get<ExprBinary>(l.graph.parameters[0].value->node);
    EXPECT_TRUE(is_nan_constant(*product.lhs));
    EXPECT_EQ(*product.rhs, Expr::constant(2));
}

TEST(LowerModel, AssignmentUnits) {
    const ModelGraph g = graph_of(
        "PARAMETERS\n    x = 1\n    a = -5 mL\n    b = 2 * 3 mL\n"
        "RESERVOIR R\n    parameter k = 5 mL\n    parameter j = 2 * x mL\n    parameter t = x C\n");
    // The minus sign, the number and the unit fold into a single constant.
    EXPECT_EQ(*g.parameters[1].value, Expr::constant(-0.005));
    // 2 * 3 folds to 6 before the factor of mL is applied. Writing 6 * 0.001 gives the same
    // rounding as the lowering.
    EXPECT_EQ(*g.parameters[2].value, Expr::constant(6 * 0.001));
    EXPECT_EQ(*g.parameters[3].value, Expr::constant(0.005));
    // x is not a constant, so nothing folds and the unit becomes an outer multiplication. Index 0
    // also shows that a reservoir's parameter can refer to a model-wide one.
    EXPECT_EQ(*g.parameters[4].value,
              Expr::binary(BinaryOp::multiply,
                           Expr::binary(BinaryOp::multiply, Expr::constant(2), Expr::parameter(0)),
                           Expr::constant(0.001)));
    // C differs from the base unit by an offset alone, so only an addition appears, with no
    // multiplication by 1.
    EXPECT_EQ(*g.parameters[5].value,
              Expr::binary(BinaryOp::add, Expr::parameter(0), Expr::constant(273.15)));
    // Owned parameters share one list with the model-wide ones and are told apart by owner.
    EXPECT_EQ(g.parameters[3].owner, "R");
}

TEST(LowerModel, Reservoirs) {
    // The 44Ca composition of A finds no Ca pool (Ca+2 has none): reported, and dropped.
    const ModelGraph g = graph_with_problems(
        "ISOTOPES\n    ratio 53Cr/52Cr standard S\n    ratio 44Ca/40Ca standard C\n"
        "STANDARD\n    standard S 0.113459 ratio 53Cr/52Cr\n    standard C 0.0212 ratio 44Ca/40Ca\n"
        "RESERVOIR A\n    mass 2 g\n    temperature 15 C\n    Cr+3 2 umol/kgw\n    Cr+6 5 ug/L\n"
        "    Ca+2 1 mol\n    delta53Cr 0.0\n    delta44Ca 1.0\n    delta53Cr -1000\n"
        "RESERVOIR B\n    mass 3 kg\n    volume\n    Ca+2 1 mmol/kgw\n    delta44Ca 1.0\n",
        {DiagnosticCode::ZR214});
    ASSERT_EQ(g.reservoirs.size(), 2u);
    const Reservoir& a = g.reservoirs[0];
    // Masses are held in kilograms, so 2 g is 0.002.
    EXPECT_EQ(a.extent, std::optional<Extent>(ExtentMass{0.002}));
    EXPECT_EQ(a.temperature_k, 288.15);
    // Three species statements give two pools, as `1 mol` is no concentration.
    ASSERT_EQ(a.pools.size(), 2u);
    EXPECT_EQ(a.pools[0].amount, (Amount{AmountKind::molality, 2 * 1e-6}));
    // Mass concentrations are held in mg/L, so 5 ug/L is 5 * 0.001.
    EXPECT_EQ(a.pools[1].amount, (Amount{AmountKind::mass_concentration, 5 * 0.001}));
    // Both Cr deltas are kept in order. A delta of 0 gives the standard's ratio, and -1000 gives
    // 0.113459 * (1 - 1) = 0.
    EXPECT_EQ(a.pools[0].compositions, (std::vector<Composition>{{0, 0.113459}, {0, 0.0}}));
    EXPECT_EQ(g.species.size(), 3u);  // Ca+2 exists without a pool
    const Reservoir& b = g.reservoirs[1];
    // The bare `volume` wiped out the earlier mass.
    EXPECT_EQ(b.extent, std::nullopt);
    ASSERT_EQ(b.pools.size(), 1u);
    ASSERT_EQ(b.pools[0].compositions.size(), 1u);
    // 0.0212 * 1.001, compared with a tolerance of a few units in the last place because the
    // product is rounded.
    EXPECT_DOUBLE_EQ(b.pools[0].compositions[0].ratio, 0.0212212);
}

// Sample A gives each bad input beside a good one; sample B leaves out what may be missing.
TEST(LowerModel, Samples) {
    const ModelGraph g = graph_of(
        "SAMPLE A\n    element Cr\n    series [1, 2, x]\n    uncertainty_kind k2\n    uncertainty 0.1\n"
        "    uncertainty\n    dispersion 0.3\n"
        "SAMPLE B\n    series 1 2 3\n    uncertainty_kind standard\n    material basalt\n");
    ASSERT_EQ(g.samples.size(), 2u);
    EXPECT_EQ(g.samples[0].element, "Cr");
    // The x is no number and is skipped, without discarding the rest of the list.
    EXPECT_EQ(g.samples[0].series, (std::vector<double>{1, 2}));
    // `k2` is not one of the accepted words, so no kind is set.
    EXPECT_EQ(g.samples[0].uncertainty_kind, std::nullopt);
    // The second, empty `uncertainty` clears the 0.1.
    EXPECT_EQ(g.samples[0].uncertainty_permil, std::nullopt);
    EXPECT_EQ(g.samples[0].dispersion_permil, 0.3);
    // An absent element is an empty string, not an absent value.
    EXPECT_EQ(g.samples[1].element, "");
    // A series may also be written without brackets.
    EXPECT_EQ(g.samples[1].series, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(g.samples[1].uncertainty_kind, UncertaintyKind::standard);
    EXPECT_EQ(g.samples[1].material, "basalt");
}

// Shared start of many sources. It fixes the indices they expect: reservoir 0 is R1, species 0 is
// Cr+3, isotope 0 is 53Cr/52Cr and isotope 1 is 44Ca/40Ca. Text added after it must not declare
// anything that would be numbered earlier.
constexpr std::string_view kChemistry =
    "ISOTOPES\n    ratio 53Cr/52Cr standard S\n    ratio 44Ca/40Ca standard S\n"
    "STANDARD\n    standard S 0.1 ratio 53Cr/52Cr\n"
    "RESERVOIR R1\n    volume 1 L\n    Cr+3 1 umol/kgw\n";

TEST(LowerModel, Processes) {
    // The exchange names an undeclared ratio: reported, and the process has no fractionation.
    const ModelGraph g = graph_with_problems(
        std::string(kChemistry) +
            "PROCESS NoType\n    reactant A\n    product B\n"
            "PROCESS Unknown\n    type nonsense\n    reactant U1\n    product U2\n"
            "PROCESS P\n    type reduction\n    reactant Cr+6\n    product Cr+3\n"
            "    extent 0.5\n    regime kinetic\n    context natural\n    law L\n"
            "RAYLEIGH Ray\n    reservoir R1\n    isotope 53Cr/52Cr\n    reactant Cr+6\n"
            "    product Cr+3\n    epsilon -1.5\n"
            "EXCHANGE Ex\n    phase_a A\n    phase_b B\n    isotope 99Zz/98Zz\n    alpha 1.002\n"
            "LAW L\n    epsilon = -2.5\n"
            "FRACTIONATION P\n    isotope 44Ca/40Ca\n    law file table.csv\n"
            "KINETICS P\n    rate first_order\n    constant 2 1/min\n"
            "KINETICS Ray\n    rate monod\n    constant 2\n",
        {DiagnosticCode::ZR101});
    // The process without a type and the one with an unknown type are dropped, and the remaining
    // ones are numbered from 0.
    ASSERT_EQ(g.processes.size(), 3u);
    // U1 and U2 are present although their process was dropped.
    EXPECT_EQ(g.species.size(), 6u);  // Cr+3, U1, U2, Cr+6, A, B
    const Process& p = g.processes[0];
    EXPECT_EQ(p.name, "P");
    EXPECT_EQ(p.id, 0u);
    // P names no reservoir and is placed in R1, the only one in the source.
    EXPECT_EQ(p.location, 0u);
    EXPECT_EQ(p.extent, Expr::constant(0.5));
    EXPECT_EQ(p.regime, Regime::kinetic);
    EXPECT_EQ(p.context, ProcessContext::natural);
    // The first entry comes from `law L` inside the process, the second from the FRACTIONATION
    // block that names P.
    ASSERT_EQ(p.fractionations.size(), 2u);
    // An epsilon law is rewritten as a factor, 1 + epsilon / 1000. The negation of 2.5 stays a
    // separate node because the law is kept as an expression.
    const Expr law =
        Expr::binary(BinaryOp::add, Expr::constant(1.0),
                     Expr::binary(BinaryOp::divide, Expr::unary(UnaryOp::negate, Expr::constant(2.5)),
                                  Expr::constant(1000.0)));
    EXPECT_EQ(p.fractionations[0].factor, FractionationFactor(FactorLaw{law}));
    EXPECT_EQ(p.fractionations[1].factor, FractionationFactor(FactorTable{"table.csv"}));
    ASSERT_TRUE(p.kinetics);
    // A rate of 2 per minute is 2 / 60 per second.
    EXPECT_EQ(p.kinetics->rate, RateLaw(RateFirstOrder{Expr::constant(2.0 / 60.0)}));
    const Process& ray = g.processes[1];
    EXPECT_TRUE(ray.open_system);
    // RAYLEIGH states no type; the mode follows from Cr+6 turning into Cr+3.
    EXPECT_EQ(std::get<ProcessTransfer>(ray.kind).mode, TransferMode::reduction);
    ASSERT_EQ(ray.fractionations.size(), 1u);
    // Here epsilon is a plain number, so it becomes the constant -1.5 / 1000 + 1 = 0.9985. The
    // order of the operations matters for the exact comparison.
    EXPECT_EQ(ray.fractionations[0].factor, FractionationFactor(FactorConstant{-1.5 / 1000.0 + 1.0}));
    // The monod rate with nothing but a unitless constant yields no kinetics, and no problem is
    // expected for it.
    EXPECT_EQ(ray.kinetics, std::nullopt);
    EXPECT_TRUE(g.processes[2].fractionations.empty());
}

TEST(LowerModel, MixingSources) {
    const ModelGraph g = graph_of(
        "RESERVOIR R1\n    volume 1 L\nRESERVOIR R2\n    volume 1 L\nRESERVOIR M\n    volume 1 L\n"
        "PROCESS Mix\n    type mixing\n    source R1 0.4\n    source R2\n    source R2 x\n    source R2 0.6\n"
        "    product M\n");
    ASSERT_EQ(g.processes.size(), 1u);
    // Sources without a usable fraction, `R2` and `R2 x`, are skipped, so R2 enters once with 0.6.
    // The final 2 is the index of reservoir M.
    EXPECT_EQ(g.processes[0].kind, ProcessKind(ProcessMixing{{{0, 0.4}, {1, 0.6}}, 2}));
    // Mixing joins several reservoirs, so no single one is its location.
    EXPECT_EQ(g.processes[0].location, std::nullopt);
}

// Each case puts one condition through lower_until. Times are expected in seconds and deltas in
// permil, so `-2 permil` stays -2.0.
TEST(LowerModel, Simulation) {
    struct Case {
        std::string_view until;
        std::optional<StopCondition> stop;
    };
    const Case cases[] = {
        {"time > 10 d", StopCondition{SubjectTime{}, Comparison::greater, 864000.0}},
        {"time > 10", StopCondition{SubjectTime{}, Comparison::greater, 10.0}},
        {"time >= -5 d", StopCondition{SubjectTime{}, Comparison::greater_equal, -432000.0}},
        {"time <= 2 * 3 d", StopCondition{SubjectTime{}, Comparison::less_equal, 6 * 86400.0}},
        {"R1.Cr+3.remaining < 0.1", StopCondition{SubjectFractionRemaining{0, 0}, Comparison::less, 0.1}},
        {"R1.Cr+3.reacted != 0.5", StopCondition{SubjectFractionReacted{0, 0}, Comparison::not_equal, 0.5}},
        {"R1.delta53Cr == -2 permil", StopCondition{SubjectComposition{0, 0}, Comparison::equal, -2.0}},
        {"R1.Cr+3.delta53Cr < 1", StopCondition{SubjectPoolComposition{0, 0, 0}, Comparison::less, 1.0}},
        {"R1.Cr+3 > 1e-7", StopCondition{SubjectAmount{0, 0}, Comparison::greater, 1e-7}},
    };
    for (const Case& c : cases) {
        const ModelGraph g =
            graph_of(std::string(kChemistry) + "PARAMETERS\n    k = 3\nMODEL Run\n    until " +
                     std::string(c.until) + "\n");
        // Stops before the dereference below if the condition did not produce a simulation; the
        // text of the case is printed.
        ASSERT_TRUE(g.simulation) << c.until;
        EXPECT_EQ(g.simulation->stop, c.stop) << c.until;
        EXPECT_EQ(g.simulation->name, "Run");
    }
}

// The first two cases have a right side that depends on the temperature or on a parameter, the
// last two a left side that names nothing measurable.
TEST(LowerModel, StopConditionsThatCannotBeFormedAreReported) {
    struct Case {
        std::string_view until;
        DiagnosticCode code;
    };
    const Case cases[] = {
        {"time > 2 * T", DiagnosticCode::ZR202},
        {"time > 2 * k", DiagnosticCode::ZR202},
        {"R1 < 3", DiagnosticCode::ZR109},
        {"Rx.Cr+3.remaining < 0.1", DiagnosticCode::ZR109},
    };
    for (const Case& c : cases) {
        const Lowered l = lower_text(std::string(kChemistry) + "PARAMETERS\n    k = 3\nMODEL\n    until " +
                                     std::string(c.until) + "\n");
        EXPECT_EQ(l.problems, std::vector<DiagnosticCode>{c.code}) << c.until;
        // With no stopping condition and no extent progress, the whole block leaves no simulation.
        EXPECT_EQ(l.graph.simulation, std::nullopt) << c.until;
    }
}

TEST(LowerModel, SimulationLists) {
    // R2 is added after the shared text, so it has index 1 and R1 stays 0.
    const std::string base = std::string(kChemistry) + "RESERVOIR R2\n    volume 1 L\n";
    struct Case {
        std::string_view statement;
        std::vector<Index> reservoirs;
    };
    // Brackets and commas are optional. Where no name resolves, as with Rx alone or with `all`,
    // the list becomes all reservoirs.
    const Case cases[] = {
        {"reservoirs [R1, Rx]", {0}}, {"reservoirs [Rx]", {0, 1}},  {"reservoirs [R2, R1, R2]", {1, 0, 1}},
        {"reservoirs R2", {1}},       {"reservoirs R2 R1", {1, 0}}, {"reservoirs R2, R1", {1, 0}},
        {"reservoirs all", {0, 1}},
    };
    for (const Case& c : cases) {
        // `progress extent` is there so the simulation is kept without a stopping condition.
        const ModelGraph g =
            graph_of(base + "MODEL\n    progress extent\n    " + std::string(c.statement) + "\n");
        ASSERT_TRUE(g.simulation) << c.statement;
        EXPECT_EQ(g.simulation->reservoirs, c.reservoirs) << c.statement;
        EXPECT_EQ(g.simulation->stop, std::nullopt);
    }
    // A step size alone is not enough to keep the simulation.
    EXPECT_EQ(graph_of(base + "MODEL\n    step 1 d\n").simulation, std::nullopt);
    const ModelGraph later = graph_of(base + "MODEL\n    progress extent\n    progress time\n");
    // A later `progress time` does not undo extent.
    EXPECT_EQ(later.simulation->progress, Progress::extent);
}

TEST(LowerModel, Identifications) {
    const std::string samples = "SAMPLE A\n    element Cr\nSAMPLE B\n    element Cr\n";
    const ModelGraph g = graph_of(samples +
                                  "IDENTIFY S\n    source A\n    product B\n    mode chain\n    top -3\n"
                                  "    max_chain 2.9\n    product_is residue\n    product_is product\n"
                                  "    candidates [reduction, mixing]\n    tolerance 0.2\n"
                                  "IDENTIFY T\n    source A\n    product B\n    mode single\n    top 1e12\n"
                                  "    candidates reduction mixing\n"
                                  "IDENTIFY U\n    source A\n    product Nowhere\n    mode single\n"
                                  "IDENTIFY V\n    source A\n    product B\n");
    // U names an unknown product and V has no mode. Both vanish without a report, which graph_of
    // checks as well.
    ASSERT_EQ(g.identifications.size(), 2u);
    const Identification& s = g.identifications[0];
    EXPECT_EQ(s.mode, IdentificationMode::chain);
    // Counts are clamped and truncated: -3 becomes 0, 2.9 becomes 2, and 1e12 becomes the largest
    // 32-bit value.
    EXPECT_EQ(s.top, 0u);
    EXPECT_EQ(s.max_chain, 2u);
    // Residue was set first and the later `product_is product` does not reset it.
    EXPECT_EQ(s.product_is, ProductIs::residue);
    EXPECT_EQ(s.candidates, (std::vector<std::string>{"reduction", "mixing"}));
    EXPECT_EQ(s.tolerance_permil, 0.2);
    EXPECT_EQ(g.identifications[1].top, 4294967295u);
    EXPECT_EQ(g.identifications[1].candidates, (std::vector<std::string>{"reduction", "mixing"}));

    // Using one sample on both sides is reported, unlike the incomplete blocks above.
    const Lowered same = lower_text(samples + "IDENTIFY S\n    source A\n    product A\n    mode single\n");
    EXPECT_EQ(same.problems, std::vector<DiagnosticCode>{DiagnosticCode::ZR214});
    EXPECT_TRUE(same.graph.identifications.empty());
}

TEST(LowerModel, OutputsAndExports) {
    // An owned parameter and a reservoir alone name no model-wide parameter: both reported.
    const ModelGraph g = graph_with_problems(
        std::string(kChemistry) +
            "PARAMETERS\n    k = 1\n"
            "RESERVOIR R2\n    parameter j = 2\n"
            "OUTPUT\n    variable time\n    variable k\n    variable j\n    variable R1.Cr+3\n"
            "    variable R1\n    every 1 d\n"
            "OUTPUT\n    every 2 min\n"
            "EXPORT\n    format csv\n    file out.csv\n"
            "EXPORT\n    format xml\n    file out.xml\n"
            "EXPORT\n    format json\n",
        {DiagnosticCode::ZR101, DiagnosticCode::ZR101});
    ASSERT_EQ(g.outputs.size(), 3u);
    EXPECT_EQ(g.outputs[0], (Output{VariableTime{}, "time"}));
    // Index 0 is k; the owned j is not reachable by its bare name.
    EXPECT_EQ(g.outputs[1], (Output{VariableParameter{0}, "k"}));
    EXPECT_EQ(g.outputs[2], (Output{VariableAmount{0, 0}, "R1.Cr+3"}));
    // The interval of the second OUTPUT block, 2 * 60 seconds, replaces the one day of the first.
    EXPECT_EQ(g.sampling_seconds, 120.0);
    // The unknown format xml and the export without a file are dropped without a message.
    EXPECT_EQ(g.exports, (std::vector<Export>{{ExportFormat::csv, "out.csv"}}));
}

TEST(LowerModel, DeclarationsEdgeCases) {
    // A law whose first statement is no assignment gives no factor, and is reported.
    const ModelGraph g = graph_with_problems(
        "TITLE\n    \nTITLE\n    Second title  \n"
        "DATABASE\n    file a.zrdb\n    file b.zrdb\n"
        "PHREEQC Geo\n    export \"Cr\" to cr_total\n"
        "ISOTOPES\n    mode relative\n    ratio 53Cr/52Cr standard Unknown\n    ratio 53Cr/52Cr\n"
        "LAW L\n    isotope 53Cr/52Cr\n",
        {DiagnosticCode::ZR007});
    // The blank first title is passed over, and spaces around the second are trimmed.
    EXPECT_EQ(g.meta.title, "Second title");
    // Database files accumulate instead of the last one winning.
    ASSERT_EQ(g.provenance.databases.size(), 2u);
    EXPECT_EQ(g.provenance.databases[1].path, "b.zrdb");
    // An `export` line alone makes no backend, but it does declare the parameter it writes to,
    // with no value yet.
    EXPECT_TRUE(g.backends.empty());
    ASSERT_EQ(g.parameters.size(), 1u);
    EXPECT_EQ(g.parameters[0].name, "cr_total");
    EXPECT_EQ(g.parameters[0].value, std::nullopt);
    // Both statements about the same ratio are kept as separate isotopes.
    ASSERT_EQ(g.isotopes.size(), 2u);
    // In relative mode an undeclared standard is replaced by one with the ratio 1, and no problem
    // is raised for it.
    EXPECT_EQ(g.isotopes[0].standard, (Standard{"relative", 1.0, std::nullopt}));
    EXPECT_TRUE(g.isotopes[1].relative);
    EXPECT_EQ(graph_of("TITLE\n    \n").meta.title, std::nullopt);

    // An input file is what this source adds over the one above, and now a backend results.
    const ModelGraph backend =
        graph_of("PHREEQC Geo\n    input file a.pqi\n    mode series\n    database x.dat\n");
    ASSERT_EQ(backend.backends.size(), 1u);
    EXPECT_EQ(backend.backends[0].input_path, "a.pqi");
    EXPECT_EQ(backend.backends[0].mode, BackendMode::series);
    EXPECT_EQ(backend.backends[0].database, "x.dat");
}

TEST(LowerModel, LawWithUnknownTargetIsReported) {
    const Lowered l = lower_text("LAW L\n    beta = 2\n");
    // A law must assign to a target it knows how to turn into a factor; beta is not one.
    EXPECT_EQ(l.problems, std::vector<DiagnosticCode>{DiagnosticCode::ZR210});
    const ModelGraph g =
        graph_of(std::string(kChemistry) +
                 "LAW L\n    1000ln_alpha = 2\n"
                 "PROCESS P\n    type reduction\n    reactant A\n    product B\n    law L\n");
    // 1000ln_alpha = 2 means alpha = exp(2 / 1000), about 1.002. The expression is kept unfolded.
    EXPECT_EQ(g.processes[0].fractionations[0].factor,
              FractionationFactor(FactorLaw{
                  Expr::call(MathFunction::exp,
                             {Expr::binary(BinaryOp::divide, Expr::constant(2), Expr::constant(1000.0))})}));
}

}  // namespace
}  // namespace zrl::ir::lower

namespace zrl::ir::lower {
namespace {

// What would leave a number that is not finite in the model file, or would vanish from it
// silently, is reported instead.
TEST(LowerModel, WhatCannotBeLoweredIsReported) {
    // The source is an owned string because the second table below builds its texts by
    // concatenation.
    struct Case {
        std::string source;
        std::vector<DiagnosticCode> problems;
    };
    // 1e400 is beyond the range of a double from the start, while 1e308 m^3 overflows only when
    // multiplied by 1000 to give litres. The last case overflows while folding its constant.
    const Case cases[] = {
        {"PARAMETERS\n    k = foo(2)\n", {DiagnosticCode::ZR107}},
        {"PARAMETERS\n    k = nothing * 2\n", {DiagnosticCode::ZR107}},
        {"RESERVOIR Tank\n    volume 1 L\nPARAMETERS\n    k = Tank.Cr * 2\n", {DiagnosticCode::ZR109}},
        {"PARAMETERS\n    k = \"text\" + 1\n", {DiagnosticCode::ZR202}},
        {"PARAMETERS\n    k = 1e400\n", {DiagnosticCode::ZR201}},
        {"RESERVOIR Tank\n    volume 1e400 L\n", {DiagnosticCode::ZR201}},
        {"RESERVOIR Tank\n    volume 1e308 m^3\n", {DiagnosticCode::ZR201}},
        {"MODEL M\n    until time > 1e308 * 10\n", {DiagnosticCode::ZR201}},
    };
    for (const Case& c : cases) EXPECT_EQ(lower_text(c.source).problems, c.problems) << c.source;
    // A string_view cannot be joined to a literal with +, so the shared text is copied into a
    // string first.
    const std::string chemistry(kChemistry);
    // Here the failing statement would disappear from the graph, so its report is the only trace.
    // The mixing case expects two codes, as both its second source and its product name a species
    // where a reservoir is needed.
    const Case dropped[] = {
        {chemistry + "PROCESS P\n    type reduction\n    reactant A\n    product B\n    extent zz\n",
         {DiagnosticCode::ZR107}},
        {chemistry + "PROCESS P\n    type reduction\n    reactant A\n    product B\n"
                     "KINETICS P\n    rate first_order\n    constant zz\n",
         {DiagnosticCode::ZR107}},
        {chemistry + "PROCESS P\n    type mixing\n    source R1 0.5\n    source Cr+3 0.5\n    product Cr+3\n",
         {DiagnosticCode::ZR101, DiagnosticCode::ZR101}},
        {chemistry + "PROCESS P\n    type reduction\n    reactant A\n    product B\n"
                     "FRACTIONATION P\n    isotope 66Zn/64Zn\n    alpha 1.001\n",
         {DiagnosticCode::ZR101}},
        // Without a factor the engine looks one up in the databases.
        {chemistry + "PROCESS P\n    type reduction\n    reactant A\n    product B\n"
                     "FRACTIONATION P\n    isotope 53Cr/52Cr\n",
         {}},
        {chemistry + "OUTPUT\n    variable R1.Zn\n    variable 3\n",
         {DiagnosticCode::ZR109, DiagnosticCode::ZR202}},
        {chemistry + "RESERVOIR R9\n    volume 1 L\n    delta53Cr 1\n", {DiagnosticCode::ZR214}},
    };
    for (const Case& c : dropped) EXPECT_EQ(lower_text(c.source).problems, c.problems) << c.source;
    // Folding a constant that overflows keeps the expression instead.
    const ModelGraph g = graph_of("PARAMETERS\n    k = 1e308 * 10 mL\n");
    EXPECT_EQ(*g.parameters[0].value,
              Expr::binary(BinaryOp::multiply,
                           Expr::binary(BinaryOp::multiply, Expr::constant(1e308), Expr::constant(10)),
                           Expr::constant(0.001)));
}

}  // namespace
}  // namespace zrl::ir::lower

namespace zrl::ir::lower {
namespace {

// Isotope 0 is carbon and isotope 1 is vanadium. graph_of also shows that both deltas found a
// pool, since an unplaced one would be reported.
TEST(LowerModel, CompositionsReachEverySpeciesOfTheirElement) {
    const ModelGraph g = graph_of(
        "ISOTOPES\n    ratio 13C/12C standard V\n    ratio 51V/50V standard V\n"
        "STANDARD\n    standard V 0.01 ratio 13C/12C\n"
        "RESERVOIR Sea\n    HCO3- 1 mmol/kgw\n    CaCO3(s) 1 mmol/kgw\n    Cr(VI) 1 umol/kgw\n    V+5 1 "
        "umol/kgw\n"
        "    delta13C 0\n    delta51V 0\n");
    const auto& pools = g.reservoirs[0].pools;
    ASSERT_EQ(pools.size(), 4u);
    // A delta of 0 gives exactly the standard's ratio, 0.01.
    EXPECT_EQ(pools[0].compositions, (std::vector<Composition>{{0, 0.01}}));  // HCO3-: its carbon
    EXPECT_EQ(pools[1].compositions, (std::vector<Composition>{{0, 0.01}}));  // CaCO3
    EXPECT_TRUE(pools[2].compositions.empty());                               // (VI) is no vanadium
    EXPECT_EQ(pools[3].compositions, (std::vector<Composition>{{1, 0.01}}));
}

}  // namespace
}  // namespace zrl::ir::lower
