// Rules of the process blocks, their shorthands, and the FRACTIONATION and KINETICS blocks
// that change a declared process.
#include "zrl/ir/lower/lowering_context.h"
#include "zrl/ir/variant_names.h"

namespace zrl::ir::lower {
namespace {

using syntax::Block;
using syntax::Statement;
using syntax::SyntaxValueKind;

// Holds the roles as text until the whole block is read, because only the type word decides what a
// name means: the product of a mixing is a reservoir, that of a transfer a species. An empty
// member means the role was not given or had no argument. Only lower_process fills the sources.
struct Roles {
    std::vector<MixingSource> sources;
    std::optional<std::string> reactant;
    std::optional<std::string> product;
    std::optional<std::string> sorbent;
    std::optional<std::string> phase_a;
    std::optional<std::string> phase_b;
    // Where the product was named, for a mixing product that names no reservoir.
    std::optional<diagnostics::Span> product_span;
};

// Only reports; the callers then return no value, so the quantity stays unset.
void report_no_parameter(const LoweringContext& cx, const syntax::Value& value) {
    report_problem(cx, diagnostics::DiagnosticCode::ZR107, value.span,
                   "`" + std::string(cx.text(value.text())) + "` names no parameter known here",
                   "declare it in PARAMETERS, or in the process with a parameter statement");
}

// Does nothing when no unit was written. The report does not stop the lowering: callers go on to
// look up the parameter.
void report_unit_after_parameter(const LoweringContext& cx, const syntax::ValuesBody& body,
                                 const syntax::Value& name) {
    if (!body.unit) return;
    const std::string_view unit = cx.text(cx.tree->unit(body.unit)->text);
    const std::string_view parameter = cx.text(name.text());
    report_message(cx, sema::ValidationMessage::UnitAfterParameter, cx.tree->unit(body.unit)->span, {unit},
                   {parameter, parameter, unit});
}

// Quotes the ratio as written. A shorthand process is still stored after this report, but without
// the fractionation; a FRACTIONATION block changes nothing.
void report_no_ratio(const LoweringContext& cx, const syntax::Value& value) {
    report_message(cx, sema::ValidationMessage::RatioNotDeclared, value.span, {cx.text(value.text())});
}

// Gives nothing both for a missing argument and for a name the lookup does not find, so callers
// cannot tell the two apart.
std::optional<Index> reservoir_reference(const LoweringContext& cx, const Statement& s) {
    auto text = first_argument_text(cx, s);
    if (!text) return std::nullopt;
    return lookup_index(cx, *text);
}

// Only the first value is read. A number is taken as written with no unit conversion, unlike
// read_value in lower_kinetics. An identifier is looked up with the process name as owner.
std::optional<Expr> extent_value(LoweringContext& cx, const Statement& s, std::string_view owner) {
    const auto* body = values_body(s);
    if (body == nullptr || body->values.empty()) return std::nullopt;
    const syntax::Value& first = cx.values(body->values).front();
    if (first.kind == SyntaxValueKind::Number) return Expr::constant(first.number());
    if (first.kind == SyntaxValueKind::Ident) {
        report_unit_after_parameter(cx, *body, first);
        if (auto p = find_parameter(cx, cx.text(first.text()), owner)) return Expr::parameter(*p);
        report_no_parameter(cx, first);
    }
    return std::nullopt;
}

// Stores the statement's text as the role it names; false when the key is no role.
bool read_role(const LoweringContext& cx, const Statement& s, Roles& roles) {
    // The pointer to member lets one loop serve all five roles; a new role needs a member in Roles
    // and a row here.
    struct Role {
        std::string_view key;
        std::optional<std::string> Roles::*member;
    };
    static constexpr Role kRoles[] = {{"reactant", &Roles::reactant},
                                      {"product", &Roles::product},
                                      {"sorbent", &Roles::sorbent},
                                      {"phase_a", &Roles::phase_a},
                                      {"phase_b", &Roles::phase_b}};
    for (const Role& r : kRoles) {
        if (key_is(cx, s, r.key)) {
            // A repeated role replaces the earlier text, even with nothing when the later
            // statement has no argument.
            roles.*r.member = first_argument_text(cx, s);
            // The product of a mixing is resolved only after the whole block is read, so its place
            // is kept here for that report.
            if (r.member == &Roles::product) roles.product_span = s.span();
            // True even when the argument is missing: the key has been recognised, and the caller
            // must not try it against its remaining branches.
            return true;
        }
    }
    return false;
}

// Epsilon is in per mil and is turned into the factor alpha: epsilon -25 gives -25 / 1000 + 1 =
// 0.975, the same as alpha 0.975. Without a number the result is empty, and callers assign it as
// it is, which clears a factor read earlier.
std::optional<FractionationFactor> constant_factor(const LoweringContext& cx, const Statement& s,
                                                   bool epsilon) {
    if (values_body(s) == nullptr) return std::nullopt;
    auto number = first_number(cx, s);
    if (!number) return std::nullopt;
    return FactorConstant{epsilon ? *number / 1000.0 + 1.0 : *number};
}

// Searches the lowered isotope systems for an exact match of the notation; the first match wins.
// lower_fractionation goes through isotope_table instead, with the text of the ratio.
std::optional<Index> isotope_by_notation(const LoweringContext& cx,
                                         const std::optional<std::string>& notation) {
    if (!notation) return std::nullopt;
    for (const IsotopeSystem& system : cx.graph.isotopes) {
        if (system.notation == *notation) return system.id;
    }
    return std::nullopt;
}

// The kind of process the type word and the roles form; the species named on the way are
// interned even when no kind results.
std::optional<ProcessKind> lower_process_kind(LoweringContext& cx, const std::optional<std::string>& type,
                                              Roles& roles) {
    if (!type) return std::nullopt;
    const std::string& word = *type;
    if (word == "mixing") {
        if (!roles.product) return std::nullopt;
        // Mixing is the one kind whose product must be a declared reservoir; it is looked up
        // rather than interned, so an unknown name creates nothing.
        auto product = lookup_index(cx, *roles.product);
        if (!product) {
            if (roles.product_span) {
                report_message(cx, sema::ValidationMessage::ProductNotReservoir, *roles.product_span,
                               {*roles.product});
            }
            return std::nullopt;
        }
        // The sources are moved out, so roles must not be used for them afterwards. A mixing with
        // no usable source is still formed.
        return ProcessMixing{std::move(roles.sources), *product};
    }
    if (word == "uptake" || word == "adsorption") {
        if (!roles.reactant) return std::nullopt;
        // The reactant is interned before the sorbent is checked, so it enters the species even if
        // the process is then dropped. Moving the checks together would change which species
        // exist.
        const Index reactant = intern_species(cx, *roles.reactant);
        if (!roles.sorbent) return std::nullopt;
        const Index sorbent = intern_species(cx, *roles.sorbent);
        if (word == "uptake") return ProcessUptake{reactant, sorbent};
        return ProcessAdsorption{reactant, sorbent};
    }
    if (word == "exchange") {
        if (!roles.phase_a) return std::nullopt;
        const Index a = intern_species(cx, *roles.phase_a);
        if (!roles.phase_b) return std::nullopt;
        const Index b = intern_species(cx, *roles.phase_b);
        return ProcessExchange{a, b};
    }
    // Each remaining word is tried as a transfer mode, including the "reduction" that RAYLEIGH
    // sets. It needs both reactant and product.
    if (!roles.reactant) return std::nullopt;
    const Index reactant = intern_species(cx, *roles.reactant);
    if (!roles.product) return std::nullopt;
    const Index product = intern_species(cx, *roles.product);
    // Checked last, so an unknown type word yields no kind although both species are already
    // interned.
    auto mode = word_to<TransferMode>(transfer_mode_names, type);
    if (!mode) return std::nullopt;
    return ProcessTransfer{reactant, product, *mode};
}

// The id is the position in the process list, so the third process gets id 2 and processes[id]
// finds it again. Processes must therefore not be removed or reordered later.
void append_process(LoweringContext& cx, Process process) {
    process.id = static_cast<Index>(cx.graph.processes.size());
    // try_emplace keeps the first process of a given name: a second one is stored in the graph but
    // the table still leads to the first. This must come before the move below, which empties the
    // name.
    cx.process_table.try_emplace(process.name, process.id);
    cx.graph.processes.push_back(std::move(process));
}

}  // namespace

// Reads all statements first and resolves type, roles and law afterwards, so these may come in any
// order. If no kind results, no process is stored.
void lower_process(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    Process process;
    process.name = std::string(*name);
    Roles roles;
    std::optional<std::string> type;
    std::optional<std::string> law;
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "type")) {
            type = first_argument_text(cx, s);
        } else if (key_is(cx, s, "law")) {
            law = first_argument_text(cx, s);
        } else if (key_is(cx, s, "from")) {
            process.from = reservoir_reference(cx, s);
        } else if (key_is(cx, s, "into")) {
            process.into = reservoir_reference(cx, s);
        } else if (key_is(cx, s, "location")) {
            process.location = reservoir_reference(cx, s);
        } else if (key_is(cx, s, "extent")) {
            process.extent = extent_value(cx, s, *name);
        } else if (key_is(cx, s, "regime")) {
            process.regime = word_to<Regime>(regime_names, first_argument_text(cx, s));
        } else if (key_is(cx, s, "context")) {
            process.context = word_to<ProcessContext>(process_context_names, first_argument_text(cx, s));
        } else if (read_role(cx, s, roles)) {
        } else if (key_is(cx, s, "source")) {
            const auto* body = values_body(s);
            // A source needs a name followed by a number: "river 0.3" stores the index of river
            // with 0.3. Other shapes are passed over, while a name that is no reservoir is
            // reported.
            if (body == nullptr || body->values.count < 2) continue;
            const auto values = cx.values(body->values);
            if (values[1].kind != SyntaxValueKind::Number) continue;
            auto text = value_text(cx, values[0]);
            if (!text) continue;
            if (auto reservoir = lookup_index(cx, *text)) {
                roles.sources.push_back(MixingSource{*reservoir, values[1].number()});
            } else {
                report_message(cx, sema::ValidationMessage::SourceNotReservoir, values[0].span, {*text});
            }
        } else if (key_is(cx, s, "parameter")) {
            if (auto p = lower_owned_parameter(cx, s, *name)) process.parameters.push_back(*p);
        }
    }
    // With exactly one reservoir the location defaults to it, index 0. This also applies when a
    // location was written but not found. With none or several it stays unset.
    if (!process.location && cx.graph.reservoirs.size() == 1) process.location = 0;
    auto kind = lower_process_kind(cx, type, roles);
    if (!kind) return;
    process.kind = std::move(*kind);
    if (law) {
        // A declared law is applied to each isotope system lowered so far; both come from earlier
        // passes. A name missing from the table adds no fractionation.
        if (auto it = cx.law_table.find(*law); it != cx.law_table.end()) {
            for (const IsotopeSystem& system : cx.graph.isotopes) {
                // Each fractionation gets its own copy of the expression, since the table keeps
                // the original for other isotopes and processes. Two isotope systems mean two
                // copies.
                process.fractionations.push_back(
                    Fractionation{system.id, FactorLaw{copy_expr(it->second)}, std::nullopt});
            }
        }
    }
    append_process(cx, std::move(process));
}

// Builds the same Process as lower_process, but takes the type from the keyword. A keyword other
// than RAYLEIGH or ADSORPTION is treated as EXCHANGE.
void lower_shorthand_process(LoweringContext& cx, const Block& block, std::string_view keyword) {
    const auto name = cx.block_name(block);
    if (!name) return;
    Process process;
    process.name = std::string(*name);
    Roles roles;
    std::optional<FractionationFactor> factor;
    std::optional<std::string> isotope;
    const syntax::Value* isotope_value = nullptr;
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "alpha")) {
            // Alpha and epsilon write the same variable, so the later statement decides.
            factor = constant_factor(cx, s, false);
        } else if (key_is(cx, s, "epsilon")) {
            factor = constant_factor(cx, s, true);
        } else if (key_is(cx, s, "extent")) {
            process.extent = extent_value(cx, s, *name);
        } else if (key_is(cx, s, "regime")) {
            process.regime = word_to<Regime>(regime_names, first_argument_text(cx, s));
        } else if (key_is(cx, s, "isotope")) {
            isotope = first_argument_text(cx, s);
            // The value is kept beside its text because the lookup runs after the loop and a
            // failure is reported at the place of the value.
            const auto* body = values_body(s);
            isotope_value =
                body != nullptr && !body->values.empty() ? &cx.values(body->values).front() : nullptr;
        } else if (read_role(cx, s, roles)) {
        } else if (key_is(cx, s, "reservoir")) {
            // Fills the same field as the location statement of a PROCESS block.
            process.location = reservoir_reference(cx, s);
        }
    }
    if (!process.location && cx.graph.reservoirs.size() == 1) process.location = 0;
    // Each shorthand passes only its own two roles.
    Roles passed;
    std::optional<std::string> type;
    if (keyword == "RAYLEIGH") {
        // This word has no branch of its own in lower_process_kind, so it takes the transfer path,
        // which asks for reactant and product.
        type = "reduction";
        passed.reactant = std::move(roles.reactant);
        passed.product = std::move(roles.product);
    } else if (keyword == "ADSORPTION") {
        type = "adsorption";
        passed.reactant = std::move(roles.reactant);
        passed.sorbent = std::move(roles.sorbent);
    } else {
        type = "exchange";
        passed.phase_a = std::move(roles.phase_a);
        passed.phase_b = std::move(roles.phase_b);
    }
    // Comes before the isotope lookup, so a block with an incomplete set of roles ends here with
    // no report about its ratio.
    auto kind = lower_process_kind(cx, type, passed);
    if (!kind) return;
    process.kind = std::move(*kind);
    auto system = isotope_by_notation(cx, isotope);
    // Only a value written as a ratio is reported; a missing isotope or another kind of value just
    // leaves the process without a fractionation.
    if (!system && isotope_value != nullptr && isotope_value->kind == SyntaxValueKind::Ratio) {
        report_no_ratio(cx, *isotope_value);
    }
    // Both parts are needed. The process is stored either way, and a FRACTIONATION block can add
    // the entry in the next pass.
    if (system && factor)
        process.fractionations.push_back(Fractionation{*system, std::move(*factor), std::nullopt});
    process.open_system = keyword == "RAYLEIGH";
    append_process(cx, std::move(process));
}

// Changes a process that is already lowered and ignores a name that matches none. Values are
// gathered first and the process is touched only once isotope and factor are both known, so an
// incomplete block leaves it as it was.
void lower_fractionation(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    auto id = find_process(cx, *name);
    if (!id) return;
    std::optional<FractionationFactor> factor;
    std::optional<double> phase;
    std::optional<Index> isotope;
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "law")) {
            // A law statement has two forms: a nested body is lowered to an expression, anything
            // else names a table file by its last argument.
            if (const auto* nested = s.as<syntax::NestedBody>()) {
                auto law = lower_law(cx, cx.tree->get(nested->statements), *name);
                // A nested law that cannot be lowered clears a factor set earlier in the block,
                // whereas a missing path leaves it standing.
                factor = law ? std::optional<FractionationFactor>(FactorLaw{std::move(*law)}) : std::nullopt;
            } else if (auto path = last_argument_text(cx, s)) {
                factor = FactorTable{std::move(*path)};
            }
        } else if (key_is(cx, s, "law_file")) {
            if (auto path = last_argument_text(cx, s)) factor = FactorTable{std::move(*path)};
        } else if (key_is(cx, s, "alpha")) {
            factor = constant_factor(cx, s, false);
        } else if (key_is(cx, s, "epsilon")) {
            factor = constant_factor(cx, s, true);
        } else if (key_is(cx, s, "phase")) {
            phase = first_number(cx, s);
        } else if (key_is(cx, s, "isotope")) {
            const auto* body = values_body(s);
            if (body == nullptr || body->values.empty()) continue;
            const syntax::Value& first = cx.values(body->values).front();
            // A value that is no ratio keeps the isotope read earlier; a ratio that is not
            // declared clears it and is reported.
            if (first.kind != SyntaxValueKind::Ratio) continue;
            auto it = cx.isotope_table.find(cx.text(first.text()));
            isotope = it != cx.isotope_table.end() ? std::optional<Index>(it->second) : std::nullopt;
            if (!isotope) report_no_ratio(cx, first);
        }
    }
    if (!isotope || !factor) return;
    Process& process = cx.graph.processes[*id];
    // An existing entry for the isotope is overwritten rather than joined by a second one. So a
    // process whose law covers two isotopes can have one of them replaced here while the other
    // keeps the law. The phase is replaced too, by nothing if the block gives none.
    for (Fractionation& f : process.fractionations) {
        if (f.isotope == *isotope) {
            f.factor = std::move(*factor);
            f.phase_permil = phase;
            return;
        }
    }
    process.fractionations.push_back(Fractionation{*isotope, std::move(*factor), phase});
}

// Attaches a rate law to a process that is already lowered. Nothing is written until the law is
// complete.
void lower_kinetics(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    auto id = find_process(cx, *name);
    if (!id) return;
    std::optional<std::string> rate;
    std::optional<Expr> constant;
    std::optional<Expr> half_saturation;
    // Reads a number or a parameter name for the given quantity. A number is converted to base
    // units, and a failed conversion gives no value; a parameter is referred to by index, with the
    // process as owner.
    auto read_value = [&](const Statement& s, std::string_view quantity) -> std::optional<Expr> {
        const auto* body = values_body(s);
        if (body == nullptr || body->values.empty()) return std::nullopt;
        const syntax::Value& first = cx.values(body->values).front();
        if (first.kind == SyntaxValueKind::Number) {
            auto value = to_base_units(cx, s, quantity);
            if (!value) return std::nullopt;
            return Expr::constant(*value);
        }
        if (first.kind == SyntaxValueKind::Ident) {
            report_unit_after_parameter(cx, *body, first);
            if (auto p = find_parameter(cx, cx.text(first.text()), *name)) return Expr::parameter(*p);
            report_no_parameter(cx, first);
        }
        return std::nullopt;
    };
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "rate")) {
            rate = first_argument_text(cx, s);
        } else if (key_is(cx, s, "constant")) {
            constant = read_value(s, "rate_constant");
        } else if (key_is(cx, s, "half_saturation")) {
            half_saturation = read_value(s, "molality");
        }
    }
    // Each rate law needs a constant, so without it or the rate word the process keeps its former
    // kinetics.
    if (!constant || !rate) return;
    std::optional<RateLaw> law;
    if (*rate == "monod") {
        // Only monod uses the half saturation; the other laws ignore it when it is given.
        if (!half_saturation) return;
        law = RateMonod{std::move(*constant), std::move(*half_saturation)};
    } else if (*rate == "zero_order") {
        law = RateZeroOrder{std::move(*constant)};
    } else if (*rate == "first_order") {
        law = RateFirstOrder{std::move(*constant)};
    } else if (*rate == "second_order") {
        law = RateSecondOrder{std::move(*constant)};
    } else {
        // An unknown rate word leaves the process unchanged.
        return;
    }
    // Replaces the kinetics as a whole: of two complete KINETICS blocks for one process the later
    // one holds, with nothing merged from the first.
    cx.graph.processes[*id].kinetics = Kinetics{std::move(*law)};
}

}  // namespace zrl::ir::lower
