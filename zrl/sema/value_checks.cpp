// The checks of what a statement says: scalar names used as objects, the kind and range of
// the main value, the modifiers after it and the unit.
#include <cmath>
#include <cstdint>
#include <string>

#include "zrl/diagnostics/number_format.h"
#include "zrl/sema/parameter_properties.h"
#include "zrl/sema/suggest.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"
#include "zrl/sema/validation.h"
#include "zrl/sema/validation_messages.h"

namespace zrl::sema {
namespace {

using syntax::SyntaxValueKind;
using syntax::Value;
using VM = ValidationMessage;

// Checks one statement's values against the catalogue entry of its property and adds what it finds
// to the context's diagnostics. check_values_statement drives the work: it looks at qualified
// names first, then locates the main value, then walks the modifier pairs behind it and ends with
// the unit. A main value of the wrong kind stops the statement there, while a value out of range
// lets the later checks run. A parameter name standing for a number takes its own path, which
// looks up the declaration and skips the unit requirement.
constexpr std::array<std::string_view, 6> kSignedDimensions = {
    "mass", "volume", "amount", "molality", "rate_constant", "mass_concentration"};

void push(ValidationContext& ctx, diagnostics::Diagnostic d) {
    diagnostics::push_diagnostic(ctx.diagnostics, std::move(d));
}

// Takes a code point and not a byte. In UTF-8 the bytes 0x85 and 0xA0 also occur inside longer
// characters, so a caller that walks bytes has to screen out those from 0x80 up first, as
// label_has_two_words does.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Labels are ASCII; other bytes count as part of a word.
bool label_has_two_words(std::string_view label) {
    size_t words = 0;
    bool in_word = false;
    for (unsigned char c : label) {
        const bool space = c < 0x80 && is_unicode_space(c);
        // A word is counted at its first byte, so leading, trailing and repeated spaces do not
        // change the result: "a  b" gives 2.
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words == 2;
}

std::string lower_kind(ValueKind kind) {
    std::string s(value_kind_display(kind));
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// One name comes back unchanged, and mass and amount give "mass or amount".
std::string join_or(std::span<const std::string_view> names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += " or ";
        out += names[i];
    }
    return out;
}

// Compares the kind the catalogue asks for with the kind the parser produced. Several wanted kinds
// accept more than one written form: a text may be a bare word, a species or a quoted string, and
// a species may also arrive as a plain identifier.
bool kind_matches(ValueKind kind, SyntaxValueKind v) {
    switch (kind) {
        case ValueKind::Text:
            return v == SyntaxValueKind::Ident || v == SyntaxValueKind::Species ||
                   v == SyntaxValueKind::String;
        case ValueKind::String:
        case ValueKind::Path:
            return v == SyntaxValueKind::String;
        case ValueKind::Identifier:
            return v == SyntaxValueKind::Ident;
        case ValueKind::Date:
            return v == SyntaxValueKind::Date;
        case ValueKind::Species:
            return v == SyntaxValueKind::Ident || v == SyntaxValueKind::Species;
        case ValueKind::Number:
        case ValueKind::Version:
            return v == SyntaxValueKind::Number;
        case ValueKind::Ratio:
            return v == SyntaxValueKind::Ratio;
        case ValueKind::Enum:
            return v == SyntaxValueKind::Ident;
    }
    return false;
}

// The caller must have checked that v is a number and that p has a dimension, which is
// dereferenced below. The number is compared as written, without converting its unit.
void check_range(ValidationContext& ctx, const PropertySpec& p, const Value& v) {
    const double x = v.number();
    // The bound itself is admitted. Returning after a report keeps one cause to one message: with
    // a minimum of 0, the value -2 is reported as below the minimum and not a second time as
    // negative.
    if (p.min && x < *p.min) {
        push(ctx, make_diagnostic(VM::BelowMin, v.span, {p.name, diagnostics::format_plain_number(*p.min)}));
        return;
    }
    if (p.max && x > *p.max) {
        push(ctx, make_diagnostic(VM::AboveMax, v.span, {p.name, diagnostics::format_plain_number(*p.max)}));
        return;
    }
    // The listed dimensions are those in which a negative number is refused even when the property
    // sets no minimum. Others, such as delta, are not listed, so -1.6 passes there.
    if (contains_name(*p.dimension, kSignedDimensions) && x < 0) {
        push(ctx, make_diagnostic(VM::Negative, v.span, {p.name}));
    }
    // Zero is refused too, which a minimum of 0 would let through because the bounds are
    // inclusive.
    if (p.name == "alpha" && x <= 0) push(ctx, make_diagnostic(VM::FactorPositive, v.span));
}

// False when the value's kind is wrong, which ends the statement's checks.
bool check_main_value(ValidationContext& ctx, const PropertySpec& p, const Value& v) {
    const ValueKind kind = *p.value_kind;
    if (kind == ValueKind::Enum) {
        const bool ident = v.kind == SyntaxValueKind::Ident;
        const std::string_view word = ident ? ctx.text(v.text()) : std::string_view{};
        // The words of an enumeration are compared byte for byte, so case matters here, unlike for
        // modifier names.
        if (ident && contains_name(word, p.words)) return true;
        push(ctx, diagnostics::with_help(make_diagnostic(VM::NotAdmissibleHere, v.span, {p.name}),
                                         suggest_name(word, p.words)));
        return false;
    }
    if (!kind_matches(kind, v.kind)) {
        // A ratio has a message of its own because its help shows how one is written.
        if (kind == ValueKind::Ratio) {
            push(ctx, make_diagnostic(VM::ExpectedRatio, v.span));
        } else {
            push(ctx,
                 make_diagnostic(VM::ExpectedKind, v.span, {lower_kind(kind), syntax::description(v.kind)}));
        }
        return false;
    }
    // Errors inside a ratio or in the range are reported by the callee, and the result stays true:
    // the value has the right kind, so the positions of the modifiers can still be relied on.
    if (kind == ValueKind::Ratio) {
        check_isotope_ratio(ctx, ctx.text(v.text()), v.span);
    } else if (v.kind == SyntaxValueKind::Number && p.dimension) {
        check_range(ctx, p, v);
    }
    return true;
}

// Modifier names match ignoring ASCII case, as property keys do.
const ModifierSpec* find_modifier(const PropertySpec& p, std::string_view word) {
    for (const ModifierSpec& m : p.modifiers) {
        if (equals_ignore_ascii_case(m.name, word)) return &m;
    }
    return nullptr;
}

// True when the loop ran to its end without stopping. `seen` gets a bit per modifier written,
// by catalogue position (a property's modifier names differ even under case folding).
bool check_modifiers(ValidationContext& ctx, const PropertySpec& p, std::span<const Value> values,
                     size_t first, uint64_t& seen) {
    // Modifiers come as pairs of a word and its value, hence the step of 2. With the values 5, w,
    // 53Cr/52Cr and first = 1, the word is read at 1, its value at 2, and the loop ends at 3. When
    // first lies past the end nothing is read and the result is true.
    for (size_t i = first; i < values.size(); i += 2) {
        const Value& w = values[i];
        if (w.kind != SyntaxValueKind::Ident) {
            push(ctx, make_diagnostic(VM::NoFurtherValue, w.span, {p.name}));
            return false;
        }
        const std::string_view word = ctx.text(w.text());
        const ModifierSpec* m = find_modifier(p, word);
        if (!m) {
            std::vector<std::string_view> names;
            for (const ModifierSpec& each : p.modifiers) names.push_back(each.name);
            push(ctx, diagnostics::with_help(make_diagnostic(VM::NotAModifier, w.span, {word, p.name}),
                                             suggest_name(word, names)));
            return false;
        }
        // find_modifier returns a pointer into this same list, so the difference is the catalogue
        // position; it has to stay below 64 to fit the mask. The bit is set before the value is
        // checked, so a modifier without a value is not also reported as missing.
        seen |= uint64_t{1} << (m - p.modifiers.data());
        if (i + 1 >= values.size()) {
            push(ctx, make_diagnostic(VM::ModifierNeedsValue, w.span, {m->name}));
        } else if (m->value_kind == ValueKind::Ratio) {
            const Value& next = values[i + 1];
            if (next.kind == SyntaxValueKind::Ratio) {
                check_isotope_ratio(ctx, ctx.text(next.text()), next.span);
            } else {
                push(ctx, make_diagnostic(VM::ModifierTakesRatio, next.span, {m->name}));
                // Stopping with false also suppresses the report of missing required modifiers,
                // since the rest of the statement was not read.
                return false;
            }
        }
    }
    return true;
}

// Handles a property whose value is itself the name of a unit, so the first value is looked up as
// a unit instead of the one written after a number.
void check_units_property(ValidationContext& ctx, const PropertySpec& p, std::span<const Value> values) {
    if (values.empty() || values.front().kind != SyntaxValueKind::Ident) return;
    const Value& v = values.front();
    const std::string_view word = ctx.text(v.text());
    const auto match = lookup_unit(word);
    if (!match) {
        push(ctx, diagnostics::with_help(make_diagnostic(VM::UnknownUnit, v.span, {word}),
                                         suggest_name(word, unit_candidates(p.quantities))));
    } else if (!contains_name(match->quantity->name, p.quantities)) {
        push(ctx, make_diagnostic(VM::WrongQuantity, v.span,
                                  {word, match->quantity->name, join_or(p.quantities)}));
    }
}

// A name standing for a number must name a parameter the lowering can find: one of the
// block's own scope or a global one (backend values are parameters too).
void check_parameter_value(ValidationContext& ctx, const Value& v) {
    const std::string_view name = ctx.text(v.text());
    // Without tables nothing can be found, so the name ends up as not declared, with no candidates
    // to suggest.
    const Declaration* d = ctx.tables ? lookup_name_in(*ctx.tables, ctx.scope, name) : nullptr;
    if (d && d->kind != DeclarationKind::Entity) {
        // The block's own parameters take their values in statement order.
        const diagnostics::Span block = ctx.block_span;
        // Order matters only for a declaration inside the same block. In a block from 100 to 200,
        // a use at 120 of a name declared at 150 is reported, while a declaration at 250 lies
        // outside and is accepted.
        if (d->span.start >= block.start && d->span.end <= block.end && d->span.start > v.span.start) {
            push(ctx, diagnostics::push_note(make_diagnostic(VM::UsedBeforeDeclared, v.span, {name}),
                                             std::string(message(VM::UsedBeforeDeclared).extra), d->span));
        }
        return;
    }
    if (d) {
        push(ctx, make_diagnostic(VM::NotAParameter, v.span, {name, describe(*d), "parameter"}));
        return;
    }
    std::vector<std::string_view> names;
    if (ctx.tables) {
        // The candidates are the global names of every kind; names that exist only in the block's
        // own scope are not offered.
        for (const Declaration& g : ctx.tables->globals.entries()) names.push_back(g.name());
    }
    push(ctx, diagnostics::with_help(make_diagnostic(VM::ParameterNotDeclared, v.span, {name}),
                                     suggest_name(name, names)));
}

}  // namespace

bool contains_name(std::string_view text, std::span<const std::string_view> names) {
    for (std::string_view n : names) {
        if (n == text) return true;
    }
    return false;
}

void check_unit(ValidationContext& ctx, const syntax::SyntaxUnit* unit,
                std::span<const std::string_view> quantities, diagnostics::Span statement_span) {
    if (unit) {
        const std::string_view written = ctx.text(unit->text);
        const auto match = lookup_unit(written);
        if (!match) {
            push(ctx, diagnostics::with_help(make_diagnostic(VM::UnknownUnit, unit->span, {written}),
                                             suggest_name(written, unit_candidates(quantities))));
        } else if (!contains_name(match->quantity->name, quantities)) {
            push(ctx, make_diagnostic(VM::WrongQuantity, unit->span,
                                      {written, match->quantity->name, join_or(quantities)}));
        }
        return;
    }
    // Without a written unit, one quantity is enough to settle it, either because it has a single
    // unit or because a default is set for it. The list must not be empty, or the statement would
    // be reported with no quantity to name.
    for (std::string_view q : quantities) {
        const Quantity* quantity = lookup_quantity(q);
        if (quantity && quantity->units.size() == 1) return;
        if (ctx.facts->unit_defaults.contains(q)) return;
    }
    push(ctx, make_diagnostic(VM::UnitRequired, statement_span, {join_or(quantities)}));
}

void check_values_statement(ValidationContext& ctx, const syntax::Statement& statement,
                            const syntax::ValuesBody& body, const PropertySpec& p) {
    const auto values = ctx.tree->get(body.values);

    // Runs over all values before the kind checks, which may return early. An undeclared head is
    // passed over here; only a declared name that is not an entity is reported.
    for (const Value& v : values) {
        if (v.kind != SyntaxValueKind::Qualified) continue;
        const auto parts = ctx.tree->get(v.parts);
        if (parts.empty()) continue;
        const std::string_view head = ctx.text(parts.front().text);
        const Declaration* d = global_named(ctx, head);
        if (d && d->kind != DeclarationKind::Entity)
            push(ctx, make_diagnostic(VM::ScalarHasNoProperties, v.span, {head}));
    }

    // m is the index of the first modifier, and the main value sits just before it. A name in
    // front of the value and the second word of a two-word label each take one place: with both, m
    // is 3 and the main value is values[2].
    size_t m = 1;
    if (p.shape == Shape::NamedValue) ++m;
    if (p.label && label_has_two_words(*p.label)) ++m;

    bool exempt = false;
    // The size test guards the index; a statement too short to hold its main value gets no message
    // from this step.
    if (p.value_kind && values.size() >= m) {
        const Value& v = values[m - 1];
        exempt = *p.value_kind == ValueKind::Number && v.kind == SyntaxValueKind::Ident &&
                 takes_parameter(ctx.block_keyword, p.name);
        if (exempt) {
            check_parameter_value(ctx, v);
            if (body.unit) {
                // The parameter's value is read as it is; a unit here would be lost.
                const std::string_view name = ctx.text(v.text());
                const std::string_view unit = ctx.text(ctx.tree->unit(body.unit)->text);
                push(ctx, make_diagnostic(VM::UnitAfterParameter, ctx.tree->unit(body.unit)->span, {unit},
                                          {name, name, unit}));
            }
        } else if (!check_main_value(ctx, p, v)) {
            return;
        }
    }

    uint64_t seen = 0;
    if (check_modifiers(ctx, p, values, m, seen) && !values.empty()) {
        for (size_t k = 0; k < p.modifiers.size(); ++k) {
            const ModifierSpec& mod = p.modifiers[k];
            // The shift binds tighter than the mask, so this reads bit k. With seen = 1, position
            // 0 was written and position 1 gives 0, which is reported if that modifier is
            // required.
            if (!mod.required || (seen >> k & 1) != 0) continue;
            push(ctx, make_diagnostic(VM::RequiresModifier, values.front().span, {p.name, mod.name}));
        }
    }

    // A parameter brings the unit of its own declaration, so asking for one here would contradict
    // the report above.
    if (exempt) return;
    if (!p.quantities.empty()) {
        check_units_property(ctx, p, values);
    } else if (p.dimension) {
        // The span views this local variable, which therefore has to outlive the call.
        const std::string_view q = *p.dimension;
        check_unit(ctx, ctx.tree->unit(body.unit), std::span<const std::string_view>(&q, 1),
                   statement.span());
    }
}

}  // namespace zrl::sema
