#include "zrl/syntax/tree_printer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/json_string.h"
#include "zrl/diagnostics/number_format.h"

namespace zrl::syntax {
namespace {

constexpr std::string_view kKeyKinds[] = {"word", "species", "delta"};
constexpr std::string_view kKeyWords[] = {"Word", "Species", "Delta"};
constexpr std::string_view kValueNames[] = {"ident", "species", "delta", "ratio", "number",
                                            "string", "date", "qualified", "raw"};
constexpr std::string_view kComparisons[] = {"<", "<=", ">", ">=", "==", "!="};
constexpr std::string_view kBinaryOps[] = {"+", "-", "*", "/", "^"};

// Tab and line feed have short escapes, a carriage return is left out, every other byte below
// 0x20 is \u00XX.
constexpr base::JsonEscapes kEscapes = [] {
    base::JsonEscapes e = base::json_escapes("\t\n");
    e.length[static_cast<unsigned char>('\r')] = 0;
    return e;
}();

void append_json_string(base::OutputBuffer& out, std::string_view text) {
    base::append_json_string(out, text, kEscapes);
}

// A number in plain notation; a value beyond the range of a double has no digits and is null.
void append_number(base::OutputBuffer& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char* at = out.room_for(diagnostics::max_plain_number_length);
    out.commit(diagnostics::put_plain_number(at, v));
}

void append_decimal(base::OutputBuffer& out, uint64_t v) {
    char* at = out.room_for(24);
    out.commit(std::to_chars(at, at + 24, v).ptr);
}

void append_span(base::OutputBuffer& out, Span s) {
    out.push_back('[');
    append_decimal(out, s.start);
    out += ", ";
    append_decimal(out, s.end);
    out.push_back(']');
}

void append_optional_text(base::OutputBuffer& out, const SyntaxTree& tree, const std::optional<Text>& t) {
    if (t) {
        append_json_string(out, tree.text(*t));
    } else {
        out += "null";
    }
}

void append_unit(base::OutputBuffer& out, const SyntaxTree& tree, UnitId id) {
    out += ", \"unit\": ";
    if (const SyntaxUnit* unit = tree.unit(id)) {
        append_json_string(out, tree.text(unit->text));
    } else {
        out += "null";
    }
}

void append_value(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source, const Value& v) {
    out += "{\"kind\": \"";
    out += kValueNames[static_cast<size_t>(v.kind)];
    out += "\", \"text\": ";
    switch (v.kind) {
        case SyntaxValueKind::Number:
            if (std::isfinite(double(v.number))) {
                out.push_back('"');
                append_number(out, v.number);
                out.push_back('"');
            } else {
                out += "null";
            }
            break;
        case SyntaxValueKind::Qualified: {
            std::string joined;
            bool first = true;
            for (const PathPart& p : tree.get(v.parts)) {
                if (!first) joined.push_back('.');
                first = false;
                joined += tree.text(p.text);
            }
            append_json_string(out, joined);
            break;
        }
        case SyntaxValueKind::Raw:
            append_json_string(out, span_text(source, v.span));
            break;
        default:
            append_json_string(out, tree.text(v.text));
    }
    out += ", \"span\": ";
    append_span(out, v.span);
    out.push_back('}');
}

// Expressions are at most kMaxNesting deep (the parser bounds them), so recursion is shallow.
void append_expr(base::OutputBuffer& out, const SyntaxTree& tree, ExprId id) {
    const SyntaxExpr& e = tree.expr(id);
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, NumberExpr>) {
                out += "{\"kind\": \"number\", \"value\": ";
                append_number(out, n.value);
            } else if constexpr (std::is_same_v<T, LiteralExpr>) {
                out += "{\"kind\": \"literal\", \"of\": ";
                append_json_string(out, description(n.kind));
            } else if constexpr (std::is_same_v<T, IdentExpr>) {
                out += "{\"kind\": \"ident\", \"name\": ";
                append_json_string(out, tree.text(n.name));
            } else if constexpr (std::is_same_v<T, QualifiedExpr>) {
                out += "{\"kind\": \"qualified\", \"path\": [";
                bool first = true;
                for (const PathPart& p : tree.get(n.path)) {
                    if (!first) out += ", ";
                    first = false;
                    append_json_string(out, tree.text(p.text));
                }
                out.push_back(']');
            } else if constexpr (std::is_same_v<T, CallId>) {
                const CallExpr& call = tree.call(n);
                out += "{\"kind\": \"call\", \"name\": ";
                append_json_string(out, tree.text(call.name));
                out += ", \"args\": [";
                bool first = true;
                for (ExprId a : tree.get(call.args)) {
                    if (!first) out += ", ";
                    first = false;
                    append_expr(out, tree, a);
                }
                out.push_back(']');
            } else if constexpr (std::is_same_v<T, UnaryExpr>) {
                out += "{\"kind\": \"unary\", \"op\": \"-\", \"operand\": ";
                append_expr(out, tree, n.operand);
            } else if constexpr (std::is_same_v<T, BinaryExpr>) {
                out += "{\"kind\": \"binary\", \"op\": \"";
                out += kBinaryOps[static_cast<size_t>(n.op)];
                out += "\", \"lhs\": ";
                append_expr(out, tree, n.lhs);
                out += ", \"rhs\": ";
                append_expr(out, tree, n.rhs);
            } else {
                out += "{\"kind\": \"error\"";
            }
        },
        e.node);
    out.push_back('}');
}

// A line feed and the spaces of the deepest indentation, so that a line break takes one copy.
constexpr size_t kIndentRoom = 8 + 4 * (kMaxNesting + 1);
struct NewLines {
    char text[1 + kIndentRoom];
    constexpr NewLines() : text() {
        text[0] = '\n';
        for (size_t i = 1; i < sizeof text; ++i) text[i] = ' ';
    }
};
constexpr NewLines kNewLines;

void newline_indent(base::OutputBuffer& out, size_t n) {
    if (n <= kIndentRoom) {
        out.append_from_block(kNewLines.text, 1 + n);
        return;
    }
    out.push_back('\n');
    out.append(n, ' ');
}

void append_statement(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source, const Statement& s,
                      size_t n);

void append_body(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source, const Statement& s,
                 size_t n) {
    std::visit(
        [&](const auto& b) {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, ValuesBody>) {
                out += "{\"kind\": \"values\", \"values\": ";
                write_value_json(out, tree, source, tree.get(b.values));
                append_unit(out, tree, b.unit);
            } else if constexpr (std::is_same_v<T, AssignmentBody>) {
                out += "{\"kind\": \"assignment\", \"target\": ";
                if (const Target* target = tree.target(b.target)) {
                    append_json_string(out, tree.text(target->text));
                } else {
                    out += "null";
                }
                out += ", \"expr\": ";
                append_expr(out, tree, b.expr);
                append_unit(out, tree, b.unit);
            } else if constexpr (std::is_same_v<T, ListBody>) {
                out += "{\"kind\": \"list\", \"items\": ";
                write_value_json(out, tree, source, tree.get(b.items));
            } else if constexpr (std::is_same_v<T, ConditionId>) {
                const ConditionBody& c = tree.condition(b);
                out += "{\"kind\": \"condition\", \"lhs\": ";
                append_expr(out, tree, c.lhs);
                out += ", \"op\": \"";
                out += kComparisons[static_cast<size_t>(c.op)];
                out += "\", \"rhs\": ";
                append_expr(out, tree, c.rhs);
                append_unit(out, tree, c.unit);
            } else if constexpr (std::is_same_v<T, NestedBody>) {
                out += "{\"kind\": \"nested\", \"statements\": [";
                bool first = true;
                for (const Statement& child : tree.get(b.statements)) {
                    if (!first) out.push_back(',');
                    first = false;
                    newline_indent(out, n + 4);
                    append_statement(out, tree, source, child, n + 4);
                }
                out.push_back(']');
            } else {
                out += "{\"kind\": \"error\"";
            }
        },
        s.body);
    out.push_back('}');
}

// Statements nest at most kMaxNesting levels (the parser bounds them).
void append_statement(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source, const Statement& s,
                      size_t n) {
    out += "{";
    newline_indent(out, n + 2);
    out += "\"key\": {\"kind\": \"";
    out += kKeyKinds[static_cast<size_t>(s.key.kind)];
    out += "\", \"text\": ";
    append_json_string(out, tree.text(s.key.text));
    out += "},";
    newline_indent(out, n + 2);
    out += "\"indent\": ";
    append_decimal(out, tree.indent(s));
    out.push_back(',');
    newline_indent(out, n + 2);
    out += "\"span\": ";
    append_span(out, s.span());
    out += ',';
    newline_indent(out, n + 2);
    out += "\"raw\": ";
    append_json_string(out, span_text(source, s.span()));
    out += ',';
    newline_indent(out, n + 2);
    out += "\"body\": ";
    append_body(out, tree, source, s, n);
    newline_indent(out, n);
    out += '}';
}

}  // namespace

std::string write_json_string(std::string_view text) {
    base::OutputBuffer out;
    append_json_string(out, text);
    return out.str();
}

void write_value_json(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                      std::span<const Value> values) {
    out.push_back('[');
    bool first = true;
    for (const Value& v : values) {
        if (!first) out += ", ";
        first = false;
        append_value(out, tree, source, v);
    }
    out.push_back(']');
}

void write_expr_json(base::OutputBuffer& out, const SyntaxTree& tree, ExprId expr) { append_expr(out, tree, expr); }

void write_statement_json(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                          const Statement& statement, size_t indent) {
    append_statement(out, tree, source, statement, indent);
}

base::OutputBuffer write_syntax_tree_json(const SyntaxTree& tree, std::string_view source) {
    base::OutputBuffer out;
    out += "{\n  \"blocks\": [";
    bool first_block = true;
    for (const Block& b : tree.blocks) {
        if (!first_block) out.push_back(',');
        first_block = false;
        out += "\n    {\n      \"keyword\": ";
        append_json_string(out, tree.text(b.keyword));
        out += ",\n      \"name\": ";
        append_optional_text(out, tree, b.name);
        out += ",\n      \"span\": ";
        append_span(out, b.span);
        out += ",\n      \"statements\": [";
        bool first = true;
        for (const Statement& s : tree.get(b.statements)) {
            if (!first) out.push_back(',');
            first = false;
            out += "\n        ";
            append_statement(out, tree, source, s, 8);
        }
        if (!first) out += "\n      ";
        out += "]\n    }";
    }
    if (!first_block) out += "\n  ";
    out += "]\n}\n";
    return out;
}

std::string write_syntax_tree_plain(const SyntaxTree& tree) {
    std::string out;
    for (const Block& b : tree.blocks) {
        out += tree.text(b.keyword);
        out.push_back(' ');
        if (b.name) out += tree.text(*b.name);
        out.push_back('\n');
        for (const Statement& s : tree.get(b.statements)) {
            out += "    ";
            out += kKeyWords[static_cast<size_t>(s.key.kind)];
            out += "(\"";
            for (char c : tree.text(s.key.text)) {
                if (c == '"' || c == '\\') out.push_back('\\');
                out.push_back(c);
            }
            out += "\")\n";
        }
    }
    return out;
}

}  // namespace zrl::syntax
