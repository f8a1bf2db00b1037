// The checks of one block against its catalogue entry: which statements it may hold, which
// property each sets, exclusive groups, required and recommended properties, and the rules of
// single block kinds.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <string>

#include "zrl/diagnostics/number_format.h"
#include "zrl/sema/isotope.h"
#include "zrl/sema/property_lists.h"
#include "zrl/sema/suggest.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"
#include "zrl/sema/validation.h"
#include "zrl/sema/validation_messages.h"
#include "zrl/sema/vocabulary.h"

namespace zrl::sema {
namespace {

using diagnostics::Span;
using syntax::Statement;
using syntax::SyntaxValueKind;
using syntax::Value;
using VM = ValidationMessage;

constexpr std::array<std::string_view, 2> kConcentrationQuantities = {"molality", "mass_concentration"};
constexpr std::array<std::string_view, 1> kDeltaQuantity = {"delta"};
constexpr double kFractionTolerance = 1e-6;
constexpr size_t kMaxProperties = 32;

template <class... Lists>
constexpr bool lists_fit(const Lists&...) {
    return ((std::tuple_size_v<Lists> <= kMaxProperties) && ...);
}
namespace pl = property_lists;
static_assert(lists_fit(pl::META, pl::DATABASE, pl::UNITS, pl::SPECIES, pl::ISOTOPES, pl::RESERVOIR,
                        pl::PROCESS, pl::FRACTIONATION, pl::KINETICS, pl::MODEL, pl::OUTPUT, pl::EXPORT,
                        pl::STANDARD, pl::CONDITIONS, pl::PHREEQC, pl::RAYLEIGH, pl::ADSORPTION, pl::EXCHANGE,
                        pl::SAMPLE, pl::IDENTIFY));

void push(ValidationContext& ctx, diagnostics::Diagnostic d) {
    diagnostics::push_diagnostic(ctx.diagnostics, std::move(d));
}

const PropertySpec* match_property(const ValidationContext& ctx, const BlockSpec& spec, const Statement& st) {
    const std::string_view key = ctx.text(st.key.text);
    if (const auto* body = st.as<syntax::ValuesBody>(); body && !body->values.empty()) {
        const Value& first = ctx.tree->get(body->values).front();
        if (first.kind == SyntaxValueKind::Ident) {
            if (const PropertySpec* p = find_labelled_property(spec, key, ctx.text(first.text()))) return p;
        }
    }
    return find_property_spec(spec, key);
}

void check_literal(ValidationContext& ctx, const syntax::AssignmentBody& body) {
    const syntax::SyntaxExpr& e = ctx.tree->expr(body.expr);
    if (const auto* lit = e.as<syntax::LiteralExpr>()) {
        push(ctx, make_diagnostic(VM::NoArithmeticValue, e.span, {syntax::description(lit->kind)}));
    }
}

void check_list(ValidationContext& ctx, const PropertySpec& p, const syntax::ListBody& body) {
    for (const Value& item : ctx.tree->get(body.items)) {
        if (item.kind == SyntaxValueKind::Raw) {
            push(ctx, make_diagnostic(VM::UnreadableItem, item.span, {ctx.text(item.text())}));
            continue;
        }
        if (!p.value_kind) continue;
        if (*p.value_kind == ValueKind::Number) {
            if (item.kind != SyntaxValueKind::Number) {
                push(ctx, make_diagnostic(VM::ItemNotNumber, item.span, {syntax::description(item.kind)}));
            }
        } else if (*p.value_kind == ValueKind::Enum) {
            if (item.kind != SyntaxValueKind::Ident) {
                push(ctx, make_diagnostic(VM::ItemNotName, item.span, {syntax::description(item.kind)}));
            } else if (const std::string_view word = ctx.text(item.text()); !contains_name(word, p.words)) {
                push(ctx, diagnostics::with_help(make_diagnostic(VM::NotAdmissibleHere, item.span, {word}),
                                                 suggest_name(word, p.words)));
            }
        }
    }
}

void check_law(ValidationContext& ctx, const syntax::NestedBody& body) {
    const auto children = ctx.tree->get(body.statements);
    for (const Statement& child : children) {
        const std::string_view key = ctx.text(child.key.text);
        if (!lookup_law_target(key)) {
            push(ctx, diagnostics::with_help(make_diagnostic(VM::LawTargets, child.key.span()),
                                             suggest_name(key, law_target_names())));
        } else if (&child != &children.front()) {
            // The lowering reads the first assignment of a law only.
            push(ctx, diagnostics::push_note(make_diagnostic(VM::ExclusiveCombined, child.key.span(), {key}),
                                             std::string(message(VM::ExclusiveCombined).extra),
                                             children.front().key.span()));
        } else if (!child.as<syntax::AssignmentBody>()) {
            push(ctx, make_diagnostic(VM::LawNeedsAssignment, child.span()));
        }
    }
}

// A LAW block gives the factor of its first statement, which must be an assignment to a
// quantity a law can give; the key is read ignoring ASCII case.
void check_law_block(ValidationContext& ctx, const syntax::Block& block) {
    const auto statements = ctx.tree->get(block.statements);
    if (statements.empty()) return;
    if (!statements.front().as<syntax::AssignmentBody>()) {
        push(ctx, make_diagnostic(VM::LawNeedsAssignment, statements.front().span()));
        return;
    }
    const syntax::StatementKey& key = statements.front().key;
    const std::string_view word = ctx.text(key.text);
    for (std::string_view target : law_target_names()) {
        if (equals_ignore_ascii_case(word, target)) return;
    }
    push(ctx, make_diagnostic(VM::NotALawQuantity, key.span(), {word}));
}

// CONDITIONS accepts species lines, but nothing after analysis reads them.
bool lowering_reads_species_lines(const BlockSpec& spec) {
    return spec.species_lines && spec.keyword != "CONDITIONS";
}

// Whether the statement's body has the form in which the lowering reads the property:
// comparisons for thresholds, bracketed lists for lists (or the default word alone), nested
// assignments or values for an inline law, values for everything else. Reports otherwise.
bool body_form_read(ValidationContext& ctx, const PropertySpec& p, const Statement& st) {
    using K = syntax::StatementBodyKind;
    const K kind = st.body_kind();
    if (kind == K::Error) return true;
    VM expected = VM::TakesValues;
    bool ok = false;
    switch (p.shape) {
        case Shape::Threshold:
            expected = VM::TakesComparison;
            ok = kind == K::Condition;
            break;
        case Shape::ValueList:
            expected = VM::TakesList;
            ok = kind == K::List;
            if (const auto* body = st.as<syntax::ValuesBody>();
                body && body->values.count == 1 && p.default_word) {
                const Value& v = ctx.tree->get(body->values).front();
                ok = v.kind == SyntaxValueKind::Ident && ctx.text(v.text()) == *p.default_word;
            }
            break;
        case Shape::LawAssignment:
            ok = kind == K::Values || kind == K::Nested;
            break;
        default:
            ok = kind == K::Values;
            break;
    }
    if (ok) return true;
    push(ctx, make_diagnostic(expected, st.key.span(), {ctx.text(st.key.text)}));
    return false;
}

void check_isotope_part(ValidationContext& ctx, const IsotopeSymbol& isotope, Span span) {
    for (const IsotopeSystemEntry& entry : ctx.facts->isotope_systems) {
        if (entry.element == isotope.element && entry.numerator_mass == isotope.mass) return;
    }
    push(ctx, make_diagnostic(VM::NoRatioDeclared, span, {std::to_string(isotope.mass), isotope.element}));
}

std::string joined_parts(const ValidationContext& ctx, std::span<const syntax::PathPart> parts) {
    std::string out;
    for (const syntax::PathPart& part : parts) {
        if (!out.empty()) out += '.';
        out += ctx.text(part.text);
    }
    return out;
}

// A qualified name read as a subject: a reservoir, then a species or a delta symbol, then
// optionally reacted, remaining or a delta symbol after a species. Heads that are not
// declared or are scalars are reported by resolution or by the value checks.
void check_subject(ValidationContext& ctx, std::span<const syntax::PathPart> parts, Span span) {
    if (parts.empty()) return;
    const std::string_view head = ctx.text(parts.front().text);
    const Declaration* d = global_named(ctx, head);
    if (!d || d->kind != DeclarationKind::Entity) return;
    if (d->entity_kind() != "Reservoir") {
        push(ctx, make_diagnostic(VM::NotAParameter, parts.front().span, {head, describe(*d), "Reservoir"}));
        return;
    }
    bool ok = parts.size() == 2 || parts.size() == 3;
    if (parts.size() == 3) {
        const std::string_view last = ctx.text(parts[2].text);
        ok = last == "reacted" || last == "remaining" || strip_delta_prefix(last).has_value();
    }
    if (!ok) {
        push(ctx, make_diagnostic(VM::NotASubject, span, {joined_parts(ctx, parts)}));
        return;
    }
    // The second part is a species the model creates, or (with two parts) a delta symbol;
    // a delta symbol names a declared isotope system.
    const syntax::PathPart& second = parts[1];
    const std::string_view name = ctx.text(second.text);
    const auto delta = strip_delta_prefix(name);
    if (delta && parts.size() == 2) {
        check_isotope_part(ctx, *delta, second.span);
    } else if (!ctx.facts->species_set.contains(name)) {
        std::vector<std::string_view> known(ctx.facts->species.begin(), ctx.facts->species.end());
        push(ctx, diagnostics::with_help(make_diagnostic(VM::NoSpeciesNamed, second.span, {"species", name}),
                                         suggest_name(name, known)));
        return;
    }
    if (parts.size() == 3) {
        if (const auto last = strip_delta_prefix(ctx.text(parts[2].text)))
            check_isotope_part(ctx, *last, parts[2].span);
    }
}

// The lowering forms a stopping condition from `time` or a subject, compared with a number.
void check_stop_condition(ValidationContext& ctx, const syntax::ConditionBody& body) {
    const syntax::SyntaxExpr& lhs = ctx.tree->expr(body.lhs);
    if (const auto* q = lhs.as<syntax::QualifiedExpr>()) {
        check_subject(ctx, ctx.tree->get(q->path), lhs.span);
    } else if (const auto* id = lhs.as<syntax::IdentExpr>(); !id || ctx.text(id->name) != "time") {
        push(ctx, make_diagnostic(VM::StopSubject, lhs.span));
    }
    const syntax::SyntaxExpr& rhs = ctx.tree->expr(body.rhs);
    const syntax::SyntaxExpr* number = &rhs;
    if (const auto* neg = rhs.as<syntax::UnaryExpr>()) number = &ctx.tree->expr(neg->operand);
    const auto* literal = number->as<syntax::NumberExpr>();
    if (!literal) {
        push(ctx, make_diagnostic(VM::StopLimit, rhs.span));
        return;
    }
    // The lowering converts the limit to the base unit of the written unit.
    double value = number == &rhs ? double(literal->value) : -literal->value;
    if (body.unit) {
        if (const auto match = lookup_unit(ctx.text(ctx.tree->unit(body.unit)->text)))
            value = to_base(*match->unit, value);
    }
    if (!std::isfinite(value)) push(ctx, make_diagnostic(VM::StopOverflow, rhs.span));
}

// OUTPUT records `time`, a global parameter or a subject.
void check_output_variable(ValidationContext& ctx, const Value& v) {
    if (v.kind == SyntaxValueKind::Qualified) {
        const auto parts = ctx.tree->get(v.parts);
        // Unlike a stopping condition's, an output's names are not resolved.
        if (!parts.empty() && !global_named(ctx, ctx.text(parts.front().text))) {
            push(ctx, make_diagnostic(VM::OutputNoSubject, v.span, {joined_parts(ctx, parts)}));
            return;
        }
        check_subject(ctx, parts, v.span);
        return;
    }
    if (v.kind != SyntaxValueKind::Ident) {
        push(ctx, make_diagnostic(VM::OutputNotVariable, v.span, {syntax::description(v.kind)}));
        return;
    }
    const std::string_view name = ctx.text(v.text());
    if (name == "time") return;
    const Declaration* d = global_named(ctx, name);
    if (d && d->kind == DeclarationKind::Entity) {
        push(ctx, make_diagnostic(VM::NotAParameter, v.span, {name, describe(*d), "parameter"}));
    } else if (!d && is_builtin_name(name)) {
        // T and R stand for the temperature and the gas constant in expressions only.
        push(ctx, make_diagnostic(VM::NotAParameter, v.span, {name, kBuiltinName, "parameter"}));
    }
}

// The text by which the lowering looks a value up: a number in its value text, a qualified
// name joined with ".", nothing for an unreadable value.
std::optional<std::string> lowered_text(const ValidationContext& ctx, const Value& v) {
    switch (v.kind) {
        case SyntaxValueKind::Number:
            return diagnostics::format_value_text(v.number());
        case SyntaxValueKind::Qualified:
            return joined_parts(ctx, ctx.tree->get(v.parts));
        case SyntaxValueKind::Raw:
            return std::nullopt;
        default:
            return std::string(ctx.text(v.text()));
    }
}

bool names_reservoir(const ValidationContext& ctx, std::string_view name) {
    const Declaration* d = global_named(ctx, name);
    return d && d->kind == DeclarationKind::Entity && d->entity_kind() == "Reservoir";
}

// Whether resolution already reported the reference: an identifier, not built in, that names
// nothing of the kind (any kind when `expected_any`, where a neutral formula also passes).
bool resolution_reports(const ValidationContext& ctx, const Value& v, bool expected_any) {
    if (v.kind != SyntaxValueKind::Ident) return false;
    const std::string_view name = ctx.text(v.text());
    if (is_builtin_name(name)) return false;
    if (expected_any) return !global_named(ctx, name) && !is_neutral_formula(name);
    return !names_reservoir(ctx, name);
}

const Value* first_number(const ValidationContext& ctx, const syntax::ValuesBody& body) {
    for (const Value& v : ctx.tree->get(body.values)) {
        if (v.kind == SyntaxValueKind::Number) return &v;
    }
    return nullptr;
}

// The unit the lowering converts a statement's number with: the written one, a unit word
// before the number, else the default that UNITS chose for the first quantity that has one,
// else the only unit of a quantity that has one unit.
std::optional<UnitMatch> lowering_unit(const ValidationContext& ctx, const syntax::ValuesBody& body,
                                       std::span<const std::string_view> quantities) {
    const auto values = ctx.tree->get(body.values);
    std::optional<std::string_view> unit;
    if (body.unit) {
        unit = ctx.text(ctx.tree->unit(body.unit)->text);
    } else if (!values.empty() && values.front().kind == SyntaxValueKind::Ident) {
        unit = ctx.text(values.front().text());
    } else {
        for (std::string_view quantity : quantities) {
            if (auto it = ctx.facts->unit_defaults.find(quantity); it != ctx.facts->unit_defaults.end()) {
                unit = it->second;
                break;
            }
        }
        for (size_t i = 0; !unit && i < quantities.size(); ++i) {
            const Quantity* q = lookup_quantity(quantities[i]);
            if (q && q->units.size() == 1) unit = q->units.front().name;
        }
    }
    if (!unit) return std::nullopt;
    return lookup_unit(*unit);
}

// The amount in its base unit of a reservoir's species line, when the lowering makes a pool
// of it: a number with a unit of molality or mass concentration.
struct PoolAmount {
    const Value* number;
    const Quantity* quantity;
    double base;
};
std::optional<PoolAmount> pool_amount(const ValidationContext& ctx, const Statement& st) {
    const auto* body = st.as<syntax::ValuesBody>();
    const Value* number = body ? first_number(ctx, *body) : nullptr;
    if (!number) return std::nullopt;
    const auto match = lowering_unit(ctx, *body, kConcentrationQuantities);
    if (!match || !contains_name(match->quantity->name, kConcentrationQuantities)) return std::nullopt;
    return PoolAmount{number, match->quantity, to_base(*match->unit, number->number())};
}

bool forms_pool(const ValidationContext& ctx, const Statement& st) {
    const auto amount = pool_amount(ctx, st);
    return amount && std::isfinite(amount->base);
}

// The statements whose number the lowering converts to the base unit of a quantity.
struct BaseUnitRead {
    std::string_view keyword;
    std::string_view key;
    std::string_view quantity;
    // The number is read only when it is the first value.
    bool number_first = false;
};
constexpr BaseUnitRead kBaseUnitReads[] = {
    {"CONDITIONS", "temperature", "temperature"},
    {"CONDITIONS", "pressure", "pressure"},
    {"CONDITIONS", "Eh", "potential"},
    {"CONDITIONS", "ionic_strength", "molality"},
    {"RESERVOIR", "volume", "volume"},
    {"RESERVOIR", "mass", "mass"},
    {"RESERVOIR", "temperature", "temperature"},
    {"MODEL", "step", "time"},
    {"OUTPUT", "every", "time"},
    {"KINETICS", "constant", "rate_constant", true},
    {"KINETICS", "half_saturation", "molality", true},
};

// A number that is finite as written but not in the base unit the lowering converts it to.
void check_base_unit(ValidationContext& ctx, std::string_view keyword, const Statement& st,
                     const syntax::ValuesBody& body) {
    const std::string_view key = ctx.text(st.key.text);
    for (const BaseUnitRead& read : kBaseUnitReads) {
        if (read.keyword != keyword || !equals_ignore_ascii_case(read.key, key)) continue;
        const auto values = ctx.tree->get(body.values);
        if (read.number_first && (values.empty() || values.front().kind != SyntaxValueKind::Number)) return;
        const Value* number = first_number(ctx, body);
        if (!number || !std::isfinite(double(number->number()))) return;
        const std::string_view quantities[] = {read.quantity};
        const auto match = lowering_unit(ctx, body, quantities);
        if (match && !std::isfinite(to_base(*match->unit, number->number()))) {
            push(ctx, make_diagnostic(VM::BaseUnitOverflow, number->span, {read.quantity}));
        }
        return;
    }
}

class BlockValidator {
public:
    BlockValidator(ValidationContext& ctx, const syntax::Block& block, const BlockSpec& spec)
        : ctx_(ctx),
          spec_(spec),
          block_(block),
          block_name_(block.name.has_value()),
          statements_(ctx.tree->get(block.statements)),
          block_span_(block.name ? block.name_span() : block.keyword_span()) {
        ctx.exclusive_groups.clear();
        ctx.valued_members.clear();
    }

    void run() {
        discriminant();
        for (const Statement& st : statements_) {
            statement_diagnostics_ = ctx_.diagnostics.size();
            statement(st);
        }
        required();
        recommended();
        if (spec_.keyword == "MODEL") model_rule();
        if (spec_.keyword == "PROCESS" && discriminant_) process_rule();
        if (spec_.keyword == "IDENTIFY") identify_rule();
        if (spec_.keyword == "RESERVOIR") reservoir_rule();
        if (spec_.keyword == "FRACTIONATION" || spec_.desugars_to == "PROCESS") fractionation_rule();
    }

private:
    std::string_view text(syntax::Text t) const { return ctx_.text(t); }

    // Keys are read ignoring ASCII case, as the property look-up and the lowering read them.
    const Statement* first_with_key(std::string_view key) const {
        for (const Statement& st : statements_) {
            if (equals_ignore_ascii_case(text(st.key.text), key)) return &st;
        }
        return nullptr;
    }

    // MODEL's stopping rule compares its keys exactly: `Until` with progress time is reported.
    const Statement* first_with_exact_key(std::string_view key) const {
        for (const Statement& st : statements_) {
            if (text(st.key.text) == key) return &st;
        }
        return nullptr;
    }

    // The first value of a Values body, when there is one.
    const Value* first_value(const Statement& st) const {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || body->values.empty()) return nullptr;
        return &ctx_.tree->get(body->values).front();
    }

    void discriminant() {
        if (!spec_.discriminator) return;
        const Statement* st = first_with_key(*spec_.discriminator);
        if (!st) return;
        const Value* v = first_value(*st);
        if (!v || v->kind != SyntaxValueKind::Ident) return;
        const std::string_view word = text(v->text());
        discriminant_ = spec_.keyword == "PROCESS" ? lookup_process_type(word) : lookup_rate_law(word);
        if (discriminant_) return;
        const PropertySpec* p = find_property_spec(spec_, *spec_.discriminator);
        const std::span<const std::string_view> words = p ? p->words : std::span<const std::string_view>{};
        push(ctx_, diagnostics::with_help(
                       make_diagnostic(VM::NotAdmissibleDiscriminant, v->span, {word, *spec_.discriminator}),
                       suggest_name(word, words)));
    }

    void statement(const Statement& st) {
        switch (st.key.kind) {
            case syntax::StatementKeyKind::Species:
                if (!lowering_reads_species_lines(spec_)) {
                    push(ctx_, make_diagnostic(VM::NoSpeciesLines, st.key.span(), {spec_.keyword}));
                } else if (const auto* body = st.as<syntax::ValuesBody>()) {
                    check_unit(ctx_, ctx_.tree->unit(body->unit), kConcentrationQuantities, st.span());
                    const Value* v = first_value(st);
                    if (v && v->kind == SyntaxValueKind::Number && v->number() < 0) {
                        push(ctx_, make_diagnostic(VM::NegativeConcentration, v->span));
                    }
                    const auto amount = spec_.keyword == "RESERVOIR" ? pool_amount(ctx_, st) : std::nullopt;
                    if (amount && std::isfinite(double(amount->number->number())) &&
                        !std::isfinite(amount->base)) {
                        push(ctx_, make_diagnostic(VM::AmountOverflow, amount->number->span,
                                                   {amount->quantity->name}));
                    }
                    require_number(st, *body);
                }
                return;
            case syntax::StatementKeyKind::Delta:
                if (!spec_.delta_lines) {
                    push(ctx_, make_diagnostic(VM::NoDeltaLines, st.key.span(), {spec_.keyword}));
                } else if (const auto* body = st.as<syntax::ValuesBody>()) {
                    check_unit(ctx_, ctx_.tree->unit(body->unit), kDeltaQuantity, st.span());
                    validate_delta_line(ctx_, st);
                    require_number(st, *body);
                }
                return;
            case syntax::StatementKeyKind::Word:
                break;
        }
        const std::string_view key = text(st.key.text);
        if (spec_.expression_statements) {
            if (const auto* body = st.as<syntax::AssignmentBody>()) {
                check_literal(ctx_, *body);
            } else {
                push(ctx_, make_diagnostic(VM::ExpressionsOnly, st.span()));
            }
            return;
        }
        if (spec_.local_parameters && key == "parameter" && block_name_) return;

        const PropertySpec* p = match_property(ctx_, spec_, st);
        if (!p) {
            push(ctx_, diagnostics::with_help(
                           make_diagnostic(VM::NotAProperty, st.key.span(), {key, spec_.keyword}),
                           suggest_name(key, property_candidates(spec_))));
            return;
        }
        seen_.set(static_cast<size_t>(p - spec_.properties.data()));
        if (p->exclusive_group) exclusive(*p->exclusive_group, st);
        if (!body_form_read(ctx_, *p, st)) return;
        switch (st.body_kind()) {
            case syntax::StatementBodyKind::Values:
                check_values_statement(ctx_, st, *st.as<syntax::ValuesBody>(), *p);
                check_base_unit(ctx_, spec_.keyword, st, *st.as<syntax::ValuesBody>());
                break;
            case syntax::StatementBodyKind::Assignment:
                check_literal(ctx_, *st.as<syntax::AssignmentBody>());
                break;
            case syntax::StatementBodyKind::List:
                check_list(ctx_, *p, *st.as<syntax::ListBody>());
                break;
            case syntax::StatementBodyKind::Nested:
                check_law(ctx_, *st.as<syntax::NestedBody>());
                break;
            case syntax::StatementBodyKind::Condition:
                check_stop_condition(ctx_, *ctx_.tree->condition(st));
                break;
            case syntax::StatementBodyKind::Error:
                break;
        }
        factor_line(st, *p);
        valueless_line(st, *p);
        if (spec_.keyword == "OUTPUT" && p->name == "variable") {
            if (const Value* v = first_value(st)) check_output_variable(ctx_, *v);
        }
    }

    // Whether the statement being checked has drawn an error already: the model is refused
    // then, and a line it drops needs no report of its own.
    bool statement_has_error() const {
        return std::any_of(ctx_.diagnostics.begin() + static_cast<std::ptrdiff_t>(statement_diagnostics_),
                           ctx_.diagnostics.end(),
                           [](const diagnostics::Diagnostic& d) { return diagnostics::is_error(d.code); });
    }

    // The lowering reads a species or delta line's first number; a line without one would be
    // dropped.
    void require_number(const Statement& st, const syntax::ValuesBody& body) {
        const auto values = ctx_.tree->get(body.values);
        for (const Value& v : values) {
            if (v.kind == SyntaxValueKind::Number) return;
        }
        if (values.empty()) {
            if (!statement_has_error())
                push(ctx_, make_diagnostic(VM::ModifierNeedsValue, st.key.span(), {text(st.key.text)}));
        } else {
            push(ctx_, make_diagnostic(VM::ExpectedKind, values.front().span,
                                       {"number", syntax::description(values.front().kind)}));
        }
    }

    void exclusive(std::string_view group, const Statement& st) {
        for (const auto& [name, first] : ctx_.exclusive_groups) {
            if (name != group) continue;
            const std::string_view note = message(VM::ExclusiveCombined).extra;
            push(ctx_, diagnostics::push_note(
                           make_diagnostic(VM::ExclusiveCombined, st.key.span(), {text(st.key.text)}),
                           std::string(note), first));
            return;
        }
        ctx_.exclusive_groups.emplace_back(group, st.key.span());
    }

    // Whether a statement set the property of exactly this catalogue name.
    bool seen(std::string_view name) const {
        for (size_t i = 0; i < spec_.properties.size(); ++i) {
            if (spec_.properties[i].name == name) return seen_.test(i);
        }
        return false;
    }

    void required() {
        auto check = [&](std::string_view name) {
            if (seen(name)) return;
            const PropertySpec* p = find_property_spec(spec_, name);
            if (p && p->reservoir_dependent && ctx_.facts->reservoir_count < 2) return;
            push(ctx_, make_diagnostic(VM::RequiresProperty, block_span_, {spec_.keyword, name}));
        };
        if (discriminant_) {
            for (std::string_view name : discriminant_->required) check(name);
        } else {
            for (const PropertySpec& p : spec_.properties) {
                if (p.required) check(p.name);
            }
        }
    }

    void recommended() {
        for (const PropertySpec& p : spec_.properties) {
            if (p.recommended && !seen(p.name)) {
                push(ctx_, make_diagnostic(VM::Recommended, block_span_, {p.name}));
            }
        }
    }

    void model_rule() {
        std::string_view progress = "time";
        if (const Statement* st = first_with_exact_key("progress")) {
            const Value* v = first_value(*st);
            if (v && v->kind == SyntaxValueKind::Ident) progress = text(v->text());
        }
        if (progress == "time" && !first_with_exact_key("until"))
            push(ctx_, make_diagnostic(VM::ModelNeedsUntil, block_span_));
    }

    // Absent when the statement is missing or has no value; empty when the first value is
    // neither a name nor a species.
    std::optional<std::string_view> role_text(std::string_view key, const Value** value) const {
        const Statement* st = first_with_key(key);
        if (!st) return std::nullopt;
        const Value* v = first_value(*st);
        if (!v) return std::nullopt;
        *value = v;
        if (v->kind == SyntaxValueKind::Ident || v->kind == SyntaxValueKind::Species) return text(v->text());
        return std::string_view{};
    }

    void process_rule() {
        const Value* reactant_value = nullptr;
        const Value* product_value = nullptr;
        const auto reactant = role_text("reactant", &reactant_value);
        const auto product = role_text("product", &product_value);
        if (reactant && product && !reactant->empty() && *reactant == *product) {
            check_self_transfer(ctx_, product_value->span);
        }
        mixing_references();
        if (!discriminant_->sources) return;
        uint32_t count = 0;
        uint32_t fractions = 0;
        double sum = -0.0;
        Span last;
        for (const Statement& st : statements_) {
            if (!equals_ignore_ascii_case(text(st.key.text), "source")) continue;
            ++count;
            last = st.span();
            const auto* body = st.as<syntax::ValuesBody>();
            if (!body || body->values.count < 2) continue;
            const Value& second = ctx_.tree->get(body->values)[1];
            if (second.kind != SyntaxValueKind::Number) continue;
            ++fractions;
            sum += second.number();
        }
        if (discriminant_->min_sources && count < *discriminant_->min_sources) {
            push(ctx_, make_diagnostic(VM::TooFewSources, block_span_,
                                       {std::to_string(*discriminant_->min_sources), std::to_string(count)}));
        }
        if (fractions > 0 && fractions == count && std::fabs(sum - 1.0) > kFractionTolerance) {
            push(ctx_, make_diagnostic(VM::FractionSum, last, {diagnostics::format_plain_number(sum)}));
        }
    }

    // The lowering draws a mixing from the reservoir of each `source` with a fraction, of
    // every process type, and delivers it into the reservoir of the last `product`.
    void mixing_references() {
        for (const Statement& st : statements_) {
            if (!equals_ignore_ascii_case(text(st.key.text), "source")) continue;
            const auto* body = st.as<syntax::ValuesBody>();
            if (!body || body->values.count < 2) continue;
            const auto values = ctx_.tree->get(body->values);
            if (values[1].kind != SyntaxValueKind::Number) continue;
            const auto name = lowered_text(ctx_, values[0]);
            if (!name || names_reservoir(ctx_, *name) || resolution_reports(ctx_, values[0], false)) continue;
            push(ctx_, make_diagnostic(VM::SourceNotReservoir, values[0].span, {*name}));
        }
        if (discriminant_->name != "mixing") return;
        const Statement* product = last_with_key("product");
        const Value* v = product ? first_value(*product) : nullptr;
        if (!v) return;
        const auto name = lowered_text(ctx_, *v);
        if (!name || names_reservoir(ctx_, *name) || resolution_reports(ctx_, *v, true)) return;
        push(ctx_, make_diagnostic(VM::ProductNotReservoir, product->span(), {*name}));
    }

    // Every composition goes to the pools of the species that hold its element; one that
    // reaches no pool would be lost.
    void reservoir_rule() {
        if (!block_.name) return;
        const std::string_view name = text(*block_.name);
        for (const Statement& st : statements_) {
            if (st.key.kind != syntax::StatementKeyKind::Delta) continue;
            const auto* body = st.as<syntax::ValuesBody>();
            if (!body || !first_number(ctx_, *body)) continue;
            const auto symbol = strip_delta_prefix(text(st.key.text));
            if (!symbol || !declared_system(*symbol)) continue;
            bool placed = false;
            for (const Statement& line : statements_) {
                if (line.key.kind == syntax::StatementKeyKind::Species && forms_pool(ctx_, line) &&
                    formula_holds_element(text(line.key.text), symbol->element)) {
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                push(ctx_, make_diagnostic(VM::NoPoolForDelta, st.key.span(), {name, symbol->element},
                                           {symbol->element}));
            }
        }
    }

    bool declared_system(const IsotopeSymbol& symbol) const {
        for (const IsotopeSystemEntry& entry : ctx_.facts->isotope_systems) {
            if (entry.element == symbol.element && entry.numerator_mass == symbol.mass) return true;
        }
        return false;
    }

    // The isotope statement of FRACTIONATION and the shorthands names a declared ratio.
    void fractionation_rule() {
        if (!block_.name) return;
        for (const Statement& st : statements_) {
            if (!equals_ignore_ascii_case(text(st.key.text), "isotope")) continue;
            const auto* body = st.as<syntax::ValuesBody>();
            if (!body || body->values.empty()) continue;
            const Value& first = ctx_.tree->get(body->values).front();
            if (first.kind == SyntaxValueKind::Ratio) ratio_declared(first);
        }
    }

    // A number line without a value replaces what an earlier line of the same member gave
    // with nothing; volume and mass set one member, the reservoir's extent.
    void valueless_line(const Statement& st, const PropertySpec& p) {
        if (p.value_kind != ValueKind::Number) return;
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body) return;
        const bool extent = spec_.keyword == "RESERVOIR" && (p.name == "volume" || p.name == "mass");
        const std::string_view member = extent ? std::string_view("extent") : p.name;
        auto& valued = ctx_.valued_members;
        if (!body->values.empty()) {
            if (std::ranges::find(valued, member) == valued.end()) valued.push_back(member);
            return;
        }
        if (std::ranges::find(valued, member) == valued.end() || statement_has_error()) return;
        push(ctx_, make_diagnostic(VM::ModifierNeedsValue, st.key.span(), {text(st.key.text)}));
    }

    // An alpha or epsilon line sets the factor from its number; one without a number would
    // clear the factor. Without any factor line the factor comes from a database.
    void factor_line(const Statement& st, const PropertySpec& p) {
        if (spec_.keyword != "FRACTIONATION" && spec_.desugars_to != "PROCESS") return;
        if (p.name != "alpha" && p.name != "epsilon") return;
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || first_number(ctx_, *body)) return;
        if (body->values.empty()) {
            if (!statement_has_error())
                push(ctx_, make_diagnostic(VM::ModifierNeedsValue, st.key.span(), {text(st.key.text)}));
        } else if (p.value_kind == ValueKind::Text) {
            // Any other kind has been reported as the wrong kind of value.
            push(ctx_, make_diagnostic(VM::FactorNotNumber, ctx_.tree->get(body->values).front().span,
                                       {text(st.key.text)}));
        }
    }

    // Reports a well-formed ratio that ISOTOPES does not declare.
    void ratio_declared(const Value& v) {
        const std::string_view notation = text(v.text());
        for (const IsotopeSystemEntry& entry : ctx_.facts->isotope_systems) {
            if (entry.notation == notation) return;
        }
        if (parse_isotope_ratio(notation))
            push(ctx_, make_diagnostic(VM::RatioNotDeclared, v.span, {notation}));
    }

    void identify_rule() {
        same_sample();
        const Statement* mode = first_with_key("mode");
        if (!mode) return;
        const Value* v = first_value(*mode);
        if (!v || v->kind != SyntaxValueKind::Ident || text(v->text()) != "chain") return;
        if (const Statement* extent = first_with_key("extent")) {
            push(ctx_, make_diagnostic(VM::ChainExtent, extent->key.span()));
        }
    }

    const Statement* last_with_key(std::string_view key) const {
        const Statement* last = nullptr;
        for (const Statement& st : statements_) {
            if (equals_ignore_ascii_case(text(st.key.text), key)) last = &st;
        }
        return last;
    }

    // The lowering compares the samples of the last source and product statements.
    void same_sample() {
        if (!block_.name) return;
        const Statement* source = last_with_key("source");
        const Statement* product = last_with_key("product");
        const Value* s = source ? first_value(*source) : nullptr;
        const Value* p = product ? first_value(*product) : nullptr;
        if (!s || !p) return;
        const auto name = lowered_text(ctx_, *s);
        if (!name || name != lowered_text(ctx_, *p)) return;
        const Declaration* d = global_named(ctx_, *name);
        if (!d || d->kind != DeclarationKind::Entity || d->entity_kind() != "Sample") return;
        push(ctx_, make_diagnostic(VM::SameSample, product->span(), {*name, text(*block_.name)}));
    }

    ValidationContext& ctx_;
    const BlockSpec& spec_;
    const syntax::Block& block_;
    bool block_name_ = false;
    std::span<const Statement> statements_;
    // Where the diagnostics of the statement being checked begin.
    std::size_t statement_diagnostics_ = 0;
    Span block_span_;
    const DiscriminantSpec* discriminant_ = nullptr;
    // The properties matched by a statement, by catalogue position.
    std::bitset<kMaxProperties> seen_;
};

}  // namespace

void check_self_transfer(ValidationContext& ctx, diagnostics::Span span) {
    push(ctx, make_diagnostic(VM::SelfTransfer, span));
}

void validate_blocks(ValidationContext& ctx, const syntax::Block& block, const BlockSpec& spec) {
    if (spec.law_body && block.name) check_law_block(ctx, block);
    if (!spec.documented || spec.content_line || spec.law_body) return;
    ctx.block_keyword = spec.keyword;
    ctx.block_name = block.name ? std::optional(ctx.text(*block.name)) : std::nullopt;
    ctx.block_span = block.span;
    BlockValidator(ctx, block, spec).run();
}

}  // namespace zrl::sema
