// The operations that the block rules share.
#include <cmath>
#include <limits>

#include "base/decimal.h"
#include "zrl/diagnostics/number_format.h"
#include "zrl/ir/lower/lowering_context.h"
#include "zrl/ir/variant_names.h"
#include "zrl/sema/analysis.h"
#include "zrl/sema/isotope.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"
#include "zrl/sema/vocabulary.h"

namespace zrl::ir::lower {
namespace {

using syntax::SyntaxValueKind;
using syntax::Value;

// Turns parsed statement values and expressions into plain texts, numbers, table indices and graph
// expressions for the rules that build the graph. Text and numbers are read from the syntax tree
// through the shared context, names are resolved against its tables, and new species and
// parameters are appended to its graph, with an index equal to their position. Parameters must
// therefore be added before an expression that uses them is lowered. Failures come back as an
// empty optional, or, inside expressions, as a NaN constant that constant folding refuses, so
// lowering can go on after a problem has been reported.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Deeper than any tree the parser builds; guards the recursive walks below.
constexpr int kMaxDepth = 4 * static_cast<int>(syntax::kMaxNesting);

// Brackets count as separators too, so a list that was kept as one raw stretch splits the same way
// with or without them.
bool is_separator(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '[' || c == ']' || c == '\r' || c == '\n';
}

// The pieces of an unreadable stretch between commas, brackets and white space.
template <class F>
void for_each_piece(std::string_view text, F&& f) {
    // For "[1, 2.5]" the callback gets "1" and then "2.5". The pieces are views into the given
    // text, so a callback that keeps one must copy it.
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !is_separator(text[j])) ++j;
        // Separators at the end leave i and j both at the end of the text; without this test an
        // empty piece would be passed on.
        if (j > i) f(text.substr(i, j - i));
        i = j;
    }
}

// A decimal number: an optional sign, digits with an optional fraction, an optional exponent.
bool is_decimal_text(std::string_view t) {
    // The index i is shared with the digits lambda, which moves it past a run of digits and
    // returns the length of that run. For "-1.5e3" the mantissa count is 1 + 1 = 2 and the
    // exponent has one digit, so the text is accepted.
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - start;
    };
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits may stand on either side of the point, so "5." and ".5" pass, while "." and "-" have
    // none and fail.
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        // An exponent mark must be followed by digits: "1e" and "1e+" are refused.
        if (digits() == 0) return false;
    }
    // Anything left over makes the text no number, as with "12m" or the second point in "1.2.3".
    return i == t.size();
}

// Folds an expression to a number by walking it bottom up, and gives up at the first part without
// a fixed value, such as a parameter, the temperature or the time. The result itself is not
// checked: a division by zero yields infinity or NaN as a value, so callers that need a finite
// number must test for it, as apply_assignment_unit does.
std::optional<double> evaluate(const Expr& expr, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    return std::visit(
        [&](const auto& node) -> std::optional<double> {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, ExprConstant>) {
                // NaN constants are the placeholders that lower_expr_at leaves for parts it could
                // not lower. Refusing them here keeps a whole expression from passing as constant
                // when one piece of it failed.
                if (std::isnan(node.value)) return std::nullopt;
                return node.value;
            } else if constexpr (std::is_same_v<T, ExprUnary>) {
                auto v = evaluate(*node.operand, depth + 1);
                if (!v) return std::nullopt;
                return -*v;
            } else if constexpr (std::is_same_v<T, ExprBinary>) {
                auto a = evaluate(*node.lhs, depth + 1);
                if (!a) return std::nullopt;
                auto b = evaluate(*node.rhs, depth + 1);
                if (!b) return std::nullopt;
                switch (node.op) {
                    case BinaryOp::add:
                        return *a + *b;
                    case BinaryOp::subtract:
                        return *a - *b;
                    case BinaryOp::multiply:
                        return *a * *b;
                    case BinaryOp::divide:
                        return *a / *b;
                    case BinaryOp::power:
                        return std::pow(*a, *b);
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ExprCall>) {
                std::vector<double> args;
                for (const Expr& arg : node.args) {
                    auto v = evaluate(arg, depth + 1);
                    if (!v) return std::nullopt;
                    args.push_back(*v);
                }
                // A call with the wrong number of arguments has no value: pow needs two, min and
                // max at least one, the others exactly one.
                const size_t n = args.size();
                switch (node.function) {
                    case MathFunction::exp:
                        return n == 1 ? std::optional(std::exp(args[0])) : std::nullopt;
                    case MathFunction::ln:
                        return n == 1 ? std::optional(std::log(args[0])) : std::nullopt;
                    case MathFunction::log10:
                        return n == 1 ? std::optional(std::log10(args[0])) : std::nullopt;
                    case MathFunction::sqrt:
                        return n == 1 ? std::optional(std::sqrt(args[0])) : std::nullopt;
                    case MathFunction::abs:
                        return n == 1 ? std::optional(std::fabs(args[0])) : std::nullopt;
                    case MathFunction::pow:
                        return n == 2 ? std::optional(std::pow(args[0], args[1])) : std::nullopt;
                    case MathFunction::min:
                    case MathFunction::max: {
                        if (n == 0) return std::nullopt;
                        double r = args[0];
                        for (size_t i = 1; i < n; ++i) {
                            // fmin and fmax ignore a NaN operand when the other one is a number,
                            // so a NaN argument does not spread through min and max as it does
                            // through arithmetic.
                            r = node.function == MathFunction::min ? std::fmin(r, args[i])
                                                                   : std::fmax(r, args[i]);
                        }
                        return r;
                    }
                }
                return std::nullopt;
            } else {
                return std::nullopt;
            }
        },
        expr.node);
}

// Builds the graph expression by recursion over the syntax tree. The owner is handed down
// unchanged, so names at each depth are looked up in the same block first. The function always
// returns an expression: where a part cannot be lowered, a NaN constant takes its place and the
// rest is still lowered, so several problems in one expression can be reported in one pass.
Expr lower_expr_at(LoweringContext& cx, const syntax::SyntaxExpr& expr,
                   const std::optional<std::string_view>& owner, int depth) {
    if (depth > kMaxDepth) return Expr::constant(kNaN);
    using namespace syntax;
    switch (expr.kind()) {
        case SyntaxExprKind::Number:
            return Expr::constant(expr.as<NumberExpr>()->value);
        case SyntaxExprKind::Ident: {
            const std::string_view name = cx.text(expr.as<IdentExpr>()->name);
            // The order of these tests decides what a name means: T and time come first, then
            // built-in constants, and parameters last. A parameter that shares a name with one of
            // the former is not reachable from an expression. The comparison with T and time is
            // case-sensitive, unlike key_is.
            if (name == "T") return Expr::temperature();
            if (name == "time") return Expr::time();
            if (const sema::Constant* c = sema::lookup_builtin_constant(name))
                return Expr::constant(c->value);
            auto hit = find_parameter(cx, name, owner);
            if (!hit) {
                report_problem(cx, diagnostics::DiagnosticCode::ZR107, expr.span,
                               "`" + std::string(name) + "` names no parameter known here",
                               "declare it in PARAMETERS, or in this block with a parameter statement");
                return Expr::constant(kNaN);
            }
            return Expr::parameter(*hit);
        }
        case SyntaxExprKind::Call: {
            const CallExpr& call = *cx.tree->call(expr);
            const std::string_view name = cx.text(call.name);
            // The position in math_function_names is cast straight to MathFunction, so the table
            // and the enum must keep the same order; reordering only one of them would silently
            // swap functions.
            for (size_t f = 0; f < math_function_names.size(); ++f) {
                if (math_function_names[f] != name) continue;
                std::vector<Expr> args;
                for (ExprId arg : cx.tree->get(call.args)) {
                    args.push_back(lower_expr_at(cx, cx.expr(arg), owner, depth + 1));
                }
                return Expr::call(static_cast<MathFunction>(f), std::move(args));
            }
            report_problem(cx, diagnostics::DiagnosticCode::ZR107, call.name_span,
                           "`" + std::string(name) + "` is not a function",
                           "known: abs, exp, ln, log10, max, min, pow, sqrt");
            return Expr::constant(kNaN);
        }
        case SyntaxExprKind::Unary:
            return Expr::unary(UnaryOp::negate,
                               lower_expr_at(cx, cx.expr(expr.as<UnaryExpr>()->operand), owner, depth + 1));
        case SyntaxExprKind::Binary: {
            const BinaryExpr& b = *expr.as<BinaryExpr>();
            // The operands are lowered in separate statements, which fixes their order: problems
            // on the left are reported before those on the right. Nested inside one call, the
            // order would be up to the compiler.
            Expr lhs = lower_expr_at(cx, cx.expr(b.lhs), owner, depth + 1);
            Expr rhs = lower_expr_at(cx, cx.expr(b.rhs), owner, depth + 1);
            BinaryOp op = BinaryOp::add;
            switch (b.op) {
                case SyntaxBinaryOp::Add:
                    op = BinaryOp::add;
                    break;
                case SyntaxBinaryOp::Subtract:
                    op = BinaryOp::subtract;
                    break;
                case SyntaxBinaryOp::Multiply:
                    op = BinaryOp::multiply;
                    break;
                case SyntaxBinaryOp::Divide:
                    op = BinaryOp::divide;
                    break;
                case SyntaxBinaryOp::Power:
                    op = BinaryOp::power;
                    break;
            }
            return Expr::binary(op, std::move(lhs), std::move(rhs));
        }
        case SyntaxExprKind::Literal:
            report_problem(cx, diagnostics::DiagnosticCode::ZR202, expr.span,
                           "a " + std::string(syntax::description(expr.as<LiteralExpr>()->kind)) +
                               " cannot be computed with",
                           "an expression combines numbers, parameters, T, time and functions");
            return Expr::constant(kNaN);
        case SyntaxExprKind::Qualified:
            report_problem(
                cx, diagnostics::DiagnosticCode::ZR109, expr.span,
                "`" + std::string(span_text(cx.source, expr.span)) + "` cannot be read inside an expression",
                "an expression combines numbers, parameters, T, time and functions");
            return Expr::constant(kNaN);
        // Adds no report of its own; the NaN constant merely marks the value as unusable.
        case SyntaxExprKind::Error:
            return Expr::constant(kNaN);
    }
    return Expr::constant(kNaN);
}

}  // namespace

// The context is const here, yet the list of problems still grows through it, so read-only helpers
// can report as well.
void report_problem(const LoweringContext& cx, diagnostics::DiagnosticCode code, diagnostics::Span span,
                    std::string label, std::string help) {
    diagnostics::push_diagnostic(
        cx.problems,
        diagnostics::with_help(diagnostics::new_diagnostic(code, span, std::move(label)), std::move(help)));
}

void report_message(const LoweringContext& cx, sema::ValidationMessage message, diagnostics::Span span,
                    std::initializer_list<std::string_view> args,
                    std::initializer_list<std::string_view> help_args) {
    diagnostics::push_diagnostic(cx.problems, sema::make_diagnostic(message, span, args, help_args));
}

// Takes the numbers of the whole tree rather than of one statement, so it does not belong in a
// rule that runs per statement.
void report_non_finite_numbers(const LoweringContext& cx) {
    diagnostics::extend_diagnostics(cx.problems, sema::non_finite_numbers(*cx.tree, cx.source));
}

// ---- statements and values -----------------------------------------------------------------

bool key_is(const LoweringContext& cx, const syntax::Statement& statement, std::string_view name) {
    return sema::equals_ignore_ascii_case(cx.text(statement.key.text), name);
}

// Gives one value as text whatever its kind, with numbers going through the formatter instead of
// being copied from the source. A raw stretch has no single text and yields nothing;
// list_item_texts splits those into pieces.
std::optional<std::string> value_text(const LoweringContext& cx, const Value& value) {
    switch (value.kind) {
        case SyntaxValueKind::Number:
            return diagnostics::format_value_text(value.number());
        case SyntaxValueKind::Qualified: {
            std::string out;
            for (const syntax::PathPart& part : cx.tree->get(value.parts)) {
                // The point goes in front of each part but the first, so the parts "a" and "b"
                // give "a.b".
                if (!out.empty()) out += '.';
                out += cx.text(part.text);
            }
            return out;
        }
        case SyntaxValueKind::Raw:
            return std::nullopt;
        default:
            return std::string(cx.text(value.text()));
    }
}

// Null when the statement has another kind of body; the readers below turn that into an empty
// result.
const syntax::ValuesBody* values_body(const syntax::Statement& statement) {
    return statement.as<syntax::ValuesBody>();
}

// Looks at the first value only: if that one is raw, the result is empty even when readable values
// follow.
std::optional<std::string> first_argument_text(const LoweringContext& cx,
                                               const syntax::Statement& statement) {
    const auto* body = values_body(statement);
    if (body == nullptr || body->values.empty()) return std::nullopt;
    return value_text(cx, cx.values(body->values).front());
}

std::optional<std::string> last_argument_text(const LoweringContext& cx, const syntax::Statement& statement) {
    const auto* body = values_body(statement);
    // The emptiness test must come before back(), which is undefined on an empty span.
    if (body == nullptr || body->values.empty()) return std::nullopt;
    return value_text(cx, cx.values(body->values).back());
}

// Raw values are left out, so the result can be shorter than the input and its positions need not
// match those of the values.
std::vector<std::string> value_texts(const LoweringContext& cx, std::span<const Value> values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const Value& v : values) {
        if (auto t = value_text(cx, v)) out.push_back(std::move(*t));
    }
    return out;
}

std::vector<double> value_numbers(std::span<const Value> values) {
    std::vector<double> out;
    for (const Value& v : values) {
        if (v.kind == SyntaxValueKind::Number) out.push_back(v.number());
    }
    return out;
}

// An empty optional means that the body is neither a list nor plain values, while an empty vector
// means a list without usable items. In a list body raw items are dropped; in a values body they
// are split, so a raw "[A, B]" still gives "A" and "B".
std::optional<std::vector<std::string>> list_item_texts(const LoweringContext& cx,
                                                        const syntax::Statement& statement) {
    if (const auto* list = statement.as<syntax::ListBody>()) return value_texts(cx, cx.values(list->items));
    const auto* body = values_body(statement);
    if (body == nullptr) return std::nullopt;
    std::vector<std::string> out;
    for (const Value& v : cx.values(body->values)) {
        if (v.kind == SyntaxValueKind::Raw) {
            for_each_piece(cx.text(v.text()), [&](std::string_view piece) { out.emplace_back(piece); });
        } else if (auto t = value_text(cx, v)) {
            out.push_back(std::move(*t));
        }
    }
    return out;
}

std::optional<std::vector<double>> list_item_numbers(const LoweringContext& cx,
                                                     const syntax::Statement& statement) {
    if (const auto* list = statement.as<syntax::ListBody>()) return value_numbers(cx.values(list->items));
    const auto* body = values_body(statement);
    if (body == nullptr) return std::nullopt;
    std::vector<double> out;
    for (const Value& v : cx.values(body->values)) {
        if (v.kind == SyntaxValueKind::Number) {
            out.push_back(v.number());
        } else if (v.kind == SyntaxValueKind::Raw) {
            for_each_piece(cx.text(v.text()), [&](std::string_view piece) {
                // The test keeps words out of the conversion: from a raw "1e-3, x, 2" only 1e-3
                // and 2 are taken, and x is dropped without a report.
                if (is_decimal_text(piece)) out.push_back(base::decimal_to_double(piece));
            });
        }
    }
    return out;
}

// Skips values of other kinds, so a word in front of the number does no harm; numbers after the
// first are ignored.
std::optional<double> first_number(const LoweringContext& cx, const syntax::Statement& statement) {
    const auto* body = values_body(statement);
    if (body == nullptr) return std::nullopt;
    for (const Value& v : cx.values(body->values)) {
        if (v.kind == SyntaxValueKind::Number) return v.number();
    }
    return std::nullopt;
}

// Converts the first number of a statement with the first unit source that applies: a unit written
// with the body, a leading word, the default set for the quantity, or the quantity's only known
// unit. An empty result means that there was no number, no known unit, or an overflow, and only
// the overflow is reported here.
std::optional<double> to_base_units(const LoweringContext& cx, const syntax::Statement& statement,
                                    std::string_view quantity) {
    const auto* body = values_body(statement);
    if (body == nullptr) return std::nullopt;
    const auto values = cx.values(body->values);
    const Value* number = nullptr;
    for (const Value& v : values) {
        if (v.kind == SyntaxValueKind::Number) {
            number = &v;
            break;
        }
    }
    if (number == nullptr) return std::nullopt;
    std::string_view unit_text;
    bool found = false;
    if (body->unit) {
        unit_text = cx.text(cx.tree->unit(body->unit)->text);
        found = true;
    } else if (!values.empty() && values.front().kind == SyntaxValueKind::Ident) {
        unit_text = cx.text(values.front().text());
        found = true;
    } else if (auto it = cx.unit_defaults.find(quantity); it != cx.unit_defaults.end()) {
        unit_text = it->second;
        found = true;
    } else if (const sema::Quantity* q = sema::lookup_quantity(quantity);
               q != nullptr && q->units.size() == 1) {
        unit_text = q->units.front().name;
        found = true;
    }
    if (!found) return std::nullopt;
    auto unit = sema::lookup_unit(unit_text);
    if (!unit) return std::nullopt;
    const double value = sema::to_base(*unit->unit, number->number());
    // Only a finite number that the conversion itself pushes out of range counts as overflow. A
    // number that was already infinite is not reported here, and its converted value is returned.
    if (!std::isfinite(value) && std::isfinite(double(number->number()))) {
        report_message(cx, sema::ValidationMessage::BaseUnitOverflow, number->span, {quantity});
        return std::nullopt;
    }
    return value;
}

// ---- tables --------------------------------------------------------------------------------

Index intern_species(LoweringContext& cx, std::string_view formula) {
    if (auto it = cx.species_table.find(formula); it != cx.species_table.end()) return it->second;
    // The index must be taken before the push, because it is the position the new entry will have
    // in graph.species.
    const auto index = static_cast<Index>(cx.graph.species.size());
    cx.species_table.emplace(std::string(formula), index);
    std::optional<std::string> element;
    // Only the leading symbol is read: "CO2" gives "C" because O is a capital, and "He" gives
    // "He". A formula that starts with a digit or a small letter gets no element.
    if (!formula.empty() && formula[0] >= 'A' && formula[0] <= 'Z') {
        element = std::string(1, formula[0]);
        if (formula.size() > 1 && formula[1] >= 'a' && formula[1] <= 'z') *element += formula[1];
    }
    cx.graph.species.push_back(Species{index, std::string(formula), std::move(element)});
    return index;
}

// Builds one flat lookup key from owner and name. The leading byte separates owned from global
// parameters, and the zero byte ends the owner, so owner "ab" with name "c" differs from owner "a"
// with name "bc". The returned view points into the buffer and is valid only until the buffer
// changes, so a key that is to be stored must be copied.
std::string_view parameter_key(std::string& buffer, const std::optional<std::string_view>& owner,
                               std::string_view name) {
    buffer.clear();
    if (owner) {
        buffer += '\x02';
        buffer += *owner;
        buffer += '\0';
    } else {
        buffer += '\x01';
    }
    buffer += name;
    return buffer;
}

Index add_parameter(LoweringContext& cx, const std::optional<std::string_view>& owner, std::string_view name,
                    std::optional<Expr> value) {
    const auto index = static_cast<Index>(cx.graph.parameters.size());
    // A repeated declaration under the same owner redirects the name to the new index. The earlier
    // entry stays in graph.parameters, so expressions that were already lowered keep their
    // meaning.
    cx.parameter_table.insert_or_assign(std::string(parameter_key(cx.key_buffer, owner, name)), index);
    Parameter p;
    p.id = index;
    p.name = std::string(name);
    if (owner) p.owner = std::string(*owner);
    p.value = std::move(value);
    cx.graph.parameters.push_back(std::move(p));
    return index;
}

// A parameter of the owner hides a global one of the same name; without an owner only the globals
// are searched. Both lookups write their key into the shared key_buffer, which is why the context
// cannot be const.
std::optional<Index> find_parameter(LoweringContext& cx, std::string_view name,
                                    const std::optional<std::string_view>& owner) {
    auto& table = cx.parameter_table;
    if (owner) {
        if (auto it = table.find(parameter_key(cx.key_buffer, owner, name)); it != table.end())
            return it->second;
    }
    if (auto it = table.find(parameter_key(cx.key_buffer, std::nullopt, name)); it != table.end())
        return it->second;
    return std::nullopt;
}

// Searches the reservoirs only; processes have their own table and go through find_process.
std::optional<Index> lookup_index(const LoweringContext& cx, std::string_view name) {
    if (auto it = cx.reservoir_table.find(name); it != cx.reservoir_table.end()) return it->second;
    return std::nullopt;
}

// Unknown names are skipped without a report, so the result may be shorter than the input. Order
// and duplicates are kept.
std::vector<Index> reservoir_indices(const LoweringContext& cx, std::span<const std::string> names) {
    std::vector<Index> out;
    for (const std::string& n : names) {
        if (auto i = lookup_index(cx, n)) out.push_back(*i);
    }
    return out;
}

std::optional<Index> find_process(const LoweringContext& cx, std::string_view name) {
    if (auto it = cx.process_table.find(name); it != cx.process_table.end()) return it->second;
    return std::nullopt;
}

// Same rule as reservoir_indices: names without a process simply drop out, and a caller that must
// report them has to check with find_process.
std::vector<Index> process_ids(const LoweringContext& cx, std::span<const std::string> names) {
    std::vector<Index> out;
    for (const std::string& n : names) {
        if (auto i = find_process(cx, n)) out.push_back(*i);
    }
    return out;
}

// ---- expressions ---------------------------------------------------------------------------

Expr lower_expr(LoweringContext& cx, const syntax::SyntaxExpr& expr,
                const std::optional<std::string_view>& owner) {
    return lower_expr_at(cx, expr, owner, 0);
}

Expr copy_expr(const Expr& expr) {
    return Expr(expr);
}

// Empty if the expression depends on anything not fixed, or holds the NaN placeholder of a failed
// lowering.
std::optional<double> constant_value(const Expr& expr) {
    return evaluate(expr, 0);
}

// Brings an assigned value to base units. A constant is converted at once and stays a single
// constant; anything else gets the conversion wrapped around it as expression nodes. Without a
// unit, or with an unknown one, the value is returned as it came, with no report.
Expr apply_assignment_unit(Expr value, const syntax::SyntaxUnit* unit, const LoweringContext& cx) {
    if (!unit) return value;
    auto match = sema::lookup_unit(cx.text(unit->text));
    if (!match) return value;
    if (auto c = constant_value(value)) {
        const double converted = sema::to_base(*match->unit, *c);
        // A conversion that overflows is not stored as a constant; the code below then keeps it as
        // an unevaluated expression.
        if (std::isfinite(converted)) return Expr::constant(converted);
    }
    // value * scale + offset, in the order of the conversion.
    if (match->unit->scale != 1.0) {
        value = Expr::binary(BinaryOp::multiply, std::move(value), Expr::constant(match->unit->scale));
    }
    if (match->unit->offset != 0.0) {
        value = Expr::binary(BinaryOp::add, std::move(value), Expr::constant(match->unit->offset));
    }
    return value;
}

// Both the element and the heavy mass must match, since one element can have several systems. The
// first match wins.
std::optional<Index> isotope_of_delta(const LoweringContext& cx, std::string_view delta_symbol) {
    auto symbol = sema::strip_delta_prefix(delta_symbol);
    if (!symbol) return std::nullopt;
    for (const IsotopeSystem& system : cx.graph.isotopes) {
        if (system.element == symbol->element && system.heavy_mass == symbol->mass) return system.id;
    }
    return std::nullopt;
}

// Turns a delta value, given in parts per thousand relative to a standard, into an absolute
// isotope ratio, paired with the id of its system. The isotope systems must already be in the
// graph, otherwise nothing is found and the result is empty.
std::optional<std::pair<double, Index>> delta_to_ratio(const LoweringContext& cx,
                                                       const syntax::Statement& statement,
                                                       std::string_view delta_symbol) {
    const auto* body = values_body(statement);
    if (body == nullptr) return std::nullopt;
    const Value* number = nullptr;
    for (const Value& v : cx.values(body->values)) {
        if (v.kind == SyntaxValueKind::Number) {
            number = &v;
            break;
        }
    }
    if (number == nullptr) return std::nullopt;
    auto system = isotope_of_delta(cx, delta_symbol);
    if (!system) return std::nullopt;
    // The id is used as a position here, so each system must sit in graph.isotopes at the index
    // equal to its id.
    const IsotopeSystem& s = cx.graph.isotopes[*system];
    std::optional<double> standard_ratio;
    if (s.standard) {
        standard_ratio = s.standard->ratio;
    } else if (cx.database_standard) {
        // The system keeps no standard of its own: the run adopts the same database entry.
        standard_ratio = cx.database_standard(cx.graph, s);
        // Only a database that was asked and had no entry leads to a report. Where no database
        // lookup is set, the result is empty and it is left to the caller to react.
        if (!standard_ratio) {
            // Parsing the symbol again cannot fail at this point, because isotope_of_delta has
            // already accepted the same text.
            const auto symbol = sema::strip_delta_prefix(delta_symbol);
            report_message(cx, sema::ValidationMessage::NoStandard, statement.key.span(),
                           {std::to_string(symbol->mass), symbol->element});
        }
    }
    if (!standard_ratio) return std::nullopt;
    // With a delta of -25 and a standard ratio of 0.01 this is (-0.025 + 1) * 0.01 = 0.00975; a
    // delta of 0 gives the standard itself.
    return std::pair{(number->number() / 1000.0 + 1.0) * *standard_ratio, s.id};
}

}  // namespace zrl::ir::lower
