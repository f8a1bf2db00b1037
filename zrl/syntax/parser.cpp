#include "zrl/syntax/parser.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/parallel.h"
#include "zrl/syntax/lexer.h"
#include "zrl/syntax/tree_merge.h"

namespace zrl::syntax {

using diagnostics::DiagnosticCode;
using diagnostics::merge_spans;

namespace {

using enum TokenKind;

constexpr std::string_view kStatementTooDeep = "statement nesting is too deep";
constexpr std::string_view kExpressionTooDeep = "expression nesting is too deep";

bool ends_line(TokenKind k) {
    return k == EndOfLine || k == EndOfFile;
}
bool is_part(TokenKind k) {
    return k == Identifier || k == Species || k == DeltaSymbol;
}

std::optional<SyntaxComparison> comparison_of(TokenKind k) {
    switch (k) {
        case Less:
            return SyntaxComparison::Less;
        case LessEqual:
            return SyntaxComparison::LessEqual;
        case Greater:
            return SyntaxComparison::Greater;
        case GreaterEqual:
            return SyntaxComparison::GreaterEqual;
        case EqualEqual:
            return SyntaxComparison::Equal;
        case NotEqual:
            return SyntaxComparison::NotEqual;
        default:
            return std::nullopt;
    }
}

// The nearest 64-bit double of a number token's decimal text (infinity past the range).
double read_number(std::string_view s) {
    return base::decimal_to_double(s);
}

// A unit power: a plain decimal integer in the 32-bit range, else 1.
int32_t read_power(std::string_view s) {
    int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return 1;
    return v;
}

// Lines are short, so a search call per line costs more than comparing every byte: blocks
// of 16 bytes add their line feeds into per-lane counters, summed before they can overflow.
size_t line_count(std::string_view text) {
    size_t count = 1;
    size_t i = 0;
    const char* data = text.data();
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= text.size()) {
        __m128i lanes = _mm_setzero_si128();
        const size_t stop = std::min(text.size() - 15, i + 255 * 16);
        for (; i < stop; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, lf));  // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count +=
            static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < text.size(); ++i) count += data[i] == '\n';
    return count;
}

// The tree and the diagnostics of a piece of the source.
struct PieceParse {
    SyntaxTree tree;
    diagnostics::DiagnosticList lexer_diagnostics;
    diagnostics::DiagnosticList parser_diagnostics;
};

class Parser {
public:
    // Parses source[begin, size), where `begin` is 0 or the start of a line that opens with
    // a word at column 0: such a word ends every block and statement before it, so the parse
    // from there depends on nothing before it. Offsets stay those of the whole source.
    // A parse of the whole source (`piece` false) reserves room for typical models; a piece
    // parsed on a worker thread reserves room for denser text as well, so that it seldom
    // grows an array there (see parse_source).
    Parser(std::string_view source, uint32_t file, size_t begin, bool piece)
        : src_(source), lexer_(source, file, begin) {
        load_line();
        // Room from the text's size and line count, so that the arrays rarely move (a
        // line holds at most one statement). Room beyond what is used is never touched and
        // costs no memory; the pool of rewritten texts stays small and grows as needed.
        const size_t n = source.size() - begin;
        const size_t lines = line_count(source.substr(begin));
        tree_.source = source;
        tree_.statements.reserve(lines + 4);
        // A block has its header line and most have statements below it.
        tree_.blocks.reserve(lines / 2 + 4);
        tree_.values.reserve(n / 16 + 4);
        // A list of qualified names has two parts a line, an expression up to a node per
        // two bytes.
        tree_.path_parts.reserve((piece ? n / 12 : n / 32) + 4);
        tree_.exprs.reserve((piece ? n / 4 : n / 32) + 4);
        depth_.reserve((piece ? n / 4 : n / 32) + 4);
        // Units grow the two arrays while they are tried, so room is kept here as well.
        tree_.units.reserve(n / 64 + 4);
        tree_.unit_factors.reserve(n / 64 + 4);
        if (piece) {
            tree_.targets.reserve(n / 64 + 4);
            tree_.conditions.reserve(n / 256 + 4);
            tree_.calls.reserve(n / 256 + 4);
            tree_.expr_args.reserve(n / 128 + 4);
            tree_.pooled.reserve(n / 256 + 4);
        }
    }

    PieceParse run() {
        for (;;) {
            while (cur().kind == EndOfLine) advance();
            const Token& t = cur();
            if (t.kind == EndOfFile) break;
            if (!opens_column_zero(t)) {
                report(DiagnosticCode::ZR004, t.span(), "statement appears before any block header");
                skip_to_end_of_line();
                continue;
            }
            if (t.kind != Identifier) {
                report(DiagnosticCode::ZR003, t.span(),
                       std::string(description(t.kind)) + " cannot open a block");
                skip_to_end_of_line();
                continue;
            }
            parse_block();
        }
        // Texts are pooled in source order but for a unit's, which follows its factors'.
        std::stable_sort(tree_.pooled.begin(), tree_.pooled.end(),
                         [](const PooledText& a, const PooledText& b) {
                             return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
                         });
        return PieceParse{std::move(tree_), lexer_.take_diagnostics(), std::move(diags_)};
    }

private:
    // ---- token access ---------------------------------------------------------------

    // The tokens are read a line at a time: line_[0, line_count_) ends with the line's
    // EndOfLine or the EndOfFile. Every look-ahead and backtrack stays inside the line, so
    // a token reference stays valid until an EndOfLine is consumed.
    void load_line() {
        line_count_ = lexer_.next_line(line_);
        pos_ = 0;
    }
    const Token& cur() const { return line_[pos_]; }
    const Token& peek(size_t k) const { return line_[std::min(pos_ + k, line_count_ - 1)]; }
    // Saturates at the EndOfFile, which is never consumed.
    void advance() {
        if (pos_ + 1 < line_count_) {
            ++pos_;
        } else if (line_[pos_].kind == EndOfLine) {
            previous_line_end_ = line_[pos_].span();
            load_line();
        }
    }
    Span last_consumed() const { return pos_ > 0 ? line_[pos_ - 1].span() : previous_line_end_; }
    static bool opens_column_zero(const Token& t) { return t.first_on_line && t.column == 0; }

    void skip_to_end_of_line() {
        while (!ends_line(cur().kind)) advance();
        if (cur().kind == EndOfLine) advance();
    }

    void report(DiagnosticCode code, Span span, std::string message) {
        diags_.push_back(diagnostics::new_diagnostic(code, span, std::move(message)));
    }

    // ---- texts ------------------------------------------------------------------------

    // Texts are slices of the source; only those that differ from their source bytes are
    // copied into the pool.
    static Text slice(uint32_t start, uint32_t end) { return Text{start, end - start}; }
    // The text appended to the pool since `mark`, read from source bytes [start, end).
    Text pooled_from(size_t mark, uint32_t start, uint32_t end) {
        tree_.pooled.push_back(PooledText{start, end - start, static_cast<uint32_t>(mark),
                                          static_cast<uint32_t>(tree_.text_pool.size() - mark)});
        return Text{start, (end - start) | Text::kPooled};
    }
    static bool is_normalised(const Token& t, std::string_view source) {
        std::string_view replacement;
        return t.kind == Identifier && static_cast<unsigned char>(source[t.start]) >= 0x80 &&
               sign_length(source.substr(t.start, t.end - t.start), replacement) != 0;
    }
    Text token_text(const Token& t) {
        if (!is_normalised(t, src_)) return slice(t.start, t.end);
        const size_t mark = tree_.text_pool.size();
        append_token_text(tree_.text_pool, src_, t);
        return pooled_from(mark, t.start, t.end);
    }
    std::string_view source_of(const Token& t) const { return src_.substr(t.start, t.end - t.start); }

    // ---- blocks and statements ------------------------------------------------------

    // A block's statements are stored straight into the tree, where they form its run,
    // until one of them has nested statements: those must be stored first, as a run of
    // their own, so the block's statements so far move to pending_ and the rest of the
    // block is gathered there (as are all nested statements).
    std::vector<Statement>& list_at(uint32_t depth) {
        return depth == 1 && in_place_ ? tree_.statements : pending_;
    }
    void stop_in_place() {
        if (!in_place_) return;
        pending_.insert(pending_.end(), tree_.statements.begin() + block_first_, tree_.statements.end());
        tree_.statements.resize(block_first_);
        in_place_ = false;
    }

    // Moves the statements pending since `mark` into the tree as one run.
    Run<Statement> flush_statements(size_t mark) {
        Run<Statement> run{static_cast<uint32_t>(tree_.statements.size()),
                           static_cast<uint32_t>(pending_.size() - mark)};
        tree_.statements.insert(tree_.statements.end(), pending_.begin() + static_cast<ptrdiff_t>(mark),
                                pending_.end());
        pending_.resize(mark);
        return run;
    }

    void parse_block() {
        Block b;
        const Token& kw = cur();
        b.keyword = token_text(kw);
        b.span = kw.span();
        advance();
        if (cur().kind == Identifier || cur().kind == Species) {
            b.name = token_text(cur());
            b.span = merge_spans(b.span, cur().span());
            advance();
        }
        if (!ends_line(cur().kind)) {
            report(DiagnosticCode::ZR001, cur().span(), "a block header carries at most one identifier");
            skip_to_end_of_line();
        } else if (cur().kind == EndOfLine) {
            advance();
        }
        const size_t mark = pending_.size();
        block_first_ = tree_.statements.size();
        in_place_ = true;
        for (;;) {
            while (cur().kind == EndOfLine) advance();
            if (cur().kind == EndOfFile || opens_column_zero(cur())) break;
            parse_statement(1);
        }
        if (in_place_) {
            b.statements = Run<Statement>{static_cast<uint32_t>(block_first_),
                                          static_cast<uint32_t>(tree_.statements.size() - block_first_)};
            if (!b.statements.empty()) b.span = merge_spans(b.keyword_span(), tree_.statements.back().span());
        } else {
            if (pending_.size() > mark) b.span = merge_spans(b.keyword_span(), pending_.back().span());
            b.statements = flush_statements(mark);
        }
        in_place_ = false;
        tree_.blocks.push_back(b);
    }

    // Parses the statement at the current token and appends it to its list (list_at), or
    // reports and drops its line. `depth` is 1 for a block's statements.
    void parse_statement(uint32_t depth) {
        const Token& first = cur();
        if (depth > kMaxNesting) {
            report(DiagnosticCode::ZR001, first.span(), std::string(kStatementTooDeep));
            skip_to_end_of_line();
            return;
        }
        Statement st;
        const uint32_t indent = first.column;
        switch (first.kind) {
            case Identifier:
                st.key = {token_text(first), StatementKeyKind::Word};
                break;
            case Species:
                st.key = {token_text(first), StatementKeyKind::Species};
                break;
            case DeltaSymbol:
                st.key = {token_text(first), StatementKeyKind::Delta};
                break;
            default:
                if (first.kind == Number && peek(1).kind == Identifier && peek(1).start == first.end) {
                    const Token& word = peek(1);
                    Text text = slice(first.start, word.end);
                    if (is_normalised(word, src_)) {
                        const size_t mark = tree_.text_pool.size();
                        tree_.text_pool.append(source_of(first));
                        append_token_text(tree_.text_pool, src_, word);
                        text = pooled_from(mark, first.start, word.end);
                    }
                    st.key = {text, StatementKeyKind::Word};
                    advance();
                    break;
                }
                report(DiagnosticCode::ZR001, first.span(),
                       std::string(description(first.kind)) + " cannot open a statement");
                skip_to_end_of_line();
                return;
        }
        advance();

        const Token& t = cur();
        if (t.kind == Identifier && peek(1).kind == Equals) {
            AssignmentBody a;
            a.target = TargetId{static_cast<uint32_t>(tree_.targets.size())};
            tree_.targets.push_back(Target{token_text(t), t.span()});
            advance();
            advance();
            a.expr = parse_expression();
            a.unit = parse_unit_suffix();
            st.body = a;
        } else if (t.kind == Equals) {
            AssignmentBody a;
            advance();
            a.expr = parse_expression();
            a.unit = parse_unit_suffix();
            st.body = a;
        } else if (t.kind == LeftBracket) {
            st.body = parse_list();
        } else if (ends_line(t.kind)) {
            if (t.kind == EndOfLine) advance();
            size_t mark = pending_.size();
            for (;;) {
                while (cur().kind == EndOfLine) advance();
                const Token& c = cur();
                if (c.kind == EndOfFile || opens_column_zero(c) || c.column <= indent) break;
                if (in_place_) {
                    stop_in_place();
                    mark = pending_.size();
                }
                parse_statement(depth + 1);
            }
            if (pending_.size() > mark) {
                st.body = NestedBody{flush_statements(mark)};
            } else {
                st.body = ValuesBody{Run<Value>{static_cast<uint32_t>(tree_.values.size()), 0}, UnitId{}};
            }
            st.end = std::max(st.key.span().end, last_consumed().end);
            list_at(depth).push_back(st);
            return;
        } else if (std::optional<ConditionBody> cond = try_condition()) {
            st.body = ConditionId{static_cast<uint32_t>(tree_.conditions.size())};
            tree_.conditions.push_back(*cond);
        } else {
            st.body = parse_values();
        }

        if (!ends_line(cur().kind)) {
            report(DiagnosticCode::ZR001, cur().span(),
                   "unexpected " + std::string(description(cur().kind)) + " after the statement");
            skip_to_end_of_line();
        } else if (cur().kind == EndOfLine) {
            advance();
        }
        st.end = std::max(st.key.span().end, last_consumed().end);
        list_at(depth).push_back(st);
    }

    ListBody parse_list() {
        advance();  // [
        const auto first = static_cast<uint32_t>(tree_.values.size());
        for (;;) {
            const Token& t = cur();
            if (t.kind == RightBracket) {
                advance();
                break;
            }
            if (ends_line(t.kind)) {
                report(DiagnosticCode::ZR001, t.span(), "list is never closed");
                break;
            }
            std::optional<Value> v = parse_value();
            if (!v) break;
            tree_.values.push_back(*v);
            if (cur().kind == RightBracket) continue;
            if (cur().kind == Comma) {
                advance();
                continue;
            }
            report(DiagnosticCode::ZR001, cur().span(), "expected `,` or `]`");
            break;
        }
        return ListBody{Run<Value>{first, static_cast<uint32_t>(tree_.values.size() - first)}};
    }

    // A condition when the line holds a comparison at parenthesis depth 0 and the left
    // expression ends at it. Otherwise nothing is left behind: position, nodes and the
    // diagnostics of the discarded left side are restored, and the line reads as values.
    std::optional<ConditionBody> try_condition() {
        int depth = 0;
        bool found = false;
        for (size_t i = pos_; i < line_count_ && !ends_line(line_[i].kind); ++i) {
            const TokenKind k = line_[i].kind;
            if (k == LeftParen)
                ++depth;
            else if (k == RightParen)
                --depth;
            else if (depth == 0 && comparison_of(k)) {
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;

        const size_t saved_pos = pos_;
        const size_t saved_diags = diags_.size();
        const size_t saved_exprs = tree_.exprs.size();
        const size_t saved_args = tree_.expr_args.size();
        const size_t saved_calls = tree_.calls.size();
        const size_t saved_parts = tree_.path_parts.size();
        const size_t saved_text = tree_.text_pool.size();
        const size_t saved_pooled = tree_.pooled.size();

        ConditionBody c;
        c.lhs = parse_expression();
        if (const std::optional<SyntaxComparison> op = comparison_of(cur().kind)) {
            c.op = *op;
            c.op_span = cur().span();
            advance();
            c.rhs = parse_expression();
            c.unit = parse_unit_suffix();
            return c;
        }
        // The nesting limit is the implementation's, so it stays reported.
        std::optional<diagnostics::Diagnostic> too_deep;
        if (abandoned_) {
            for (size_t i = saved_diags; i < diags_.size(); ++i) {
                if (diags_[i].label && *diags_[i].label == kExpressionTooDeep)
                    too_deep = std::move(diags_[i]);
            }
        }
        pos_ = saved_pos;
        diags_.resize(saved_diags);
        if (too_deep) diags_.push_back(std::move(*too_deep));
        tree_.exprs.resize(saved_exprs);
        depth_.resize(saved_exprs);
        tree_.expr_args.resize(saved_args);
        tree_.calls.resize(saved_calls);
        tree_.path_parts.resize(saved_parts);
        tree_.text_pool.resize(saved_text);
        tree_.pooled.resize(saved_pooled);
        return std::nullopt;
    }

    ValuesBody parse_values() {
        ValuesBody body;
        const auto first = static_cast<uint32_t>(tree_.values.size());
        bool last_is_number = false;
        // First token at or after lookahead_from that is no Identifier, Number or Minus;
        // it holds for every position up to it.
        size_t lookahead_end = 0;
        bool lookahead_known = false;
        for (;;) {
            if (ends_line(cur().kind)) break;
            if (last_is_number) {
                if ((body.unit = parse_unit_suffix())) break;
            } else {
                if (!lookahead_known || pos_ > lookahead_end) {
                    size_t i = pos_;
                    while (i < line_count_ &&
                           (line_[i].kind == Identifier || line_[i].kind == Number || line_[i].kind == Minus))
                        ++i;
                    lookahead_end = i;
                    lookahead_known = true;
                }
                const TokenKind k = line_[std::min(lookahead_end, line_count_ - 1)].kind;
                if ((k == Star || k == Slash || k == Caret) && (body.unit = parse_unit_suffix())) break;
            }
            std::optional<Value> v = parse_value();
            if (!v) {
                tree_.values.push_back(raw_rest_of_line());
                break;
            }
            last_is_number = v->kind == SyntaxValueKind::Number;
            tree_.values.push_back(*v);
        }
        body.values = Run<Value>{first, static_cast<uint32_t>(tree_.values.size() - first)};
        return body;
    }

    Value raw_rest_of_line() {
        const Token& from = cur();
        size_t i = pos_;
        while (!ends_line(line_[i].kind)) ++i;
        const Span span = merge_spans(from.span(), line_[i - 1].span());
        pos_ = i;
        Value v;
        v.kind = SyntaxValueKind::Raw;
        v.span = span;
        v.token = slice(span.start, span.end);
        return v;
    }

    // ---- values and units -----------------------------------------------------------

    Value text_value(SyntaxValueKind kind, const Token& t) {
        Value v;
        v.kind = kind;
        v.span = t.span();
        if (kind == SyntaxValueKind::String) {
            uint32_t start = t.start;
            uint32_t end = t.end;
            while (start < end && src_[start] == '"') ++start;
            while (start < end && src_[end - 1] == '"') --end;
            v.token = slice(start, end);
        } else {
            v.token = token_text(t);
        }
        return v;
    }

    std::optional<Value> parse_value() {
        const Token& t = cur();
        switch (t.kind) {
            case Identifier: {
                advance();
                if (!(cur().kind == Dot && is_part(peek(1).kind)))
                    return text_value(SyntaxValueKind::Ident, t);
                const auto first = static_cast<uint32_t>(tree_.path_parts.size());
                tree_.path_parts.push_back(PathPart{token_text(t), t.span()});
                while (cur().kind == Dot && is_part(peek(1).kind)) {
                    advance();
                    tree_.path_parts.push_back(PathPart{token_text(cur()), cur().span()});
                    advance();
                }
                Value v;
                v.kind = SyntaxValueKind::Qualified;
                v.span = merge_spans(t.span(), tree_.path_parts.back().span);
                v.parts = Run<PathPart>{first, static_cast<uint32_t>(tree_.path_parts.size() - first)};
                return v;
            }
            case Species:
                advance();
                return text_value(SyntaxValueKind::Species, t);
            case DeltaSymbol:
                advance();
                return text_value(SyntaxValueKind::Delta, t);
            case IsotopeRatio:
                advance();
                return text_value(SyntaxValueKind::Ratio, t);
            case Date:
                advance();
                return text_value(SyntaxValueKind::Date, t);
            case String:
                advance();
                return text_value(SyntaxValueKind::String, t);
            case Number: {
                advance();
                Value v;
                v.kind = SyntaxValueKind::Number;
                v.span = t.span();
                v.stored_number = read_number(source_of(t));
                return v;
            }
            case Minus: {
                const Token& n = peek(1);
                if (n.kind != Number) return std::nullopt;
                advance();
                advance();
                Value v;
                v.kind = SyntaxValueKind::Number;
                v.span = merge_spans(t.span(), n.span());
                v.stored_number = -read_number(source_of(n));
                return v;
            }
            default:
                return std::nullopt;
        }
    }

    // The unit that ends the line from the current token, added to the tree's units; none
    // (and nothing consumed) when the rest of the line is no unit.
    UnitId parse_unit_suffix() {
        const size_t saved_pos = pos_;
        const size_t saved_factors = tree_.unit_factors.size();
        const size_t saved_text = tree_.text_pool.size();
        const size_t saved_pooled = tree_.pooled.size();
        auto fail = [&] {
            pos_ = saved_pos;
            tree_.unit_factors.resize(saved_factors);
            tree_.text_pool.resize(saved_text);
            tree_.pooled.resize(saved_pooled);
            return UnitId{};
        };
        UnitFactorOp op = UnitFactorOp::First;
        for (;;) {
            const Token& f = cur();
            UnitFactor factor;
            factor.op = op;
            if (f.kind == Identifier) {
                factor.name = token_text(f);
            } else if (f.kind == Number && source_of(f) == "1") {
                factor.name = slice(f.start, f.end);
            } else {
                return fail();
            }
            advance();
            if (cur().kind == Caret) {
                advance();
                bool negative = false;
                if (cur().kind == Minus) {
                    negative = true;
                    advance();
                }
                if (cur().kind != Number) return fail();
                factor.power = read_power(source_of(cur()));
                if (negative) factor.power = -factor.power;
                advance();
            }
            tree_.unit_factors.push_back(factor);
            const TokenKind join = cur().kind;
            if (join == Star || join == Slash) {
                op = join == Star ? UnitFactorOp::Multiply : UnitFactorOp::Divide;
                advance();
                continue;
            }
            if (ends_line(join)) break;
            return fail();
        }
        SyntaxUnit unit;
        unit.factors = Run<UnitFactor>{static_cast<uint32_t>(saved_factors),
                                       static_cast<uint32_t>(tree_.unit_factors.size() - saved_factors)};
        unit.span = merge_spans(line_[saved_pos].span(), last_consumed());
        unit.text = unit_text(unit.span);
        tree_.units.push_back(unit);
        return UnitId{static_cast<uint32_t>(tree_.units.size() - 1)};
    }

    // The unit's source text without white space and with its signs read as ASCII: a slice
    // of the source when that changes nothing (m/s), else a pooled copy (m / s gives m/s).
    Text unit_text(Span span) {
        const std::string_view s = span_text(src_, span);
        bool verbatim = true;
        for (const char c : s) {
            if (c == ' ' || c == '\t' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) verbatim = false;
        }
        if (verbatim) return slice(span.start, span.end);
        const size_t mark = tree_.text_pool.size();
        for (size_t i = 0; i < s.size();) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
                continue;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                std::string_view replacement;
                if (const size_t n = sign_length(s.substr(i), replacement)) {
                    tree_.text_pool.append(replacement);
                    i += n;
                    continue;
                }
            }
            tree_.text_pool.push_back(c);
            ++i;
        }
        return pooled_from(mark, span.start, span.end);
    }

    // ---- expressions ----------------------------------------------------------------

    ExprId add_expr(Span span, SyntaxExprNode node, uint32_t depth) {
        const auto id = static_cast<uint32_t>(tree_.exprs.size());
        tree_.exprs.push_back(SyntaxExpr{span, node});
        depth_.push_back(depth);
        return ExprId{id};
    }
    ExprId error_expr(Span span) { return add_expr(span, ErrorExpr{}, 1); }
    uint32_t depth_of(ExprId id) const { return depth_[id.index]; }

    void report_expr(DiagnosticCode code, Span span, std::string message) {
        if (!abandoned_) report(code, span, std::move(message));
    }

    // Reports the nesting limit once per expression, gives up the rest of the line (its
    // end stays for the statement) and returns an error node.
    ExprId too_deep(Span at) {
        report_expr(DiagnosticCode::ZR007, at, std::string(kExpressionTooDeep));
        abandoned_ = true;
        while (!ends_line(cur().kind)) advance();
        return error_expr(at);
    }

    ExprId parse_expression() {
        abandoned_ = false;
        level_ = 0;
        return parse_additive();
    }

    ExprId combine(SyntaxBinaryOp op, ExprId lhs, ExprId rhs, Span op_span) {
        const uint32_t depth = std::max(depth_of(lhs), depth_of(rhs)) + 1;
        if (depth > kMaxNesting) return too_deep(op_span);
        return add_expr(merge_spans(tree_.expr(lhs).span, tree_.expr(rhs).span), BinaryExpr{op, lhs, rhs},
                        depth);
    }

    ExprId parse_additive() {
        ExprId lhs = parse_multiplicative();
        while (cur().kind == Plus || cur().kind == Minus) {
            const SyntaxBinaryOp op = cur().kind == Plus ? SyntaxBinaryOp::Add : SyntaxBinaryOp::Subtract;
            const Span op_span = cur().span();
            advance();
            const ExprId rhs = parse_multiplicative();
            lhs = combine(op, lhs, rhs, op_span);
        }
        return lhs;
    }

    ExprId parse_multiplicative() {
        ExprId lhs = parse_power();
        while (cur().kind == Star || cur().kind == Slash) {
            const SyntaxBinaryOp op = cur().kind == Star ? SyntaxBinaryOp::Multiply : SyntaxBinaryOp::Divide;
            const Span op_span = cur().span();
            advance();
            const ExprId rhs = parse_power();
            lhs = combine(op, lhs, rhs, op_span);
        }
        return lhs;
    }

    // Every nesting (a group, a call's arguments, a unary minus, an exponent) passes here
    // once, so level_ bounds the recursion.
    ExprId parse_power() {
        struct Level {
            uint32_t& n;
            explicit Level(uint32_t& l) : n(++l) {}
            ~Level() { --n; }
        } level(level_);
        if (level_ > kMaxNesting) return too_deep(cur().span());
        if (cur().kind == Minus) {
            const Span minus = cur().span();
            advance();
            const ExprId operand = parse_power();
            const uint32_t depth = depth_of(operand) + 1;
            if (depth > kMaxNesting) return too_deep(minus);
            return add_expr(merge_spans(minus, tree_.expr(operand).span), UnaryExpr{operand}, depth);
        }
        const ExprId base = parse_primary();
        if (cur().kind != Caret) return base;
        const Span caret = cur().span();
        advance();
        const ExprId exponent = parse_power();
        return combine(SyntaxBinaryOp::Power, base, exponent, caret);
    }

    ExprId parse_primary() {
        const Token& t = cur();
        if (ends_line(t.kind)) {
            report_expr(DiagnosticCode::ZR007, t.span(),
                        "expected a value, found " + std::string(description(t.kind)));
            return error_expr(t.span());
        }
        advance();
        switch (t.kind) {
            case Number:
                return add_expr(t.span(), NumberExpr{read_number(source_of(t))}, 1);
            case String:
                return literal(SyntaxValueKind::String, t);
            case IsotopeRatio:
                return literal(SyntaxValueKind::Ratio, t);
            case DeltaSymbol:
                return literal(SyntaxValueKind::Delta, t);
            case Date:
                return literal(SyntaxValueKind::Date, t);
            case Identifier:
                if (cur().kind == LeftParen) return parse_call(t);
                if (cur().kind == Dot) return parse_qualified(t);
                return add_expr(t.span(), IdentExpr{token_text(t)}, 1);
            case Species:
                report_expr(DiagnosticCode::ZR007, t.span(),
                            "a chemical species is not an operand, use a qualified name");
                return error_expr(t.span());
            case LeftParen: {
                const ExprId inner = parse_additive();
                if (cur().kind == RightParen) {
                    advance();
                    return inner;
                }
                report_expr(DiagnosticCode::ZR007, cur().span(), "expected `)`");
                return error_expr(merge_spans(t.span(), cur().span()));
            }
            default:
                report_expr(DiagnosticCode::ZR007, t.span(),
                            "expected a value, found " + std::string(description(t.kind)));
                return error_expr(t.span());
        }
    }

    ExprId literal(SyntaxValueKind kind, const Token& t) {
        return add_expr(t.span(), LiteralExpr{kind, text_value(kind, t).text()}, 1);
    }

    ExprId parse_call(const Token& name) {
        advance();  // (
        CallExpr call;
        call.name = token_text(name);
        call.name_span = name.span();
        const size_t mark = arg_stack_.size();
        uint32_t depth = 1;
        if (cur().kind != RightParen) {
            for (;;) {
                const ExprId arg = parse_additive();
                arg_stack_.push_back(arg);
                depth = std::max(depth, depth_of(arg) + 1);
                if (cur().kind != Comma) break;
                advance();
            }
            if (cur().kind != RightParen) {
                arg_stack_.resize(mark);
                report_expr(DiagnosticCode::ZR007, cur().span(), "expected `)` to close the call");
                return error_expr(merge_spans(name.span(), cur().span()));
            }
        }
        const Span close = cur().span();
        advance();
        if (depth > kMaxNesting) {
            arg_stack_.resize(mark);
            return too_deep(close);
        }
        call.args = Run<ExprId>{static_cast<uint32_t>(tree_.expr_args.size()),
                                static_cast<uint32_t>(arg_stack_.size() - mark)};
        tree_.expr_args.insert(tree_.expr_args.end(), arg_stack_.begin() + static_cast<ptrdiff_t>(mark),
                               arg_stack_.end());
        arg_stack_.resize(mark);
        tree_.calls.push_back(call);
        return add_expr(merge_spans(name.span(), close),
                        CallId{static_cast<uint32_t>(tree_.calls.size() - 1)}, depth);
    }

    ExprId parse_qualified(const Token& first) {
        const size_t mark = tree_.path_parts.size();
        tree_.path_parts.push_back(PathPart{token_text(first), first.span()});
        while (cur().kind == Dot) {
            advance();
            const Token& p = cur();
            if (!is_part(p.kind)) {
                tree_.path_parts.resize(mark);
                expect_property_name(p.span());
                return error_expr(merge_spans(first.span(), p.span()));
            }
            tree_.path_parts.push_back(PathPart{token_text(p), p.span()});
            advance();
        }
        const Run<PathPart> path{static_cast<uint32_t>(mark),
                                 static_cast<uint32_t>(tree_.path_parts.size() - mark)};
        return add_expr(merge_spans(first.span(), tree_.path_parts.back().span), QualifiedExpr{path}, 1);
    }

    void expect_property_name(Span span) {
        report_expr(DiagnosticCode::ZR109, span, "expected a property name after `.`");
    }

    std::string_view src_;
    LineLexer lexer_;
    std::vector<Token> line_;
    size_t line_count_ = 0;
    size_t pos_ = 0;
    Span previous_line_end_;
    diagnostics::DiagnosticList diags_;
    SyntaxTree tree_;
    std::vector<Statement> pending_;  // statements of the lists under construction
    size_t block_first_ = 0;          // the current block's first statement in the tree
    bool in_place_ = false;           // the current block's statements are in the tree
    std::vector<ExprId> arg_stack_;   // arguments of the calls under construction
    std::vector<uint32_t> depth_;     // depth of each expression node's subtree
    uint32_t level_ = 0;              // expression nesting of the current position
    bool abandoned_ = false;          // the current expression hit the nesting limit
};

// A source is parsed on a worker per this many bytes (one below twice the size): a thread
// costs more than parsing a small source.
constexpr size_t kBytesPerWorker = 256 * 1024;

// Where the parse may split the source into `count` pieces of about equal size: at the first
// line that opens with a word (at column 0, see Parser) after each even share. Fewer pieces
// where such lines are scarce.
std::vector<size_t> piece_starts(std::string_view text, size_t count) {
    std::vector<size_t> starts{0};
    for (size_t k = 1; k < count; ++k) {
        const size_t from = std::max(text.size() * k / count, starts.back() + 1);
        size_t nl = text.find('\n', from - 1);
        while (nl != std::string_view::npos && !(nl + 1 < text.size() && starts_word(text[nl + 1])))
            nl = text.find('\n', nl + 1);
        if (nl == std::string_view::npos) break;
        starts.push_back(nl + 1);
    }
    return starts;
}

}  // namespace

ParseOutput parse_source(std::string_view text, uint32_t file, const ParseOptions& options) {
    // Two pieces a worker: merging holds one piece's tree twice, and smaller pieces share
    // the work out more evenly.
    const size_t workers = base::worker_count(text.size(), kBytesPerWorker);
    const size_t wanted = options.pieces != 0 ? options.pieces : workers == 1 ? 1 : 2 * workers;
    const std::vector<size_t> starts = piece_starts(text, wanted);
    const size_t count = starts.size();
    auto end_of = [&](size_t i) { return i + 1 < count ? starts[i + 1] : text.size(); };
    if (count == 1) {
        PieceParse whole = Parser(text, file, 0, false).run();
        diagnostics::extend_diagnostics(whole.lexer_diagnostics, std::move(whole.parser_diagnostics));
        diagnostics::set_file(whole.lexer_diagnostics, file);
        return ParseOutput{std::move(whole.tree), std::move(whole.lexer_diagnostics)};
    }
    // Each piece's parser sees the source up to the piece's end, where it ends the blocks
    // as the whole parse does at the next piece's first word. The parsers are made here,
    // with the room they reserve: what a worker thread allocates, its allocator keeps for
    // that thread when it is freed, which would add to the peak memory of the command.
    std::vector<std::unique_ptr<Parser>> parsers;
    parsers.reserve(count);
    for (size_t i = 0; i < count; ++i)
        parsers.push_back(std::make_unique<Parser>(text.substr(0, end_of(i)), file, starts[i], true));
    std::vector<PieceParse> pieces(count);
    // Largest first, so that a large piece (a long block is never split) does not come last.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return end_of(a) - starts[a] > end_of(b) - starts[b]; });
    std::atomic<size_t> next{0};
    const size_t threads = options.workers != 0  ? options.workers
                           : options.pieces != 0 ? base::kMaxWorkers
                                                 : workers;
    base::run_parallel(std::min(count, threads), [&](size_t) {
        for (size_t k = next++; k < count; k = next++) pieces[order[k]] = parsers[order[k]]->run();
    });
    parsers.clear();
    // The lexer's diagnostics, then the parser's, in source order as one parse finds them.
    diagnostics::DiagnosticList all;
    for (PieceParse& p : pieces) diagnostics::extend_diagnostics(all, std::move(p.lexer_diagnostics));
    for (PieceParse& p : pieces) diagnostics::extend_diagnostics(all, std::move(p.parser_diagnostics));
    diagnostics::set_file(all, file);
    std::vector<SyntaxTree> trees;
    trees.reserve(count);
    for (PieceParse& p : pieces) trees.push_back(std::move(p.tree));
    pieces.clear();
    return ParseOutput{merge_trees(trees, text), std::move(all)};
}

ParseOutput parse_source(std::string_view text, uint32_t file) {
    return parse_source(text, file, ParseOptions{});
}

SyntaxTree parse_source(const diagnostics::SourceFile& source, diagnostics::DiagnosticList& out) {
    ParseOutput parsed = parse_source(source.text(), source.id());
    diagnostics::extend_diagnostics(out, std::move(parsed.diagnostics));
    return std::move(parsed.tree);
}

}  // namespace zrl::syntax
