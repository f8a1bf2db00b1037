// Rules of the declaration and settings blocks: units, title, metadata, databases,
// conditions, standards, PHREEQC backends, parameters, species, isotope systems and laws.
#include "zrl/ir/lower/lowering_context.h"
#include "zrl/sema/isotope.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"

namespace zrl::ir::lower {
namespace {

using syntax::Block;
using syntax::Statement;
using syntax::SyntaxValueKind;
using syntax::Value;

// Length of the Unicode white-space character that starts `s`, or 0.
size_t leading_space(std::string_view s) {
    // Works on UTF-8 bytes, so the result is also the number of bytes to remove: 1, 2 or 3.
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // U+0085 and U+00A0, the two-byte white-space characters.
    if (s.size() >= 2 && c == 0xC2 &&
        (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0))
        return 2;
    if (s.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
        // In valid UTF-8 these are U+2000 to U+200A, U+2028, U+2029 and U+202F.
        if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
        if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
        if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    }
    return 0;
}

// Length of the Unicode white-space character that ends `s`, or 0.
size_t trailing_space(std::string_view s) {
    // Tries tails of one to three bytes and accepts one only if a single space character fills it.
    // For "a " the one-byte tail matches at once; for a text ending in U+3000 the first two tails
    // fail and the third gives 3.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        const std::string_view tail = s.substr(s.size() - n);
        if (leading_space(tail) == n) return n;
    }
    return 0;
}

// The end of the text counts as a boundary, an offset beyond it does not. Inside the text, a byte
// of the form 10xxxxxx continues a character and so is no boundary.
bool is_char_boundary(std::string_view text, size_t offset) {
    if (offset >= text.size()) return offset == text.size();
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

// Records the unit a quantity takes by default, as the text written in the source. Statements
// whose key is not in the block's catalogue entry, or whose unit is not known, leave the defaults
// as they are.
void lower_units(LoweringContext& cx, const Block& block, const sema::BlockSpec& spec) {
    for (const Statement& s : cx.statements(block)) {
        const sema::PropertySpec* property = sema::find_property_spec(spec, cx.text(s.key.text));
        if (property == nullptr) continue;
        std::optional<std::string_view> unit_text;
        if (const auto* body = values_body(s)) {
            const auto values = cx.values(body->values);
            // A unit attached to the values wins; otherwise a leading identifier is itself read as
            // the unit.
            if (body->unit) {
                unit_text = cx.text(cx.tree->unit(body->unit)->text);
            } else if (!values.empty() && values.front().kind == SyntaxValueKind::Ident) {
                unit_text = cx.text(values.front().text());
            }
        } else if (const auto* condition = cx.tree->condition(s)) {
            if (condition->unit) unit_text = cx.text(cx.tree->unit(condition->unit)->text);
        }
        if (!unit_text) continue;
        auto unit = sema::lookup_unit(*unit_text);
        if (!unit) continue;
        // The unit is stored only when its quantity is one the property admits, so a unit of
        // another quantity has no effect. A later statement for the same quantity replaces the
        // earlier one.
        for (std::string_view quantity : property->quantities) {
            if (quantity == unit->quantity->name) {
                cx.unit_defaults.insert_or_assign(std::string(quantity), std::string(*unit_text));
            }
        }
    }
}

// The title is cut from the source text rather than rebuilt from parsed values, so spacing and
// punctuation inside it survive. Only the first statement is used.
void lower_title(LoweringContext& cx, const Block& block) {
    const auto statements = cx.statements(block);
    if (statements.empty()) return;
    const diagnostics::Span span = statements.front().span();
    // Checked before the cut: substr throws for a start past the end, and an offset inside a
    // multi-byte character would leave a title that is not valid UTF-8.
    if (span.start > span.end || span.end > cx.source.size() || !is_char_boundary(cx.source, span.start) ||
        !is_char_boundary(cx.source, span.end)) {
        return;
    }
    std::string_view text = cx.source.substr(span.start, span.end - span.start);
    while (size_t n = leading_space(text)) text.remove_prefix(n);
    while (size_t n = trailing_space(text)) text.remove_suffix(n);
    // A title of nothing but white space leaves the field unset.
    if (!text.empty()) cx.graph.meta.title = std::string(text);
}

void lower_meta(LoweringContext& cx, const Block& block) {
    struct Member {
        std::string_view key;
        std::optional<std::string> Meta::*member;
    };
    // Each key is paired with a pointer to the Meta field it fills, so a new text field needs one
    // more row here and no further branch.
    static constexpr Member kMembers[] = {
        {"author", &Meta::author},           {"date", &Meta::date},
        {"version", &Meta::version},         {"language", &Meta::language},
        {"description", &Meta::description}, {"license", &Meta::license},
        {"reference", &Meta::reference},
    };
    for (const Statement& s : cx.statements(block)) {
        for (const Member& m : kMembers) {
            if (key_is(cx, s, m.key)) {
                // Assigned each time the key occurs, so the last occurrence decides.
                cx.graph.meta.*m.member = first_argument_text(cx, s);
                break;
            }
        }
    }
}

void lower_database(LoweringContext& cx, const Block& block) {
    for (const Statement& s : cx.statements(block)) {
        // Appended in source order; a statement without a text argument adds nothing.
        if (auto path = first_argument_text(cx, s))
            cx.graph.provenance.databases.push_back(DatabaseRef{*path, {}, {}});
    }
}

// Each value is converted as the quantity named in its call, except pH, which has no unit and is
// taken as the plain number. When a key is repeated the last statement decides.
void lower_conditions(LoweringContext& cx, const Block& block) {
    Conditions& c = cx.graph.conditions;
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "temperature")) {
            c.temperature_k = to_base_units(cx, s, "temperature");
        } else if (key_is(cx, s, "pressure")) {
            c.pressure_bar = to_base_units(cx, s, "pressure");
        } else if (key_is(cx, s, "pH")) {
            c.ph = first_number(cx, s);
        } else if (key_is(cx, s, "Eh")) {
            c.eh_mv = to_base_units(cx, s, "potential");
        } else if (key_is(cx, s, "ionic_strength")) {
            c.ionic_strength = to_base_units(cx, s, "molality");
        }
    }
}

// A statement is read as a name, a number and optionally the word uncertainty with a second
// number; those lacking the first two are skipped. The results go to a table of the context, not
// to the graph, and lower_isotopes looks names up there, so a standard must be lowered before the
// isotope block that uses it.
void lower_standard(LoweringContext& cx, const Block& block) {
    for (const Statement& s : cx.statements(block)) {
        const auto* body = values_body(s);
        if (body == nullptr) continue;
        const auto values = cx.values(body->values);
        if (values.size() < 2) continue;
        auto name = value_text(cx, values[0]);
        if (!name) continue;
        if (values[1].kind != SyntaxValueKind::Number) continue;
        Standard standard{*name, values[1].number(), std::nullopt};
        // For the values X, 0.002, uncertainty, 0.0001 the word is found at position 2 and 0.0001
        // is taken from position 3. The search ends at the first such word, whether or not a
        // number follows.
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].kind == SyntaxValueKind::Ident &&
                sema::equals_ignore_ascii_case(cx.text(values[i].text()), "uncertainty")) {
                if (i + 1 < values.size() && values[i + 1].kind == SyntaxValueKind::Number) {
                    standard.uncertainty = values[i + 1].number();
                }
                break;
            }
        }
        cx.standard_table.insert_or_assign(std::move(*name), std::move(standard));
    }
}

void lower_phreeqc(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    Backend backend;
    backend.name = std::string(*name);
    std::optional<std::string> input_path;
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "mode")) {
            auto word = first_argument_text(cx, s);
            // Anything but the exact word series, a missing argument included, selects oneshot.
            backend.mode = word && *word == "series" ? BackendMode::series : BackendMode::oneshot;
        } else if (key_is(cx, s, "input") || key_is(cx, s, "input_file")) {
            input_path = last_argument_text(cx, s);
        } else if (key_is(cx, s, "database")) {
            backend.database = first_argument_text(cx, s);
        } else if (key_is(cx, s, "export")) {
            const auto* body = values_body(s);
            if (body == nullptr || body->values.empty()) continue;
            const auto values = cx.values(body->values);
            auto column = value_text(cx, values.front());
            // The first value names the column and the last, which must be an identifier, names
            // the parameter; words between them are ignored.
            if (!column || values.back().kind != SyntaxValueKind::Ident) continue;
            // The parameter is added without a value, and the export keeps its index.
            const Index parameter =
                add_parameter(cx, std::nullopt, cx.text(values.back().text()), std::nullopt);
            backend.exports.push_back(BackendExport{std::move(*column), parameter});
        }
    }
    // A backend enters the graph only with an input path.
    if (!input_path) return;
    backend.input_path = std::move(*input_path);
    cx.graph.backends.push_back(std::move(backend));
}

void lower_parameters(LoweringContext& cx, const Block& block) {
    for (const Statement& s : cx.statements(block)) {
        const auto* assignment = s.as<syntax::AssignmentBody>();
        if (assignment == nullptr) continue;
        Expr value = lower_expr(cx, cx.expr(assignment->expr), std::nullopt);
        // The unit written after the expression is applied to the lowered expression as a whole,
        // before the parameter is stored.
        value = apply_assignment_unit(std::move(value), cx.tree->unit(assignment->unit), cx);
        add_parameter(cx, std::nullopt, cx.text(s.key.text), std::move(value));
    }
}

void lower_species(LoweringContext& cx, const Block& block) {
    for (const Statement& s : cx.statements(block)) {
        if (auto formula = first_argument_text(cx, s)) intern_species(cx, *formula);
    }
}

void lower_isotopes(LoweringContext& cx, const Block& block) {
    const auto statements = cx.statements(block);
    // The mode is found in a pass of its own because it governs every ratio in the block,
    // including those written above it.
    bool relative = false;
    for (const Statement& s : statements) {
        if (!key_is(cx, s, "mode")) continue;
        auto word = first_argument_text(cx, s);
        if (word && *word == "relative") relative = true;
    }
    for (const Statement& s : statements) {
        const auto* body = values_body(s);
        if (body == nullptr || body->values.empty()) continue;
        const auto values = cx.values(body->values);
        if (values.front().kind != SyntaxValueKind::Ratio) continue;
        const std::string_view notation = cx.text(values.front().text());
        auto parsed = sema::parse_isotope_ratio(notation);
        if (!parsed) continue;
        std::optional<Standard> standard;
        bool named = false;
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].kind != SyntaxValueKind::Ident ||
                !sema::equals_ignore_ascii_case(cx.text(values[i].text()), "standard"))
                continue;
            // The value after the word standard is looked up by name. A name that is absent from
            // the table leaves named false, so the relative fallback below can still apply.
            if (i + 1 < values.size()) {
                if (auto standard_name = value_text(cx, values[i + 1])) {
                    if (auto it = cx.standard_table.find(*standard_name); it != cx.standard_table.end()) {
                        standard = it->second;
                        named = true;
                    }
                }
            }
            break;
        }
        // A named standard takes precedence; in relative mode the ratio 1.0 stands in for a
        // missing one. Otherwise the system is left without a standard, the case in which
        // lower_model may ask the databases.
        if (!named && relative) standard = Standard{"relative", 1.0, std::nullopt};
        // The index is the place the system will take, so the push_back below must stay the only
        // addition to the list in between.
        const auto index = static_cast<Index>(cx.graph.isotopes.size());
        cx.isotope_table.insert_or_assign(std::string(notation), index);
        IsotopeSystem system;
        system.id = index;
        system.notation = std::string(notation);
        system.element = parsed->element;
        system.heavy_mass = parsed->numerator_mass;
        system.light_mass = parsed->denominator_mass;
        system.standard = std::move(standard);
        system.relative = relative;
        cx.graph.isotopes.push_back(std::move(system));
    }
}

// Turns the first statement into an expression for alpha, whichever of the three quantities it was
// written in. No statements give nothing and no report; a first statement that is not an
// assignment is reported.
std::optional<Expr> lower_law(LoweringContext& cx, std::span<const Statement> statements,
                              std::string_view law_name) {
    if (statements.empty()) return std::nullopt;
    const Statement& first = statements.front();
    const auto* assignment = first.as<syntax::AssignmentBody>();
    if (assignment == nullptr) {
        report_message(cx, sema::ValidationMessage::LawNeedsAssignment, first.span(), {});
        return std::nullopt;
    }
    Expr e = lower_expr(cx, cx.expr(assignment->expr), law_name);
    if (key_is(cx, first, "alpha")) return e;
    if (key_is(cx, first, "epsilon")) {
        // alpha = 1 + epsilon / 1000, so an epsilon of 5 gives 1.005.
        return Expr::binary(BinaryOp::add, Expr::constant(1.0),
                            Expr::binary(BinaryOp::divide, std::move(e), Expr::constant(1000.0)));
    }
    // Another key is reported, and the expression is still built in the form used for
    // 1000ln_alpha.
    if (!key_is(cx, first, "1000ln_alpha")) {
        report_message(cx, sema::ValidationMessage::NotALawQuantity, first.key.span(),
                       {cx.text(first.key.text)});
    }
    // alpha = exp(value / 1000), so a value of 10 gives exp(0.01), about 1.01005.
    return Expr::call(MathFunction::exp,
                      {Expr::binary(BinaryOp::divide, std::move(e), Expr::constant(1000.0))});
}

void lower_law_block(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    // A law that could not be built leaves the table untouched, while a second one of the same
    // name replaces the first.
    if (auto law = lower_law(cx, cx.statements(block), *name)) {
        cx.law_table.insert_or_assign(std::string(*name), std::move(*law));
    }
}

}  // namespace zrl::ir::lower
