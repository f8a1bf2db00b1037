// The frame of the lowering: the pass table, the dispatch of each block to the rule of its
// keyword, the list of required blocks and the checks that need the whole pass.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "zrl/ir/lower/lower.h"
#include "zrl/ir/lower/lowering_context.h"

namespace zrl::ir::lower {
namespace {

using sv = std::string_view;
using syntax::Block;

// Each pass walks all blocks of the document before the next begins, so a rule can look up what
// earlier passes stored whatever the source order. A PROCESS written above the RESERVOIR it names
// still finds it, because reservoirs are lowered in kPass7 and processes in kPass8.
constexpr sv kPass1[] = {"UNITS"};
constexpr sv kPass2[] = {"TITLE", "META", "DATABASE", "CONDITIONS"};
constexpr sv kPass3[] = {"STANDARD"};
constexpr sv kPass4[] = {"PHREEQC"};
constexpr sv kPass5[] = {"PARAMETERS", "SPECIES", "ISOTOPES"};
constexpr sv kPass6[] = {"LAW"};
constexpr sv kPass7[] = {"RESERVOIR", "SAMPLE"};
// The full form and the three shorthands share one pass, so processes take their ids in source
// order whichever form they use. Splitting them would renumber the processes.
constexpr sv kPass8[] = {"PROCESS", "RAYLEIGH", "ADSORPTION", "EXCHANGE"};
// Both look up a process by name and change it in place, so they must follow kPass8.
constexpr sv kPass9[] = {"FRACTIONATION", "KINETICS"};
constexpr sv kPass10[] = {"MODEL", "IDENTIFY", "OUTPUT", "EXPORT"};

// The order of this array is the order of execution. A keyword with a rule in kRules but absent
// from each pass would not be lowered.
constexpr std::array<std::span<const sv>, 10> kPasses = {kPass1, kPass2, kPass3, kPass4, kPass5,
                                                         kPass6, kPass7, kPass8, kPass9, kPass10};

using RuleFn = void (*)(LoweringContext&, const Block&, const sema::BlockSpec&);

// The rules take different arguments, so each table entry wraps its rule in a lambda without
// captures. Such a lambda converts to a plain function pointer, which lets the table be constexpr.
struct Rule {
    sv keyword;
    RuleFn lower;
};

// One rule per specified keyword.
constexpr Rule kRules[] = {
    {"UNITS", [](LoweringContext& cx, const Block& b, const sema::BlockSpec& s) { lower_units(cx, b, s); }},
    {"TITLE", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_title(cx, b); }},
    {"META", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_meta(cx, b); }},
    {"DATABASE", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_database(cx, b); }},
    {"CONDITIONS",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_conditions(cx, b); }},
    {"STANDARD", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_standard(cx, b); }},
    {"PHREEQC", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_phreeqc(cx, b); }},
    {"PARAMETERS",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_parameters(cx, b); }},
    {"SPECIES", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_species(cx, b); }},
    {"ISOTOPES", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_isotopes(cx, b); }},
    {"LAW", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_law_block(cx, b); }},
    {"RESERVOIR",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_reservoir(cx, b); }},
    {"SAMPLE", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_sample(cx, b); }},
    {"PROCESS", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_process(cx, b); }},
    {"RAYLEIGH", [](LoweringContext& cx, const Block& b,
                    const sema::BlockSpec&) { lower_shorthand_process(cx, b, "RAYLEIGH"); }},
    {"ADSORPTION", [](LoweringContext& cx, const Block& b,
                      const sema::BlockSpec&) { lower_shorthand_process(cx, b, "ADSORPTION"); }},
    {"EXCHANGE", [](LoweringContext& cx, const Block& b,
                    const sema::BlockSpec&) { lower_shorthand_process(cx, b, "EXCHANGE"); }},
    {"FRACTIONATION",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_fractionation(cx, b); }},
    {"KINETICS", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_kinetics(cx, b); }},
    {"MODEL", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_simulation(cx, b); }},
    {"IDENTIFY",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_identification(cx, b); }},
    {"OUTPUT", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_output(cx, b); }},
    {"EXPORT", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_export(cx, b); }},
};

// Matches the keyword exactly and gives null when no rule has it; lower_blocks then passes over
// the block.
RuleFn rule_of(sv keyword) {
    for (const Rule& rule : kRules) {
        if (rule.keyword == keyword) return rule.lower;
    }
    return nullptr;
}

// Runs one pass: blocks are visited in source order and picked by the keyword of their spec, not
// by their text. specs[i] must describe blocks[i]; lower_model checks the length before the first
// call.
void lower_blocks(LoweringContext& cx, BlockSpecs specs, std::span<const sv> keywords) {
    const auto& blocks = cx.tree->blocks;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const sema::BlockSpec* spec = specs[i];
        if (spec == nullptr) continue;
        if (std::find(keywords.begin(), keywords.end(), spec->keyword) == keywords.end()) continue;
        if (RuleFn rule = rule_of(spec->keyword)) rule(cx, blocks[i], *spec);
    }
}

}  // namespace

// The span views static storage, so callers may keep it for the life of the program.
std::span<const std::span<const std::string_view>> pass_table() {
    return kPasses;
}

// Keeps one entry per link, null ones included, because lower_model pairs specs with blocks by
// position. Leaving out a null would shift each later block onto the wrong spec.
std::vector<const sema::BlockSpec*> block_specs(const syntax::SyntaxTree& tree,
                                                const sema::Analysis& analysis) {
    (void)tree;
    std::vector<const sema::BlockSpec*> specs;
    specs.reserve(analysis.resolution.block_links.size());
    for (const sema::BlockLink& link : analysis.resolution.block_links) specs.push_back(link.spec());
    return specs;
}

LoweredModel lower_model(const syntax::SyntaxTree& tree, std::string_view source, BlockSpecs specs,
                         Provenance provenance, DatabaseStandard database_standard) {
    // Both loops below index specs by block number, so a short list would be read past its end. A
    // longer list is accepted and its tail ignored.
    if (specs.size() < tree.blocks.size()) {
        std::fputs("zrl: internal defect: fewer block links than blocks in the lowering\n", stderr);
        std::abort();
    }
    LoweringContext cx;
    cx.tree = &tree;
    cx.source = source;
    cx.database_standard = std::move(database_standard);
    cx.graph.provenance = std::move(provenance);
    // Set after the move, so this version replaces whatever the caller had put in the provenance.
    cx.graph.provenance.ir_version = ir_format_version;
    report_non_finite_numbers(cx);

    for (size_t pass = 0; pass < kPasses.size(); ++pass) {
        lower_blocks(cx, specs, kPasses[pass]);
    }

    auto& required = cx.graph.requires_;
    for (size_t i = 0; i < tree.blocks.size(); ++i) {
        const sema::BlockSpec* spec = specs[i];
        // Only blocks outside the core profile count, and of those not the ones that desugar or
        // hold a law body. The test looks at the spec alone, so a block whose rule stored nothing
        // still counts.
        if (spec == nullptr || spec->profile == sema::Profile::Core || spec->desugars_to || spec->law_body)
            continue;
        // Two blocks with the same keyword give one entry.
        if (std::find(required.begin(), required.end(), spec->keyword) == required.end()) {
            required.emplace_back(spec->keyword);
        }
    }
    // Sorting makes the list independent of the order of the blocks in the source.
    std::stable_sort(required.begin(), required.end());

    return LoweredModel{std::move(cx.graph), std::move(cx.problems)};
}

}  // namespace zrl::ir::lower
