#include "zrl/syntax/tree_printer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/json_string.h"
#include "base/parallel.h"
#include "zrl/diagnostics/number_format.h"

namespace zrl::syntax {
namespace {

// A name of the tables below, kept in 16 bytes so that it is written with one fixed-size copy.
struct Name {
    char text[16];
    size_t size;
    template <size_t N>
        requires(N <= 16)
    constexpr Name(const char (&name)[N]) : text(), size(N - 1) {
        for (size_t i = 0; i + 1 < N; ++i) text[i] = name[i];
    }
};

constexpr Name kKeyKinds[] = {"word", "species", "delta"};
constexpr std::string_view kKeyWords[] = {"Word", "Species", "Delta"};
constexpr Name kValueNames[] = {"ident",  "species", "delta",     "ratio", "number",
                                "string", "date",    "qualified", "raw"};
constexpr std::string_view kComparisons[] = {"<", "<=", ">", ">=", "==", "!="};
constexpr std::string_view kBinaryOps[] = {"+", "-", "*", "/", "^"};

// Tab and line feed have short escapes, a carriage return is left out, every other byte below
// 0x20 is \u00XX.
constexpr base::JsonEscapes kEscapes = [] {
    base::JsonEscapes e = base::json_escapes("\t\n");
    e.length[static_cast<unsigned char>('\r')] = 0;
    return e;
}();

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

// The two digits of every number below 100, for writing decimals two digits at a time.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// Texts up to this size are escaped inside a cursor's room; longer ones are appended in the
// buffer's own chunks, so that a long line never asks for six times its size at once.
constexpr size_t kShortText = 64;

// Writes the fixed pieces of a record at a local pointer into room reserved once, and commits
// once at the end. Writing through the buffer itself makes the compiler reload its size and
// room after every store (a char store may alias them); that cost the printer half its speed.
// Each piece asks for a known bound of room; the constructor's `room` is their sum.
class Cursor {
public:
    // The room of each kind of piece.
    static constexpr size_t kDecimalRoom = 10;  // the digits of a uint32_t
    static constexpr size_t kSpanRoom = 2 + 2 + 2 * kDecimalRoom;
    static constexpr size_t kStringRoom = base::json_string_room(kShortText);
    static constexpr size_t newline_room(size_t n) {
        return 1 + n > base::OutputBuffer::block_size ? 1 + n : base::OutputBuffer::block_size;
    }

    Cursor(base::OutputBuffer& out, size_t room) : out_(out), at_(out.room_for(room)), end_(at_ + room) {}
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() { out_.commit(at_); }

    void put(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void put(char c) { *at_++ = c; }

    void put_name(const Name& name) {
        std::memcpy(at_, name.text, sizeof name.text);
        at_ += name.size;
    }

    // Takes kDecimalRoom of the cursor's room: the digits are built at the end of a local
    // array and copied in one fixed-size piece.
    void decimal(uint32_t v) {
        char digits[2 * kDecimalRoom]{};
        char* const last = digits + kDecimalRoom;
        char* d = last;
        while (v >= 100) {
            d -= 2;
            std::memcpy(d, kDigitPairs.text + 2 * (v % 100), 2);
            v /= 100;
        }
        if (v >= 10) {
            d -= 2;
            std::memcpy(d, kDigitPairs.text + 2 * v, 2);
        } else {
            *--d = static_cast<char>('0' + v);
        }
        std::memcpy(at_, d, kDecimalRoom);
        at_ += last - d;
    }

    void span(Span s) {
        put('[');
        decimal(s.start);
        put(", ");
        decimal(s.end);
        put(']');
    }

    // A line feed and `n` spaces; the deepest indentation fits the table.
    void newline(size_t n) {
        if (1 + n <= base::OutputBuffer::block_size) {
            std::memcpy(at_, kNewLines.text, base::OutputBuffer::block_size);
            at_ += 1 + n;
        } else {
            put(std::string_view(kNewLines.text, 1 + n));
        }
    }

    // Takes diagnostics::max_plain_number_length of the cursor's room.
    void number(double v) { at_ = diagnostics::put_plain_number(at_, v); }

    // Takes kStringRoom of the cursor's room whatever the text's size.
    void json_string(std::string_view text) {
        if (text.size() <= kShortText) {
            at_ = base::put_json_string(at_, text, kEscapes);
            return;
        }
        // The room still owed to the pieces after this one is reserved again behind the text.
        const auto owed = static_cast<size_t>(end_ - at_);
        out_.commit(at_);
        base::append_json_string(out_, text, kEscapes);
        at_ = out_.room_for(owed);
        end_ = at_ + owed;
    }

private:
    base::OutputBuffer& out_;
    char* at_;
    char* end_;
};

static_assert(8 + 4 * kMaxNesting + 2 <= kIndentRoom, "the deepest statement's lines fit the table");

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

void append_unit(base::OutputBuffer& out, const SyntaxTree& tree, UnitId id) {
    Cursor c(out, 16 + Cursor::kStringRoom);
    c.put(", \"unit\": ");
    if (const SyntaxUnit* unit = tree.unit(id)) {
        c.json_string(tree.text(unit->text));
    } else {
        c.put("null");
    }
}

void append_value(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source, const Value& v) {
    const bool number = v.kind == SyntaxValueKind::Number;
    Cursor c(out,
             64 + (number ? diagnostics::max_plain_number_length : Cursor::kStringRoom) + Cursor::kSpanRoom);
    c.put("{\"kind\": \"");
    c.put_name(kValueNames[static_cast<size_t>(v.kind)]);
    c.put("\", \"text\": ");
    switch (v.kind) {
        case SyntaxValueKind::Number:
            if (std::isfinite(double(v.number()))) {
                c.put('"');
                c.number(v.number());
                c.put('"');
            } else {
                c.put("null");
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
            c.json_string(joined);
            break;
        }
        case SyntaxValueKind::Raw:
            c.json_string(span_text(source, v.span));
            break;
        default:
            c.json_string(tree.text(v.text()));
    }
    c.put(", \"span\": ");
    c.span(v.span);
    c.put('}');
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

void newline_indent(base::OutputBuffer& out, size_t n) {
    Cursor c(out, Cursor::newline_room(n));
    c.newline(n);
}

void append_statement(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                      const Statement& s, size_t n);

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
void append_statement(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                      const Statement& s, size_t n) {
    {
        Cursor c(out, 128 + 2 * Cursor::kStringRoom + Cursor::kDecimalRoom + Cursor::kSpanRoom +
                          5 * Cursor::newline_room(n + 2));
        c.put('{');
        c.newline(n + 2);
        c.put("\"key\": {\"kind\": \"");
        c.put_name(kKeyKinds[static_cast<size_t>(s.key.kind)]);
        c.put("\", \"text\": ");
        c.json_string(tree.text(s.key.text));
        c.put("},");
        c.newline(n + 2);
        c.put("\"indent\": ");
        c.decimal(tree.indent(s));
        c.put(',');
        c.newline(n + 2);
        c.put("\"span\": ");
        c.span(s.span());
        c.put(',');
        c.newline(n + 2);
        c.put("\"raw\": ");
        c.json_string(span_text(source, s.span()));
        c.put(',');
        c.newline(n + 2);
        c.put("\"body\": ");
    }
    append_body(out, tree, source, s, n);
    Cursor c(out, Cursor::newline_room(n) + 1);
    c.newline(n);
    c.put('}');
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

void write_expr_json(base::OutputBuffer& out, const SyntaxTree& tree, ExprId expr) {
    append_expr(out, tree, expr);
}

void write_statement_json(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source,
                          const Statement& statement, size_t indent) {
    append_statement(out, tree, source, statement, indent);
}

namespace {

// Blocks [first, last) of the document, each after the comma that separates it from the block
// before; the document's opening comes first when `opening`, its closing last when `closing`.
void append_blocks(base::OutputBuffer& out, const SyntaxTree& tree, std::string_view source, size_t first,
                   size_t last, bool opening, bool closing) {
    if (opening) out += "{\n  \"blocks\": [";
    for (size_t i = first; i < last; ++i) {
        const Block& b = tree.blocks[i];
        if (i != 0) out.push_back(',');
        {
            Cursor c(out, 96 + 2 * Cursor::kStringRoom + Cursor::kSpanRoom);
            c.put("\n    {\n      \"keyword\": ");
            c.json_string(tree.text(b.keyword));
            c.put(",\n      \"name\": ");
            if (b.name) {
                c.json_string(tree.text(*b.name));
            } else {
                c.put("null");
            }
            c.put(",\n      \"span\": ");
            c.span(b.span);
            c.put(",\n      \"statements\": [");
        }
        bool first_statement = true;
        for (const Statement& s : tree.get(b.statements)) {
            if (!first_statement) out.push_back(',');
            first_statement = false;
            out += "\n        ";
            append_statement(out, tree, source, s, 8);
        }
        if (!first_statement) out += "\n      ";
        out += "]\n    }";
    }
    if (closing) {
        if (!tree.blocks.empty()) out += "\n  ";
        out += "]\n}\n";
    }
}

// What a block weighs when slices are balanced: its source bytes, which its statements' raw
// texts repeat, and a share for its own lines.
constexpr size_t kBlockWeight = 64;
size_t block_weight(const Block& b) {
    return static_cast<size_t>(b.span.end - b.span.start) + kBlockWeight;
}

}  // namespace

base::OutputBuffer write_syntax_tree_json(const SyntaxTree& tree, std::string_view source) {
    base::OutputBuffer out;
    append_blocks(out, tree, source, 0, tree.blocks.size(), true, true);
    return out;
}

SyntaxTreeJsonSlices::SyntaxTreeJsonSlices(const SyntaxTree& tree, std::string_view source, size_t count)
    : tree_(tree),
      source_(source),
      texts_(std::max<size_t>(count, 1)),
      first_block_(base::balanced_runs(tree.blocks.size(), texts_.size(),
                                       [&](size_t b) { return block_weight(tree.blocks[b]); })) {}

void SyntaxTreeJsonSlices::write(size_t i) {
    // Written in a buffer of this thread's own and moved in once done: the buffers of the
    // slices sit side by side, and the printer updates its buffer's size at every record.
    base::OutputBuffer out;
    append_blocks(out, tree_, source_, first_block_[i], first_block_[i + 1], i == 0, i + 1 == texts_.size());
    texts_[i] = std::move(out);
}

std::vector<std::string_view> SyntaxTreeJsonSlices::views() const {
    return std::vector<std::string_view>(texts_.begin(), texts_.end());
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
