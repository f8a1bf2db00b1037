// The syntax tree of one source file.
//
// The tree is plain data held in a few flat arrays of the `SyntaxTree`: nodes name their
// children by 32-bit index (`ExprId`) or by a run of consecutive elements (`Run<T>`), and
// every text is a `Text` slice of the parsed source (or, for the few texts that differ from
// their source bytes, of the tree's small pool). Resolve them through the tree:
//
//     for (const Block& b : tree.blocks)
//         for (const Statement& s : tree.get(b.statements))
//             if (const auto* v = s.as<ValuesBody>())
//                 for (const Value& value : tree.get(v->values)) ... tree.text(value.text)
//             else if (const auto* n = s.as<NestedBody>())
//                 ... tree.get(n->statements)
//     const SyntaxExpr& e = tree.expr(assignment.expr);
//     if (const auto* bin = e.as<BinaryExpr>()) ... tree.expr(bin->lhs)
//     if (const CallExpr* call = tree.call(e)) ...      (and tree.condition(statement))
//
// Bodies and expression nodes are std::variant alternatives whose index is the matching
// StatementBodyKind / SyntaxExprKind, so std::visit works as well as as<T>().
//
// The records are kept small because a large model has a statement and a value per line:
// spans name no file (the tree is one file's), a key's span and a block's keyword and name
// spans are those of their texts, a statement's own span runs from its key to `end`, and the
// rare parts (assignment targets, conditions, calls) sit in arrays of their own.
//
// The tree views the source it was parsed from, which must outlive it. Nothing owns
// anything by pointer, so copying or destroying a tree never recurses. The
// parser bounds nesting: statements nest at most kMaxNesting levels below a block and an
// expression tree is at most kMaxNesting nodes deep, so recursive walks stay shallow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zrl/diagnostics/span.h"

namespace zrl::syntax {

using diagnostics::Span;

inline constexpr uint32_t kMaxNesting = 256;

// The text read from source bytes [offset, offset + size): those bytes themselves, or, when
// `size` carries kPooled, a rewritten copy that SyntaxTree::text finds in the tree's pool (a
// leading micro or per-mille sign read as its ASCII reading, a unit without its white
// space). Either way the text knows where it was read, so a key needs no span of its own.
// A text is shorter than 2 GiB.
struct Text {
    static constexpr uint32_t kPooled = 1u << 31;
    uint32_t offset = 0;
    uint32_t size = 0;

    Span source_span() const { return Span{offset, offset + (size & ~kPooled)}; }
};

// A rewritten text: the source bytes it was read from and its place in the pool.
struct PooledText {
    uint32_t offset = 0;  // of the source bytes
    uint32_t size = 0;
    uint32_t pool_offset = 0;
    uint32_t pool_size = 0;
};

// Consecutive elements of the tree's array of T.
template <class T>
struct Run {
    uint32_t first = 0;
    uint32_t count = 0;
    bool empty() const { return count == 0; }
};

// Index of a SyntaxExpr in SyntaxTree::exprs.
struct ExprId {
    uint32_t index = 0;
};

// One part of a qualified name, as Groundwater or Cr(VI) in Groundwater.Cr(VI).
struct PathPart {
    Text text;
    Span span;
};

// A double stored at 4-byte alignment, so records holding one need no padding. It is read
// and written by value (a reference to it as a double would be misaligned).
class Double4 {
public:
    Double4(double d = 0) { std::memcpy(bytes_, &d, sizeof d); }
    operator double() const {
        double d;
        std::memcpy(&d, bytes_, sizeof d);
        return d;
    }

private:
    uint32_t bytes_[2];
};

// ---- values ----------------------------------------------------------------------------

enum class SyntaxValueKind : uint8_t { Ident, Species, Delta, Ratio, Number, String, Date, Qualified, Raw };
inline constexpr size_t kValueKindCount = 9;

// "identifier", "chemical species", "delta symbol", "isotope ratio", "number", "string",
// "date", "qualified name", "unreadable value".
std::string_view description(SyntaxValueKind kind);

// 20 bytes: a large model has about a value per line. No kind uses both a text and a number
// or parts, so the three share storage (aligned to 4 bytes like the rest of the record).
struct Value {
    Span span;
    union {
        // Every kind but Number and Qualified: the token text; read it through text().
        Text token;
        // Number: the value, negated for a leading minus; read it through number().
        Double4 stored_number;
        // Qualified: the parts, at least two.
        Run<PathPart> parts;
    };
    SyntaxValueKind kind = SyntaxValueKind::Raw;

    Value() : token() {}

    // The token text (a String without its quotes, a Raw value the source text of its span);
    // empty for a Number and a Qualified value.
    Text text() const {
        return kind == SyntaxValueKind::Number || kind == SyntaxValueKind::Qualified ? Text{} : token;
    }
    // The value of a Number; 0 for the other kinds.
    double number() const { return kind == SyntaxValueKind::Number ? double(stored_number) : 0.0; }
};
static_assert(sizeof(Value) == 20);

// ---- units -----------------------------------------------------------------------------

enum class UnitFactorOp : uint8_t { First, Multiply, Divide };

struct UnitFactor {
    Text name;  // an identifier's text, or 1
    int32_t power = 1;
    UnitFactorOp op = UnitFactorOp::First;
};

struct SyntaxUnit {
    Run<UnitFactor> factors;  // at least one
    Text text;                // the unit's source text without white space (m / s gives m/s)
    Span span;
};

// Index of a SyntaxUnit in SyntaxTree::units, or none (false); resolve it with
// SyntaxTree::unit. Statements keep units aside, as few of them carry one.
struct UnitId {
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t index = kNone;
    explicit operator bool() const { return index != kNone; }
};

// ---- expressions -----------------------------------------------------------------------

enum class SyntaxBinaryOp : uint8_t { Add, Subtract, Multiply, Divide, Power };
enum class SyntaxComparison : uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

// Aligned to 4 bytes like the other nodes, so that an expression takes 28 bytes, not 40.
struct NumberExpr {
    Double4 value;
};
// A string (without quotes), isotope ratio, delta symbol or date; its span is the node's.
struct LiteralExpr {
    SyntaxValueKind kind = SyntaxValueKind::String;
    Text text;
};
struct IdentExpr {
    Text name;
};
struct QualifiedExpr {
    Run<PathPart> path;  // at least two parts
};
// Kept in SyntaxTree::calls, like conditions; the node names it by CallId and
// SyntaxTree::call resolves it.
struct CallExpr {
    Text name;
    Span name_span;
    Run<ExprId> args;  // in SyntaxTree::expr_args
};
struct CallId {
    uint32_t index = 0;
};
// Unary minus, the only unary operator.
struct UnaryExpr {
    ExprId operand;
};
struct BinaryExpr {
    SyntaxBinaryOp op = SyntaxBinaryOp::Add;
    ExprId lhs;
    ExprId rhs;
};
// A malformed part of an expression; the parser reported it.
struct ErrorExpr {};

// Alternatives in the order of SyntaxExprKind.
using SyntaxExprNode =
    std::variant<NumberExpr, LiteralExpr, IdentExpr, QualifiedExpr, CallId, UnaryExpr, BinaryExpr, ErrorExpr>;
enum class SyntaxExprKind : uint8_t { Number, Literal, Ident, Qualified, Call, Unary, Binary, Error };

struct SyntaxExpr {
    Span span;
    SyntaxExprNode node;

    SyntaxExprKind kind() const { return static_cast<SyntaxExprKind>(node.index()); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&node);
    }
};

// ---- statements and blocks -------------------------------------------------------------

enum class StatementKeyKind : uint8_t { Word, Species, Delta };

struct StatementKey {
    Text text;
    StatementKeyKind kind = StatementKeyKind::Word;

    Span span() const { return text.source_span(); }
};

struct Target {
    Text text;
    Span span;
};

// Index of a Target in SyntaxTree::targets, or none (false); resolve it with
// SyntaxTree::target.
struct TargetId {
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t index = kNone;
    explicit operator bool() const { return index != kNone; }
};

struct Statement;

struct ValuesBody {
    Run<Value> values;
    UnitId unit;
};
struct AssignmentBody {
    TargetId target;  // none for a bare `= expression`
    ExprId expr;
    UnitId unit;
};
struct ListBody {
    Run<Value> items;
};
// Kept in SyntaxTree::conditions (few statements are conditions); the statement's body
// names it by ConditionId and SyntaxTree::condition resolves it.
struct ConditionBody {
    ExprId lhs;
    SyntaxComparison op = SyntaxComparison::Less;
    Span op_span;
    ExprId rhs;
    UnitId unit;
};
struct ConditionId {
    uint32_t index = 0;
};
struct NestedBody {
    Run<Statement> statements;
};
// An unreadable statement; the parser drops such lines instead, consumers accept it.
struct ErrorBody {};

// Alternatives in the order of StatementBodyKind.
using StatementBody = std::variant<ValuesBody, AssignmentBody, ListBody, ConditionId, NestedBody, ErrorBody>;
enum class StatementBodyKind : uint8_t { Values, Assignment, List, Condition, Nested, Error };

struct Statement {
    StatementKey key;
    uint32_t end = 0;  // end of the statement's span, which starts at its key
    StatementBody body;

    // Its source text is the statement's raw text.
    Span span() const { return Span{key.span().start, end}; }
    StatementBodyKind body_kind() const { return static_cast<StatementBodyKind>(body.index()); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&body);
    }
};

struct Block {
    Text keyword;
    std::optional<Text> name;
    Run<Statement> statements;
    Span span;

    Span keyword_span() const { return keyword.source_span(); }
    // Meaningful when the name is present.
    Span name_span() const { return name ? name->source_span() : Span{}; }
};

struct SyntaxTree {
    std::vector<Block> blocks;  // in source order

    // Storage addressed by the nodes. A run of statements (a block's, a nested body's) is
    // contiguous; runs of different lists do not interleave.
    std::vector<Statement> statements;
    std::vector<Value> values;
    std::vector<PathPart> path_parts;
    std::vector<UnitFactor> unit_factors;
    std::vector<SyntaxExpr> exprs;
    std::vector<ExprId> expr_args;
    std::vector<SyntaxUnit> units;
    std::vector<Target> targets;
    std::vector<ConditionBody> conditions;
    std::vector<CallExpr> calls;
    std::string_view source;  // the parsed text, which outlives the tree
    std::string text_pool;    // the texts that differ from their source bytes
    // Where each of them was read, ordered by offset then size.
    std::vector<PooledText> pooled;

    std::string_view text(Text t) const {
        if (!(t.size & Text::kPooled)) return std::string_view(source.data() + t.offset, t.size);
        return pooled_text(t);
    }
    const SyntaxExpr& expr(ExprId id) const { return exprs[id.index]; }
    // The unit, or null when there is none.
    const SyntaxUnit* unit(UnitId id) const { return id ? &units[id.index] : nullptr; }
    // The assignment's target, or null when it has none.
    const Target* target(TargetId id) const { return id ? &targets[id.index] : nullptr; }
    const ConditionBody& condition(ConditionId id) const { return conditions[id.index]; }
    const CallExpr& call(CallId id) const { return calls[id.index]; }
    // The expression's call, or null when it is no call.
    const CallExpr* call(const SyntaxExpr& e) const {
        const auto* id = e.as<CallId>();
        return id ? &calls[id->index] : nullptr;
    }
    // The statement's condition, or null when its body is no condition.
    const ConditionBody* condition(const Statement& s) const {
        const auto* id = s.as<ConditionId>();
        return id ? &conditions[id->index] : nullptr;
    }
    // Column of the statement's key: bytes from the start of its line (a tab counts 1, a
    // byte order mark at the start of the text is no part of the first line).
    uint32_t indent(const Statement& s) const {
        const size_t nl = source.substr(0, s.key.span().start).rfind('\n');
        size_t line_start = nl + 1;
        if (nl == std::string_view::npos) line_start = source.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        return s.key.span().start - static_cast<uint32_t>(line_start);
    }

    std::span<const Statement> get(Run<Statement> r) const { return slice(statements, r); }
    std::span<const Value> get(Run<Value> r) const { return slice(values, r); }
    std::span<const PathPart> get(Run<PathPart> r) const { return slice(path_parts, r); }
    std::span<const UnitFactor> get(Run<UnitFactor> r) const { return slice(unit_factors, r); }
    std::span<const ExprId> get(Run<ExprId> r) const { return slice(expr_args, r); }

private:
    std::string_view pooled_text(Text t) const {
        const uint32_t size = t.size & ~Text::kPooled;
        const auto it =
            std::lower_bound(pooled.begin(), pooled.end(), t, [size](const PooledText& p, Text key) {
                return p.offset != key.offset ? p.offset < key.offset : p.size < size;
            });
        return std::string_view(text_pool.data() + it->pool_offset, it->pool_size);
    }
    template <class T>
    static std::span<const T> slice(const std::vector<T>& v, Run<T> r) {
        return std::span<const T>(v.data() + r.first, r.count);
    }
};

// The source text that a span covers (a statement's raw text, a Raw value).
inline std::string_view span_text(std::string_view source, Span s) {
    return source.substr(s.start, s.end - s.start);
}

}  // namespace zrl::syntax
