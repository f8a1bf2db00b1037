// The analysis result's structure, the name tables, and checks that golden cases cannot
// reach through the parser.
#include "zrl/sema/analysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "zrl/diagnostics/catalogue.h"
#include "zrl/sema/name_tables.h"
#include "zrl/sema/validation.h"
#include "zrl/syntax/parser.h"

namespace zrl::sema {
namespace {

using diagnostics::DiagnosticCode;
using Found = std::vector<std::pair<DiagnosticCode, std::string>>;

// Keeps the parse output beside the analysis, because the analysis views the tree's texts and
// cannot be read without it.
struct Analysed {
    syntax::ParseOutput parsed;
    Analysis analysis;
};

// The text must outlive the result, since the tree views it. No source is handed to analyse, so
// the scan for numbers too large to represent does not run in tests that use this helper.
Analysed analyse_text(std::string_view text, Profile profile = Profile::Core) {
    Analysed out{syntax::parse_source(text, 0), {}};
    EXPECT_TRUE(out.parsed.diagnostics.empty()) << text;
    out.analysis = analyse(out.parsed.tree, profile);
    return out;
}

// Reduces each diagnostic to its code and label and keeps the list order, so comparing two results
// also checks the order of reports. A missing label becomes an empty string.
Found found(const diagnostics::DiagnosticList& list) {
    Found f;
    for (const auto& d : list) f.emplace_back(d.code, d.label.value_or(""));
    return f;
}

// The tables view the name: pass one that outlives them.
Declaration parameter(std::string_view name, uint32_t start) {
    // The span is one character long; tests tell two declarations of the same name apart by its
    // start.
    return Declaration{name, {start, start + 1}, DeclarationKind::ParameterName};
}

// Declaring returns nothing for a new name and the earlier span for a repeated one. Here b is
// declared at 1 and again at 9: the second call returns the span at 1 and adds no entry. The last
// check shows that look-up is case-sensitive.
TEST(NameTables, KeepDeclarationOrderAndTheFirstDeclaration) {
    NameTables t;
    EXPECT_FALSE(declare_global(t, parameter("b", 1)));
    EXPECT_FALSE(declare_global(t, parameter("a", 2)));
    const auto again = declare_global(t, parameter("b", 9));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->start, 1u);
    ASSERT_EQ(t.globals.size(), 2u);
    EXPECT_EQ(t.globals.entries()[0].name(), "b");
    EXPECT_EQ(t.globals.entries()[1].name(), "a");
    EXPECT_EQ(lookup_global(t, "B"), nullptr);
}

TEST(NameTables, ScopesAreCreatedByTheirFirstDeclarationAndFallBackToGlobals) {
    NameTables t;
    declare_global(t, parameter("k", 1));
    // lookup_scoped does not fall back to the globals, even though a global k exists at this
    // point; lookup_name, used below, does.
    EXPECT_EQ(lookup_scoped(t, "Reduction", "k"), nullptr);
    EXPECT_FALSE(declare_name(t, "Reduction", parameter("k", 5)));
    EXPECT_TRUE(declare_name(t, "Reduction", parameter("k", 7)));
    EXPECT_EQ(lookup_name(t, "Reduction", "k")->span.start, 5u);
    EXPECT_EQ(lookup_name(t, "Other", "k")->span.start, 1u);
    EXPECT_EQ(lookup_name(t, std::nullopt, "k")->span.start, 1u);
    // Looking a name up in Reduction before it was declared there, or in Other, must not create a
    // scope.
    EXPECT_EQ(t.scopes.entries().size(), 1u);
}

TEST(Analysis, LinksEveryBlockAndPutsResolverDiagnosticsFirst) {
    const auto a = analyse_text("RESERVOIR Tank\n    size 3\nxyz\nMETA\n    language 0.5\n");
    const auto& links = a.analysis.resolution.block_links;
    // The unknown block xyz still takes a slot, with a null spec, so that links and blocks stay
    // aligned by position.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].spec(), find_block_spec("RESERVOIR"));
    EXPECT_EQ(links[1].spec(), nullptr);
    EXPECT_EQ(links[2].spec(), find_block_spec("META"));
    // The unknown block comes later in the source but first in the list.
    const Found expected = {{DiagnosticCode::ZR003, "unknown block"},
                            {DiagnosticCode::ZR210, "`size` is not a property of `RESERVOIR`"}};
    EXPECT_EQ(found(a.analysis.diagnostics), expected);
    // The resolver's own list holds just the first entry: the validation finding was added to the
    // analysis's copy.
    EXPECT_EQ(found(a.analysis.resolution.diagnostics), Found(expected.begin(), expected.begin() + 1));
}

// FRACTIONATION Reduction may use the k declared in PROCESS Reduction because both blocks carry
// the same name. The global g may not, which gives the single ZR107.
TEST(Analysis, LocalParametersAreSeenFromBlocksOfTheSameNameOnly) {
    const auto a = analyse_text(
        "ISOTOPES\n    ratio 53Cr/52Cr\n"
        "PROCESS Reduction\n    type reduction\n    reactant Cr(VI)\n    product Cr(III)\n    parameter k = "
        "1\n"
        "FRACTIONATION Reduction\n    isotope 53Cr/52Cr\n    law\n        alpha = k * 1\n"
        "PARAMETERS\n    g = k\n");
    const Found expected = {{DiagnosticCode::ZR107, "`k` is not declared"}};
    EXPECT_EQ(found(a.analysis.diagnostics), expected);
    EXPECT_EQ(lookup_scoped(a.analysis.resolution.tables, "Reduction", "k")->name(), "k");
}

// Every block of a name sees the local parameters that any block of that name declares,
// also when the name declares no entity (a named CONDITIONS, a name only a parameter has) or
// when two blocks declare it.
TEST(Analysis, BlocksOfOneNameShareItsLocalParameters) {
    // In the first case c is declared in CONDITIONS Tank, yet both RESERVOIR Tank and KINETICS
    // Tank can use it, although KINETICS also fails to find a Process. Only the extent of Step, a
    // different name, reports c. The second case repeats the idea with two RESERVOIR blocks, where
    // b uses an a declared in the earlier one. In the third, y is shared through x, a name that
    // only a parameter declares.
    const struct {
        std::string_view text;
        Found expected;
    } cases[] = {
        {"CONDITIONS Tank\n    parameter c = 2\nRESERVOIR Tank\n    volume 1 L\n    parameter d = c * 2\n"
         "PROCESS Step\n    type reduction\n    reactant Cr(VI)\n    product Cr(III)\n    extent c\n"
         "KINETICS Tank\n    rate first_order\n    constant c\n",
         {{DiagnosticCode::ZR001, "`CONDITIONS` takes no identifier"},
          {DiagnosticCode::ZR101, "`Tank` is a Reservoir, not a Process"},
          {DiagnosticCode::ZR107, "`c` is not declared"}}},
        {"RESERVOIR Tank\n    volume 1 L\n    parameter a = 1\nRESERVOIR Tank\n    volume 1 L\n"
         "    parameter b = a * 2\n    parameter a = 3\n"
         "PROCESS Step\n    type reduction\n    reactant Cr(VI)\n    product Cr(III)\n    parameter e = 1\n"
         "    extent e\nKINETICS Step\n    rate first_order\n    constant e\n"
         "KINETICS Tank\n    rate first_order\n    constant b\nKINETICS Nope\n    rate first_order\n    "
         "constant a\n",
         {{DiagnosticCode::ZR102, "`Tank` is already declared"},
          {DiagnosticCode::ZR101, "`Tank` is a Reservoir, not a Process"},
          {DiagnosticCode::ZR101, "no Process named `Nope`"},
          {DiagnosticCode::ZR102, "`a` is already declared in this block"},
          {DiagnosticCode::ZR107, "`a` is not declared"}}},
        {"PARAMETERS\n    x = 1\nCONDITIONS x\n    parameter y = x\nKINETICS x\n    rate first_order\n"
         "    constant y\nPROCESS P\n    type reduction\n    reactant Cr(VI)\n    product Cr(III)\n    "
         "extent y\n",
         {{DiagnosticCode::ZR001, "`CONDITIONS` takes no identifier"},
          {DiagnosticCode::ZR010, "entity names are capitalised, keywords are not"},
          {DiagnosticCode::ZR101, "no Process named `x`"},
          {DiagnosticCode::ZR107, "`y` is not declared"}}},
    };
    for (const auto& c : cases) {
        const auto a = analyse_text(c.text);
        EXPECT_EQ(found(a.analysis.diagnostics), c.expected) << c.text;
    }
}

// A block naming an entity finds it whether the entity is declared above or below it, and
// a name that only a parameter declares is no entity.
TEST(Analysis, BlockReferencesAboveAndBelowTheirEntity) {
    // Step is used above its declaration without an error. Tank is reported once from above and
    // once from below its RESERVOIR, both times as the wrong kind and not as missing. Nope is only
    // a parameter, so it counts as no Process at all.
    const auto a = analyse_text(
        "ISOTOPES\n    ratio 53Cr/52Cr\nFRACTIONATION Step\n    isotope 53Cr/52Cr\n    epsilon 1\n"
        "FRACTIONATION Tank\n    isotope 53Cr/52Cr\n    epsilon 1\nKINETICS Nope\n    rate first_order\n"
        "    constant 1 1/s\nPROCESS Step\n    type reduction\n    reactant Cr(VI)\n    product Cr(III)\n"
        "RESERVOIR Tank\n    volume 1 L\nKINETICS Tank\n    rate first_order\n    constant 1 1/s\n"
        "KINETICS Step\n    rate first_order\n    constant 1 1/s\nPARAMETERS\n    Nope = 1\n");
    const Found expected = {{DiagnosticCode::ZR101, "`Tank` is a Reservoir, not a Process"},
                            {DiagnosticCode::ZR101, "no Process named `Nope`"},
                            {DiagnosticCode::ZR101, "`Tank` is a Reservoir, not a Process"}};
    EXPECT_EQ(found(a.analysis.diagnostics), expected);
}

// A duplicate declaration does not stop validation: the negative mass is still reported, after the
// resolver's error even though it comes earlier in the source.
TEST(Analysis, ValidationRunsAfterResolutionErrors) {
    const auto a = analyse_text("RESERVOIR Tank\n    mass -3 kg\nRESERVOIR Tank\n    mass 1 kg\n");
    const Found expected = {{DiagnosticCode::ZR102, "`Tank` is already declared"},
                            {DiagnosticCode::ZR201, "`mass` cannot be negative"}};
    EXPECT_EQ(found(a.analysis.diagnostics), expected);
    // ASSERT and not EXPECT, because the next line indexes the notes.
    ASSERT_EQ(a.analysis.diagnostics[0].notes.size(), 1u);
    EXPECT_EQ(a.analysis.diagnostics[0].notes[0].message, "first declared here");
}

// Calls the check directly, as these texts cannot reach it through the parser. The second case
// shows that the lighter isotope may come first; the check does not order the masses.
TEST(IsotopeChecks, RatioTextsThatTheLexerNeverMakesARatio) {
    const struct {
        std::string_view text;
        std::optional<DiagnosticCode> code;
        std::string_view label;
    } cases[] = {
        {"53Cr/52Cr", std::nullopt, ""},
        {"52Cr/53Cr", std::nullopt, ""},
        {"53Cr", DiagnosticCode::ZR103, "malformed isotope ratio"},
        {"53Cr/52Cr/1", DiagnosticCode::ZR103, "malformed isotope ratio"},
        {"53Cr/52Fe", DiagnosticCode::ZR104, "`Cr` and `Fe` are different elements"},
    };
    for (const auto& c : cases) {
        // A fresh context for each case, so that the count of one diagnostic below is not raised
        // by earlier cases.
        ValidationContext ctx;
        check_isotope_ratio(ctx, c.text, {0, 1});
        if (!c.code) {
            EXPECT_TRUE(ctx.diagnostics.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(ctx.diagnostics.size(), 1u) << c.text;
        EXPECT_EQ(ctx.diagnostics[0].code, *c.code) << c.text;
        EXPECT_EQ(ctx.diagnostics[0].label, c.label) << c.text;
    }
}

// The rejected texts cover an empty string, ordinary words, a lower-case start, a leading digit,
// an oxidation state in brackets, a charge sign and an underscore.
TEST(Resolution, NeutralFormulaShape) {
    for (std::string_view yes : {"CO2", "H2O", "NaCl", "CaCO3", "O2", "Fe", "CH4"}) {
        EXPECT_TRUE(is_neutral_formula(yes)) << yes;
    }
    for (std::string_view no : {"", "Groundwater", "co2", "2H", "Cr(VI)", "HCO3-", "Ocean", "C_1"}) {
        EXPECT_FALSE(is_neutral_formula(no)) << no;
    }
}

// Block 0 is written Solution and comes back as SOLUTION. RESERVOIR is a documented keyword and
// xyz is no keyword, so neither counts as reserved. The same tree gives notes under Extended but
// none under Core or Identification.
TEST(ReservedBlocks, OnlyReservedKeywordsInAnyCaseUnderTheirProfile) {
    const auto a =
        analyse_text("Solution Brine\nPLOT\nRESERVOIR Tank\n    volume 1 L\nxyz\n", Profile::Extended);
    const auto& tree = a.parsed.tree;
    const auto first = reserved_block(tree, tree.blocks[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->keyword, "SOLUTION");
    EXPECT_TRUE(first->reserved);
    EXPECT_FALSE(reserved_block(tree, tree.blocks[2]));
    EXPECT_FALSE(reserved_block(tree, tree.blocks[3]));
    const Found notes = found(unhonoured_block_notes(tree, Profile::Extended));
    const Found expected = {
        {DiagnosticCode::ZR011, "`SOLUTION` is a reserved name whose statements are not specified yet"},
        {DiagnosticCode::ZR011, "`PLOT` is a reserved name whose statements are not specified yet"}};
    EXPECT_EQ(notes, expected);
    EXPECT_TRUE(unhonoured_block_notes(tree, Profile::Core).empty());
    EXPECT_TRUE(unhonoured_block_notes(tree, Profile::Identification).empty());
}

// ---- analysis on several threads ---------------------------------------------------------

// Everything a diagnostic says, notes and help included, in list order.
std::vector<std::string> described(const diagnostics::DiagnosticList& list) {
    // Flattening to strings lets whole lists be compared with one EXPECT_EQ, spans, help and notes
    // included, and prints readable text on a mismatch.
    std::vector<std::string> out;
    for (const auto& d : list) {
        std::string s = std::string(diagnostics::code_text(d.code)) + " " + std::to_string(d.span.start) +
                        "-" + std::to_string(d.span.end) + " " + d.label.value_or("") + " | " +
                        d.help.value_or("");
        for (const auto& n : d.notes)
            s += " | note " + std::to_string(n.span.start) + " " + n.message.value_or("");
        out.push_back(std::move(s));
    }
    return out;
}

// Groups of blocks with faults of every pass in each, so that every run of blocks reports.
std::string faulty_model(size_t groups) {
    std::string s =
        "UNITS\n    concentration umol/kgw\nISOTOPES\n    ratio 53Cr/52Cr standard SRM979\nPARAMETERS\n";
    // Each q is undeclared, and each j refers to the k of the next group. With 40 groups the last
    // one, j39, asks for k40, which does not exist; the others are valid references to a later
    // line.
    for (size_t g = 0; g < groups; ++g) {
        const std::string i = std::to_string(g);
        s += "    k" + i + " = 0.001 * q" + i + "\n    j" + i + " = k" + std::to_string(g + 1) + " + 1\n";
    }
    for (size_t g = 0; g < groups; ++g) {
        const std::string i = std::to_string(g);
        // locl is a misspelt name, and the local parameter k of the group repeats the name of a
        // global one.
        s += "RESERVOIR Tank" + i + "\n    volume 1000 L\n    Cr(VI) 20 umol/kgw\n    delta53Cr 0.0\n" +
             "    parameter local = k" + i + " * 2 + locl\n    parameter k" + i + " = 1\n";
        // Tnak is a misspelt Tank, so the process flows into a reservoir that nothing declares.
        s += "PROCESS Step" + i + "\n    type reduction\n    from Tank" + i + "\n    into Tnak" + i +
             "\n    reactant Cr(VI)\n    product Cr(III)\n    extent 0.5 m\n    regime kinetic\n    colour "
             "red\n";
        s += "KINETICS Step" + i + "\n    rate first_order\n    constant k" + i + " + sqrtt(2)\n";
        s += "FRACTIONATION Nothing" + i + "\n    isotope 53Cr/52Cr\n    epsilon -3.4\n";
        // Repeats every third reservoir, starting with Tank0: 14 duplicates for 40 groups.
        if (g % 3 == 0) s += "RESERVOIR Tank" + i + "\n    volume 1 L\n";
    }
    s += "OUTPUT\n    every 10 d\n    variable Tank0.Cr(VI)\n    variable Nowhere.delta53Cr\n";
    s += "MODEL Run\n    step 1 d\n    until time > 365 d\n";
    return s;
}

TEST(ParallelAnalysis, GivesTheOneThreadResultWhateverTheNumberOfWorkers) {
    // The empty text covers a tree without blocks, where there is no work to divide among threads.
    std::vector<std::pair<std::string, std::string>> models{{"faulty", faulty_model(40)}, {"empty", ""}};
    const std::filesystem::path root(PROJECT_SOURCE_ROOT);
    for (const auto& dir : {root / "examples", root / "tests/golden/check", root / "tests/golden/build"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.path().extension() != ".zrl") continue;
            // Binary mode keeps the bytes as stored, with no newline translation that would shift
            // the spans.
            std::ifstream in(entry.path(), std::ios::binary);
            models.emplace_back(entry.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    // Guards against a wrong root or moved folders, which would leave little but the two built-in
    // models and let the test pass without covering much.
    ASSERT_GT(models.size(), 20u);
    for (const auto& [name, text] : models) {
        const syntax::ParseOutput parsed = syntax::parse_source(text, 0);
        // analyse expects a tree whose parse had no error, so files meant to fail in the parser
        // are skipped.
        if (diagnostics::has_errors(parsed.diagnostics)) continue;
        for (Profile profile : {Profile::Core, Profile::Extended}) {
            // One worker gives the reference result. The source is passed here, so the scan for
            // oversized numbers is compared too.
            const auto one = described(analyse(parsed.tree, profile, text, 1).diagnostics);
            if (name == "faulty") {
                // More than ten findings per group on average; a drop would mean the model no
                // longer exercises the merging of reports.
                ASSERT_GT(one.size(), 400u);
            }
            // 1000 workers far exceed the 179 blocks of the faulty model: 4 in each of 40 groups,
            // 14 duplicates and 5 others.
            for (size_t workers : {2u, 3u, 8u, 1000u}) {
                EXPECT_EQ(described(analyse(parsed.tree, profile, text, workers).diagnostics), one)
                    << name << " with " << workers << " workers";
            }
        }
    }
}

}  // namespace
}  // namespace zrl::sema
