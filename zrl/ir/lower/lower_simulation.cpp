// Rules of the last pass: the simulation, identifications, outputs and exports.
#include <cmath>

#include "zrl/ir/lower/lowering_context.h"
#include "zrl/ir/variant_names.h"
#include "zrl/sema/isotope.h"
#include "zrl/sema/resolve.h"
#include "zrl/sema/units.h"

namespace zrl::ir::lower {
namespace {

using syntax::Block;
using syntax::Statement;
using syntax::SyntaxValueKind;

// Looks a species up without adding it, so naming an unknown one in a condition or output fails
// instead of creating it.
std::optional<Index> species_of(const LoweringContext& cx, std::string_view formula) {
    if (auto it = cx.species_table.find(formula); it != cx.species_table.end()) return it->second;
    return std::nullopt;
}

// Turns what lower_subject resolved into the form an output stores, carrying the indices over
// unchanged.
Variable variable_of(const Subject& subject) {
    return std::visit(
        [](const auto& s) -> Variable {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, SubjectTime>) return VariableTime{};
            if constexpr (std::is_same_v<T, SubjectAmount>) return VariableAmount{s.reservoir, s.species};
            if constexpr (std::is_same_v<T, SubjectComposition>)
                return VariableComposition{s.reservoir, s.isotope};
            if constexpr (std::is_same_v<T, SubjectPoolComposition>) {
                return VariablePoolComposition{s.reservoir, s.species, s.isotope};
            }
            if constexpr (std::is_same_v<T, SubjectFractionRemaining>) {
                return VariableFractionRemaining{s.reservoir, s.species};
            }
            if constexpr (std::is_same_v<T, SubjectFractionReacted>) {
                return VariableFractionReacted{s.reservoir, s.species};
            }
            // A Subject type without a branch above would end here and be recorded as time, so a
            // new alternative needs its own branch.
            return VariableTime{};
        },
        subject);
}

std::vector<std::string_view> path_texts(const LoweringContext& cx, syntax::Run<syntax::PathPart> parts) {
    std::vector<std::string_view> out;
    for (const syntax::PathPart& p : cx.tree->get(parts)) out.push_back(cx.text(p.text));
    return out;
}

// Rebuilds the dotted name for messages and output labels: "R1" and "Cr+3" become "R1.Cr+3".
std::string joined(std::span<const std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) {
        if (!out.empty()) out += '.';
        out += p;
    }
    return out;
}

// The stopping condition of one `until` statement; problems of a condition that cannot be
// formed are reported.
std::optional<StopCondition> lower_until(LoweringContext& cx, const Statement& s) {
    // A statement with no parsed condition is passed over without a message.
    const auto* condition = cx.tree->condition(s);
    if (condition == nullptr) return std::nullopt;
    const syntax::SyntaxExpr& lhs = cx.expr(condition->lhs);
    // The left side must be a dotted path that lower_subject resolves, or the bare word `time`.
    // Both failing branches return, so the subject is set when the code below them runs.
    std::optional<Subject> subject;
    if (const auto* q = lhs.as<syntax::QualifiedExpr>()) {
        const auto parts = path_texts(cx, q->path);
        subject = lower_subject(cx, parts);
        if (!subject) {
            report_problem(cx, diagnostics::DiagnosticCode::ZR109, lhs.span,
                           "`" + joined(parts) + "` names nothing a stopping condition can test",
                           "a condition tests time or Reservoir.species, Reservoir.deltaNNX, "
                           "Reservoir.species.deltaNNX, "
                           "Reservoir.species.remaining or Reservoir.species.reacted");
            return std::nullopt;
        }
    } else if (const auto* ident = lhs.as<syntax::IdentExpr>();
               ident != nullptr && cx.text(ident->name) == "time") {
        subject = SubjectTime{};
    } else {
        report_problem(cx, diagnostics::DiagnosticCode::ZR109, lhs.span,
                       "`" + std::string(syntax::span_text(cx.source, lhs.span)) +
                           "` is nothing a stopping condition can test",
                       "a condition tests time or a qualified name such as Reservoir.species.remaining");
        return std::nullopt;
    }
    const syntax::SyntaxExpr& rhs_syntax = cx.expr(condition->rhs);
    // The right side is lowered with no owner and must fold to a number: `2 * 3` gives 6, but `2 *
    // k` is refused even if k is a plain 3, because parameters are not folded.
    const Expr rhs = lower_expr(cx, rhs_syntax, std::nullopt);
    // A negated or computed constant counts as the number it gives.
    std::optional<double> value = constant_value(rhs);
    if (!value) {
        report_problem(cx, diagnostics::DiagnosticCode::ZR202, rhs_syntax.span,
                       "the value a stopping condition compares with must be known before the run starts",
                       "write a number");
        return std::nullopt;
    }
    // The unit is applied after folding, so `2 * 3 d` is 6 * 86400 = 518400 seconds. No UNITS
    // default is consulted: `time > 10` compares with 10 in the base unit.
    if (condition->unit) {
        if (auto unit = sema::lookup_unit(cx.text(cx.tree->unit(condition->unit)->text)))
            *value = sema::to_base(*unit->unit, *value);
    }
    // One check after conversion covers both a constant that overflowed while folding, such as
    // `1e308 * 10`, and one that the unit pushed out of range.
    if (!std::isfinite(*value)) {
        report_message(cx, sema::ValidationMessage::StopOverflow, rhs_syntax.span, {});
        return std::nullopt;
    }
    // Each listed operator overwrites this value in the switch.
    Comparison comparison = Comparison::less;
    switch (condition->op) {
        case syntax::SyntaxComparison::Less:
            comparison = Comparison::less;
            break;
        case syntax::SyntaxComparison::LessEqual:
            comparison = Comparison::less_equal;
            break;
        case syntax::SyntaxComparison::Greater:
            comparison = Comparison::greater;
            break;
        case syntax::SyntaxComparison::GreaterEqual:
            comparison = Comparison::greater_equal;
            break;
        case syntax::SyntaxComparison::Equal:
            comparison = Comparison::equal;
            break;
        case syntax::SyntaxComparison::NotEqual:
            comparison = Comparison::not_equal;
            break;
    }
    return StopCondition{std::move(*subject), comparison, *value};
}

// An unsigned count from a number: clamped to the 32-bit range, truncated, NaN as 0.
std::uint32_t count_of(double v) {
    // Converting a double outside the target range is undefined behaviour in C++, so the limits
    // are tested before the cast. NaN needs its own test because it fails both comparisons. Thus
    // -3 gives 0, 2.9 gives 2 and 1e12 gives 4294967295.
    if (std::isnan(v) || v < 0) return 0;
    if (v > 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// Resolves a dotted name to something measurable: Reservoir.species, Reservoir.delta, or a
// three-part name for one pool. It reports nothing itself; lower_until and lower_output word their
// own messages when it returns nothing. The reservoir and species tables must be filled before it
// is called.
std::optional<Subject> lower_subject(const LoweringContext& cx, std::span<const std::string_view> parts) {
    if (parts.empty() || cx.reservoir_table.empty()) return std::nullopt;
    auto reservoir = lookup_index(cx, parts[0]);
    if (!reservoir) return std::nullopt;
    if (parts.size() == 2) {
        // A delta prefix decides the meaning: if the isotope is then not found, the name is not
        // tried again as a species.
        if (sema::strip_delta_prefix(parts[1])) {
            auto isotope = isotope_of_delta(cx, parts[1]);
            if (!isotope) return std::nullopt;
            return SubjectComposition{*reservoir, *isotope};
        }
        auto species = species_of(cx, parts[1]);
        if (!species) return std::nullopt;
        return SubjectAmount{*reservoir, *species};
    }
    if (parts.size() == 3) {
        auto species = species_of(cx, parts[1]);
        if (!species) return std::nullopt;
        // The fixed words are tested before the delta form. A third part that is neither leaves
        // the chain and ends at the final return.
        if (parts[2] == "reacted") return SubjectFractionReacted{*reservoir, *species};
        if (parts[2] == "remaining") return SubjectFractionRemaining{*reservoir, *species};
        if (sema::strip_delta_prefix(parts[2])) {
            auto isotope = isotope_of_delta(cx, parts[2]);
            if (!isotope) return std::nullopt;
            return SubjectPoolComposition{*reservoir, *species, *isotope};
        }
    }
    return std::nullopt;
}

// Builds the simulation from its block and stores it only if it can end. It reads the reservoirs
// and processes already in the graph, so it must run after they have been lowered. The name is
// optional here, unlike that of a reservoir.
void lower_simulation(LoweringContext& cx, const Block& block) {
    Simulation simulation;
    if (auto name = cx.block_name(block)) simulation.name = std::string(*name);
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "step")) {
            simulation.step_seconds = to_base_units(cx, s, "time");
        } else if (key_is(cx, s, "until")) {
            simulation.stop = lower_until(cx, s);
        } else if (key_is(cx, s, "progress")) {
            auto word = first_argument_text(cx, s);
            // Only `extent` has an effect, so a later `progress time` does not take back an
            // earlier `progress extent`.
            if (word && *word == "extent") simulation.progress = Progress::extent;
        } else if (key_is(cx, s, "reservoirs")) {
            auto names = list_item_texts(cx, s);
            // Unknown names are left out, while order and repeats are kept: `[R2, R1, R2]` gives
            // 1, 0, 1 when R1 is 0 and R2 is 1.
            simulation.reservoirs = names ? reservoir_indices(cx, *names) : std::vector<Index>{};
        } else if (key_is(cx, s, "processes")) {
            auto names = list_item_texts(cx, s);
            simulation.processes = names ? process_ids(cx, *names) : std::vector<Index>{};
        }
    }
    // An empty list stands for all reservoirs. That holds for a missing statement and equally for
    // `[Rx]`, where no name resolved.
    if (simulation.reservoirs.empty()) {
        for (const Reservoir& r : cx.graph.reservoirs) simulation.reservoirs.push_back(r.id);
    }
    // The same rule holds for the processes.
    if (simulation.processes.empty()) {
        for (const Process& p : cx.graph.processes) simulation.processes.push_back(p.id);
    }
    // A block with just a step size has neither a stopping condition nor extent progress and
    // leaves no simulation. A later block that passes this test replaces the earlier one.
    if (simulation.stop || simulation.progress == Progress::extent)
        cx.graph.simulation = std::move(simulation);
}

// Collects the settings of one search between two samples and adds it only when source, product
// and mode are all known. The samples must already be in sample_table.
void lower_identification(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    Identification id;
    id.name = std::string(*name);
    std::optional<Index> source;
    std::optional<Index> product;
    std::optional<IdentificationMode> mode;
    // The block name serves as the place to report until a product statement supplies a closer
    // one.
    diagnostics::Span product_span = block.name_span();
    auto sample_of = [&](const Statement& s) -> std::optional<Index> {
        auto text = first_argument_text(cx, s);
        if (!text) return std::nullopt;
        // An unknown sample gives nothing, which also overwrites a source or product found by an
        // earlier statement.
        if (auto it = cx.sample_table.find(*text); it != cx.sample_table.end()) return it->second;
        return std::nullopt;
    };
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "source")) {
            source = sample_of(s);
        } else if (key_is(cx, s, "product")) {
            product = sample_of(s);
            product_span = s.span();
        } else if (key_is(cx, s, "mode")) {
            mode = word_to<IdentificationMode>(identification_mode_names, first_argument_text(cx, s));
        } else if (key_is(cx, s, "candidates")) {
            if (auto texts = list_item_texts(cx, s)) {
                // Written without brackets, the word all stands for every candidate.
                if (s.as<syntax::ValuesBody>() && texts->size() == 1 && texts->front() == "all")
                    texts->clear();
                // An empty list means no restriction. The texts are stored as written; no check
                // against known candidates is made here.
                id.candidates = std::move(*texts);
            }
        } else if (key_is(cx, s, "context")) {
            id.context = first_argument_text(cx, s);
        } else if (key_is(cx, s, "regime")) {
            id.regime = first_argument_text(cx, s);
        } else if (key_is(cx, s, "product_is")) {
            auto word = first_argument_text(cx, s);
            // Like progress above, this only switches one way: a later `product_is product` leaves
            // residue in force.
            if (word && *word == "residue") id.product_is = ProductIs::residue;
        } else if (key_is(cx, s, "max_chain")) {
            auto n = first_number(cx, s);
            // A statement without a number clears the limit rather than setting it to 0.
            id.max_chain = n ? std::optional(count_of(*n)) : std::nullopt;
        } else if (key_is(cx, s, "top")) {
            auto n = first_number(cx, s);
            id.top = n ? std::optional(count_of(*n)) : std::nullopt;
        } else if (key_is(cx, s, "tolerance")) {
            id.tolerance_permil = first_number(cx, s);
        } else if (key_is(cx, s, "coverage")) {
            id.coverage = first_number(cx, s);
        } else if (key_is(cx, s, "extent")) {
            id.extent = first_number(cx, s);
        }
    }
    // An incomplete block is dropped without a message.
    if (!source || !product || !mode) return;
    // Comparing a sample with itself has no process to find. The indices were looked up in
    // sample_table, so indexing graph.samples with them is valid.
    if (*source == *product) {
        report_message(cx, sema::ValidationMessage::SameSample, product_span,
                       {cx.graph.samples[*source].name, id.name});
        return;
    }
    id.source = *source;
    id.product = *product;
    id.mode = *mode;
    cx.graph.identifications.push_back(std::move(id));
}

// Appends the recorded variables in source order. A variable that cannot be resolved is reported
// and skipped, so the remaining statements still take effect.
void lower_output(LoweringContext& cx, const Block& block) {
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "every")) {
            // The interval belongs to the graph, not to one block: with `every 1 d` in one OUTPUT
            // and `every 2 min` in a later one, 120 seconds remains.
            cx.graph.sampling_seconds = to_base_units(cx, s, "time");
            continue;
        }
        if (!key_is(cx, s, "variable")) continue;
        const auto* body = values_body(s);
        if (body == nullptr || body->values.empty()) continue;
        // Further values on the same statement are ignored; the test above guarantees that there
        // is a first one.
        const syntax::Value& first = cx.values(body->values).front();
        if (first.kind == SyntaxValueKind::Qualified) {
            const auto parts = path_texts(cx, first.parts);
            if (auto subject = lower_subject(cx, parts)) {
                // The label keeps the path as written, while the variable holds only indices.
                cx.graph.outputs.push_back(Output{variable_of(*subject), joined(parts)});
            } else {
                report_message(cx, sema::ValidationMessage::OutputNoSubject, first.span, {joined(parts)});
            }
        } else if (first.kind == SyntaxValueKind::Ident) {
            const std::string_view name = cx.text(first.text());
            // `time` is tested ahead of the parameters, so a parameter of that name could not be
            // recorded through this branch.
            if (name == "time") {
                // Without an owner only model-wide parameters are found; one that belongs to a
                // reservoir is reported as missing below.
                cx.graph.outputs.push_back(Output{VariableTime{}, "time"});
            } else if (auto p = find_parameter(cx, name, std::nullopt)) {
                cx.graph.outputs.push_back(Output{VariableParameter{*p}, std::string(name)});
            } else if (sema::is_builtin_name(name)) {
                // Built-in names get a message of their own, since calling them undeclared would
                // mislead.
                report_message(cx, sema::ValidationMessage::NotAParameter, first.span,
                               {name, sema::kBuiltinName, "parameter"});
            } else {
                report_problem(cx, diagnostics::DiagnosticCode::ZR101, first.span,
                               "no model-wide parameter named `" + std::string(name) + "`",
                               "an output records time, a parameter of PARAMETERS or a qualified name");
            }
        } else {
            report_message(cx, sema::ValidationMessage::OutputNotVariable, first.span,
                           {syntax::description(first.kind)});
        }
    }
}

// Needs both a path and a known format, in either order; otherwise the block adds nothing and
// reports nothing. Repeated statements replace the earlier value.
void lower_export(LoweringContext& cx, const Block& block) {
    std::optional<std::string> path;
    std::optional<ExportFormat> format;
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "file")) {
            path = first_argument_text(cx, s);
        } else if (key_is(cx, s, "format")) {
            format = word_to<ExportFormat>(export_format_names, first_argument_text(cx, s));
        }
    }
    if (path && format) cx.graph.exports.push_back(Export{*format, std::move(*path)});
}

}  // namespace zrl::ir::lower
