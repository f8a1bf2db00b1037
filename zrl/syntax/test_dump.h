// Compact one-line forms of tokens, trees and diagnostics for the syntax tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/diagnostics/number_format.h"
#include "zrl/syntax/lexer.h"
#include "zrl/syntax/parser.h"

namespace zrl::syntax::testing {

// The names are indexed by enumerator value, so they must stay in the order of TokenKind: Number
// has value 2 and picks the third entry. Too many names fail to compile, but a missing one leaves
// an empty view at the end without an error.
inline std::string_view kind_name(TokenKind k) {
    static constexpr std::array<std::string_view, kTokenKindCount> names = {
        "Identifier", "Species",   "Number",     "String",      "IsotopeRatio", "DeltaSymbol",
        "Date",       "Equals",    "Plus",       "Minus",       "Star",         "Slash",
        "Caret",      "Less",      "LessEqual",  "Greater",     "GreaterEqual", "EqualEqual",
        "NotEqual",   "LeftParen", "RightParen", "LeftBracket", "RightBracket", "Comma",
        "Dot",        "Comment",   "EndOfLine",  "EndOfFile",   "Unrecognised"};
    return names[static_cast<size_t>(k)];
}

// "Number(53) Slash Identifier(Crx) EndOfFile": kinds, with their texts where these vary.
inline std::string dump_tokens(std::string_view source, const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (!out.empty()) out += ' ';
        out += kind_name(t.kind);
        // Relies on the order of the enumeration: the kinds up to Date are those whose text
        // varies, and Equals starts the fixed operators and punctuation. A new kind with varying
        // text must go before Equals or be added to this condition.
        if (t.kind <= TokenKind::Date || t.kind == TokenKind::Comment || t.kind == TokenKind::Unrecognised) {
            out += '(';
            append_token_text(out, source, t);
            out += ')';
        }
    }
    return out;
}

// "ZR001 [3,4) unexpected character; ZR002 ..."
inline std::string dump_diagnostics(const diagnostics::DiagnosticList& list) {
    // Keeps the order of the list, since tests check it, and gives "" for an empty list. The file
    // id is not printed, so a test that cares about it must look at the diagnostic itself.
    std::string out;
    for (const auto& d : list) {
        if (!out.empty()) out += "; ";
        out += diagnostics::code_text(d.code);
        out += " [" + std::to_string(d.span.start) + "," + std::to_string(d.span.end) + ")";
        if (d.label) out += " " + *d.label;
    }
    return out;
}

// Every record of every array of the tree, field by field (indices, offsets, texts as
// offset and size): equal dumps mean equal trees, down to where each record sits.
inline std::string dump_arrays(const SyntaxTree& t) {
    std::string out;
    // A comma ends each field and a space each record, so neighbouring numbers cannot run
    // together: 1,23 and 12,3 stay different.
    auto put = [&out](std::initializer_list<uint64_t> fields) {
        for (const uint64_t f : fields) out += std::to_string(f) + ',';
        out += ' ';
    };
    // Packs two 32-bit halves into one number: offset 3 with size 5 becomes 3 * 2^32 + 5. The
    // kPooled bit stays in the size, so a pooled text differs from a plain slice of the same
    // bytes.
    auto text = [](Text x) { return (uint64_t{x.offset} << 32) | x.size; };
    auto span = [](Span x) { return (uint64_t{x.start} << 32) | x.end; };
    // Compares doubles by their bits rather than as printed decimals, so that even 0.0 and -0.0,
    // or values differing in the last bit, give different dumps.
    auto bits = [](double d) {
        uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    };
    out += "blocks ";
    // A missing name is written as 1, which would be a one-byte text at offset 0. No real name can
    // sit there, because the block's keyword comes before it.
    for (const Block& b : t.blocks)
        put({text(b.keyword), b.name ? text(*b.name) : 1, b.statements.first, b.statements.count,
             span(b.span)});
    out += "\nstatements ";
    for (const Statement& s : t.statements) {
        // The index of the body's alternative comes first and tells how to read the fields after
        // it. An ErrorBody has no more fields. A missing unit or target appears as its kNone
        // index, 4294967295.
        put({text(s.key.text), static_cast<uint64_t>(s.key.kind), s.end, s.body.index()});
        if (const auto* v = s.as<ValuesBody>()) put({v->values.first, v->values.count, v->unit.index});
        if (const auto* a = s.as<AssignmentBody>()) put({a->target.index, a->expr.index, a->unit.index});
        if (const auto* l = s.as<ListBody>()) put({l->items.first, l->items.count});
        if (const auto* c = s.as<ConditionId>()) put({c->index});
        if (const auto* n = s.as<NestedBody>()) put({n->statements.first, n->statements.count});
    }
    out += "\nvalues ";
    for (const Value& v : t.values) {
        // text() is empty for Number and Qualified values, which keep other data in the same
        // storage, so these two kinds write 0 here and their real content below.
        put({span(v.span), text(v.text()), static_cast<uint64_t>(v.kind)});
        if (v.kind == SyntaxValueKind::Number) put({bits(v.number())});
        if (v.kind == SyntaxValueKind::Qualified) put({v.parts.first, v.parts.count});
    }
    out += "\nparts ";
    for (const PathPart& p : t.path_parts) put({text(p.text), span(p.span)});
    out += "\nfactors ";
    // The power may be negative; going through uint32_t keeps it to 32 bits, so -1 is written as
    // 4294967295.
    for (const UnitFactor& f : t.unit_factors)
        put({text(f.name), static_cast<uint64_t>(static_cast<uint32_t>(f.power)),
             static_cast<uint64_t>(f.op)});
    out += "\nexprs ";
    for (const SyntaxExpr& e : t.exprs) {
        // As with statements, the alternative's index comes first; an ErrorExpr is fully described
        // by its span and that index.
        put({span(e.span), e.node.index()});
        if (const auto* n = e.as<NumberExpr>()) put({bits(n->value)});
        if (const auto* l = e.as<LiteralExpr>()) put({static_cast<uint64_t>(l->kind), text(l->text)});
        if (const auto* i = e.as<IdentExpr>()) put({text(i->name)});
        if (const auto* q = e.as<QualifiedExpr>()) put({q->path.first, q->path.count});
        if (const auto* c = e.as<CallId>()) put({c->index});
        if (const auto* u = e.as<UnaryExpr>()) put({u->operand.index});
        if (const auto* b = e.as<BinaryExpr>())
            put({static_cast<uint64_t>(b->op), b->lhs.index, b->rhs.index});
    }
    out += "\nargs ";
    for (const ExprId a : t.expr_args) put({a.index});
    out += "\nunits ";
    for (const SyntaxUnit& u : t.units) put({u.factors.first, u.factors.count, text(u.text), span(u.span)});
    out += "\ntargets ";
    for (const Target& x : t.targets) put({text(x.text), span(x.span)});
    out += "\nconditions ";
    for (const ConditionBody& c : t.conditions)
        put({c.lhs.index, static_cast<uint64_t>(c.op), span(c.op_span), c.rhs.index, c.unit.index});
    out += "\ncalls ";
    for (const CallExpr& c : t.calls) put({text(c.name), span(c.name_span), c.args.first, c.args.count});
    out += "\npool " + t.text_pool + "\npooled ";
    for (const PooledText& p : t.pooled) put({p.offset, p.size, p.pool_offset, p.pool_size});
    // Only the length of the source is written, not its address or bytes, so trees parsed from two
    // copies of one text compare equal. Comparing trees of different texts needs a separate check
    // of the text.
    out += "\nsource " + std::to_string(t.source.size());
    return out;
}

// Renders a tree by meaning rather than by storage: indices and most spans do not appear, so two
// trees laid out differently can give the same string. It starts at blocks() and follows the runs
// and ids through the tree's own accessors. It keeps a reference, so the tree and the source it
// views must outlive it.
class TreeDump {
public:
    explicit TreeDump(const SyntaxTree& tree) : t_(tree) {}

    // "RESERVOIR Ocean { volume [1000] L; x = (+ a 1) }"
    std::string blocks() const {
        std::string out;
        for (const Block& b : t_.blocks) {
            if (!out.empty()) out += " | ";
            out += t_.text(b.keyword);
            if (b.name) out += " " + std::string(t_.text(*b.name));
            out += " {";
            statements(out, t_.get(b.statements));
            out += " }";
        }
        return out;
    }

    // The separator is written before each statement, a space for the first and "; " for the rest.
    // An empty list adds nothing, and the caller's closing " }" then gives "{ }".
    void statements(std::string& out, std::span<const Statement> list) const {
        bool first = true;
        for (const Statement& s : list) {
            out += first ? " " : "; ";
            first = false;
            statement(out, s);
        }
    }

    // Writes the key and then the one body the statement holds. For `alpha a = 2` the pieces are
    // "alpha ", "a ", "= " and "2".
    void statement(std::string& out, const Statement& s) const {
        if (s.key.kind == StatementKeyKind::Species) out += "sp:";
        if (s.key.kind == StatementKeyKind::Delta) out += "d:";
        out += t_.text(s.key.text);
        out += ' ';
        if (const auto* v = s.as<ValuesBody>()) {
            values(out, v->values);
            unit(out, v->unit);
        } else if (const auto* a = s.as<AssignmentBody>()) {
            // A bare `= expression` has no target and the lookup gives null, so nothing stands
            // between the key and the `=`.
            if (const Target* target = t_.target(a->target)) out += std::string(t_.text(target->text)) + " ";
            out += "= ";
            out += expr(a->expr);
            unit(out, a->unit);
        } else if (const auto* l = s.as<ListBody>()) {
            out += "list";
            values(out, l->items);
        } else if (const ConditionBody* c = t_.condition(s)) {
            // Must follow the order of SyntaxComparison, whose value is the index: LessEqual is 1
            // and gives "<=".
            static constexpr std::array<std::string_view, 6> ops = {"<", "<=", ">", ">=", "==", "!="};
            out += "if " + expr(c->lhs) + " " + std::string(ops[static_cast<size_t>(c->op)]) + " " +
                   expr(c->rhs);
            unit(out, c->unit);
        } else if (const auto* n = s.as<NestedBody>()) {
            out += "{";
            // Recurses through statement() once per nesting level; the parser's limit of
            // kMaxNesting levels bounds the depth.
            statements(out, t_.get(n->statements));
            out += " }";
        } else {
            out += "error";
        }
    }

    // The brackets are written even for an empty run, so a statement with only a unit shows as
    // "unit [] unit:mol/kgw". Lists use the same form after the word "list".
    void values(std::string& out, Run<Value> run) const {
        out += '[';
        bool first = true;
        for (const Value& v : t_.get(run)) {
            if (!first) out += ' ';
            first = false;
            out += value(v);
        }
        out += ']';
    }

    // The prefix shows how the parser classified a text, which the text alone would not: Ca+2 read
    // as a species is "sp:Ca+2", while a plain identifier has no prefix. Having no default case
    // lets compilers warn when a new kind is not handled.
    std::string value(const Value& v) const {
        switch (v.kind) {
            case SyntaxValueKind::Ident:
                return std::string(t_.text(v.text()));
            case SyntaxValueKind::Species:
                return "sp:" + std::string(t_.text(v.text()));
            case SyntaxValueKind::Delta:
                return "d:" + std::string(t_.text(v.text()));
            case SyntaxValueKind::Ratio:
                return "r:" + std::string(t_.text(v.text()));
            case SyntaxValueKind::Number:
                return diagnostics::format_plain_number(v.number());
            case SyntaxValueKind::String:
                // The stored text has no quotes, so they are put back to tell a string from an
                // identifier.
                return "\"" + std::string(t_.text(v.text())) + "\"";
            case SyntaxValueKind::Date:
                return "date:" + std::string(t_.text(v.text()));
            case SyntaxValueKind::Qualified:
                return "q:" + path(v.parts);
            case SyntaxValueKind::Raw:
                return "raw:" + std::string(t_.text(v.text()));
        }
        return "?";
    }

    // Brings its own leading space and writes nothing when there is no unit, so callers need no
    // check.
    void unit(std::string& out, UnitId id) const {
        if (const SyntaxUnit* u = t_.unit(id)) out += " unit:" + std::string(t_.text(u->text));
    }

    std::string path(Run<PathPart> run) const {
        std::string out;
        for (const PathPart& p : t_.get(run)) {
            if (!out.empty()) out += '.';
            out += t_.text(p.text);
        }
        return out;
    }

    // S-expressions: (+ a b), (neg a), (call f a b), q:a.b, lit:string, ERR.
    std::string expr(ExprId id) const {
        const SyntaxExpr& e = t_.expr(id);
        if (const auto* n = e.as<NumberExpr>()) return diagnostics::format_plain_number(n->value);
        if (const auto* l = e.as<LiteralExpr>()) {
            // A literal is wrapped in a temporary Value to reuse the prefixes of value(), so a
            // ratio comes out as "lit:r:53Cr/52Cr". The span is left unset because value() does
            // not read it.
            Value v;
            v.kind = l->kind;
            v.token = l->text;
            return "lit:" + value(v);
        }
        if (const auto* i = e.as<IdentExpr>()) return std::string(t_.text(i->name));
        if (const auto* q = e.as<QualifiedExpr>()) return "q:" + path(q->path);
        if (const CallExpr* c = t_.call(e)) {
            std::string out = "(call " + std::string(t_.text(c->name));
            for (ExprId a : t_.get(c->args)) out += " " + expr(a);
            return out + ")";
        }
        // Minus is the only unary operator, so the node has no operator to look up. A minus in an
        // expression stays a node, as in (neg 1), whereas a Number value already includes its
        // sign.
        if (const auto* u = e.as<UnaryExpr>()) return "(neg " + expr(u->operand) + ")";
        if (const auto* b = e.as<BinaryExpr>()) {
            // Must follow the order of SyntaxBinaryOp. The prefix form makes grouping visible
            // without precedence rules: `k * T` gives "(* k T)".
            static constexpr std::array<std::string_view, 5> ops = {"+", "-", "*", "/", "^"};
            return "(" + std::string(ops[static_cast<size_t>(b->op)]) + " " + expr(b->lhs) + " " +
                   expr(b->rhs) + ")";
        }
        return "ERR";
    }

private:
    const SyntaxTree& t_;
};

}  // namespace zrl::syntax::testing
