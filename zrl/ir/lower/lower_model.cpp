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

constexpr sv kPass1[] = {"UNITS"};
constexpr sv kPass2[] = {"TITLE", "META", "DATABASE", "CONDITIONS"};
constexpr sv kPass3[] = {"STANDARD"};
constexpr sv kPass4[] = {"PHREEQC"};
constexpr sv kPass5[] = {"PARAMETERS", "SPECIES", "ISOTOPES"};
constexpr sv kPass6[] = {"LAW"};
constexpr sv kPass7[] = {"RESERVOIR", "SAMPLE"};
constexpr sv kPass8[] = {"PROCESS", "RAYLEIGH", "ADSORPTION", "EXCHANGE"};
constexpr sv kPass9[] = {"FRACTIONATION", "KINETICS"};
constexpr sv kPass10[] = {"MODEL", "IDENTIFY", "OUTPUT", "EXPORT"};

constexpr std::array<std::span<const sv>, 10> kPasses = {kPass1, kPass2, kPass3, kPass4, kPass5,
                                                         kPass6, kPass7, kPass8, kPass9, kPass10};
constexpr size_t kParameterPass = 4;

using RuleFn = void (*)(LoweringContext&, const Block&, const sema::BlockSpec&);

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
    {"CONDITIONS", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_conditions(cx, b); }},
    {"STANDARD", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_standard(cx, b); }},
    {"PHREEQC", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_phreeqc(cx, b); }},
    {"PARAMETERS", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_parameters(cx, b); }},
    {"SPECIES", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_species(cx, b); }},
    {"ISOTOPES", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_isotopes(cx, b); }},
    {"LAW", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_law_block(cx, b); }},
    {"RESERVOIR", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_reservoir(cx, b); }},
    {"SAMPLE", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_sample(cx, b); }},
    {"PROCESS", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_process(cx, b); }},
    {"RAYLEIGH",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_shorthand_process(cx, b, "RAYLEIGH"); }},
    {"ADSORPTION",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_shorthand_process(cx, b, "ADSORPTION"); }},
    {"EXCHANGE",
     [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_shorthand_process(cx, b, "EXCHANGE"); }},
    {"FRACTIONATION", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_fractionation(cx, b); }},
    {"KINETICS", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_kinetics(cx, b); }},
    {"MODEL", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_simulation(cx, b); }},
    {"IDENTIFY", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_identification(cx, b); }},
    {"OUTPUT", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_output(cx, b); }},
    {"EXPORT", [](LoweringContext& cx, const Block& b, const sema::BlockSpec&) { lower_export(cx, b); }},
};

RuleFn rule_of(sv keyword) {
    for (const Rule& rule : kRules) {
        if (rule.keyword == keyword) return rule.lower;
    }
    return nullptr;
}

void lower_blocks(LoweringContext& cx, BlockSpecs specs, std::span<const sv> keywords) {
    const auto& blocks = cx.tree->blocks;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const sema::BlockSpec* spec = specs[i];
        if (spec == nullptr) continue;
        if (std::find(keywords.begin(), keywords.end(), spec->keyword) == keywords.end()) continue;
        if (RuleFn rule = rule_of(spec->keyword)) rule(cx, blocks[i], *spec);
    }
}

// Every model-wide parameter of the PARAMETERS blocks, declared ahead so that a value may
// name a parameter written further down.
void declare_model_parameters(LoweringContext& cx, BlockSpecs specs) {
    Index next = static_cast<Index>(cx.graph.parameters.size());
    const auto& blocks = cx.tree->blocks;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (specs[i] == nullptr || specs[i]->keyword != "PARAMETERS") continue;
        declare_pending(cx, std::nullopt, cx.statements(blocks[i]), false, next);
    }
}

void collect_parameter_refs(const Expr& root, std::vector<Index>& out) {
    std::vector<const Expr*> stack{&root};
    while (!stack.empty()) {
        const Expr* e = stack.back();
        stack.pop_back();
        std::visit(
            [&](const auto& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, ExprParameter>) {
                    out.push_back(node.index);
                } else if constexpr (std::is_same_v<T, ExprUnary>) {
                    stack.push_back(node.operand.get());
                } else if constexpr (std::is_same_v<T, ExprBinary>) {
                    stack.push_back(node.lhs.get());
                    stack.push_back(node.rhs.get());
                } else if constexpr (std::is_same_v<T, ExprCall>) {
                    for (const Expr& arg : node.args) stack.push_back(&arg);
                }
            },
            e->node);
    }
}

// Whether the value of parameter `start` depends, through any chain of values, on `target`.
bool depends_on(const ModelGraph& graph, Index start, Index target) {
    std::vector<bool> seen(graph.parameters.size(), false);
    std::vector<Index> stack{start};
    std::vector<Index> refs;
    while (!stack.empty()) {
        const Index p = stack.back();
        stack.pop_back();
        if (p == target) return true;
        if (p >= graph.parameters.size() || seen[p]) continue;
        seen[p] = true;
        if (!graph.parameters[p].value) continue;
        refs.clear();
        collect_parameter_refs(*graph.parameters[p].value, refs);
        stack.insert(stack.end(), refs.begin(), refs.end());
    }
    return false;
}

}  // namespace

// A reference to a parameter declared further down is kept, unless it closes a loop of
// values: then the parameter would be defined through itself.
void report_parameter_cycles(LoweringContext& cx) {
    for (const ForwardReference& f : cx.forward_references) {
        if (!depends_on(cx.graph, f.to, f.from)) continue;
        std::string label = "`" + f.name + "` is defined further down in terms of this value";
        if (f.to == f.from) label = "`" + f.name + "` is defined in terms of itself";
        diagnostics::push_diagnostic(
            cx.problems, diagnostics::with_help(diagnostics::new_diagnostic(diagnostics::DiagnosticCode::ZR107,
                                                                            f.span, std::move(label)),
                                                "give one of these parameters a value that does not depend on the others"));
    }
    cx.forward_references.clear();
}

std::span<const std::span<const std::string_view>> pass_table() { return kPasses; }

std::vector<const sema::BlockSpec*> block_specs(const syntax::SyntaxTree& tree, const sema::Analysis& analysis) {
    (void)tree;
    std::vector<const sema::BlockSpec*> specs;
    specs.reserve(analysis.resolution.block_links.size());
    for (const sema::BlockLink& link : analysis.resolution.block_links) specs.push_back(link.spec);
    return specs;
}

LoweredModel lower_model(const syntax::SyntaxTree& tree, std::string_view source, BlockSpecs specs,
                         Provenance provenance) {
    if (specs.size() < tree.blocks.size()) {
        std::fputs("zrl: internal defect: fewer block links than blocks in the lowering\n", stderr);
        std::abort();
    }
    LoweringContext cx;
    cx.tree = &tree;
    cx.source = source;
    cx.graph.provenance = std::move(provenance);
    cx.graph.provenance.ir_version = ir_format_version;
    report_non_finite_numbers(cx);

    for (size_t pass = 0; pass < kPasses.size(); ++pass) {
        if (pass == kParameterPass) declare_model_parameters(cx, specs);
        lower_blocks(cx, specs, kPasses[pass]);
        if (pass == kParameterPass) {
            cx.pending_parameters.clear();
            report_parameter_cycles(cx);
        }
    }

    auto& required = cx.graph.requires_;
    for (size_t i = 0; i < tree.blocks.size(); ++i) {
        const sema::BlockSpec* spec = specs[i];
        if (spec == nullptr || spec->profile == sema::Profile::Core || spec->desugars_to || spec->law_body) continue;
        if (std::find(required.begin(), required.end(), spec->keyword) == required.end()) {
            required.emplace_back(spec->keyword);
        }
    }
    std::stable_sort(required.begin(), required.end());

    return LoweredModel{std::move(cx.graph), std::move(cx.problems)};
}

}  // namespace zrl::ir::lower
