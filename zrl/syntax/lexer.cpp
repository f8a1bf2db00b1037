#include "zrl/syntax/lexer.h"

#include <array>
#include <bit>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrl::syntax {

using diagnostics::DiagnosticCode;

namespace {

constexpr std::string_view kMicroSign = "\xC2\xB5";
constexpr std::string_view kPerMilleSign = "\xE2\x80\xB0";

constexpr bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_upper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool is_letter(unsigned char c) {
    return is_upper(c) || is_lower(c);
}

// Byte classes: word characters and the white space skipped between tokens.
constexpr uint8_t kWord = 1;
constexpr uint8_t kBlank = 2;
constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const auto u = static_cast<unsigned char>(c);
        if (is_letter(u) || is_digit(u) || u == '_') t[u] = kWord;
        if (u == ' ' || u == '\t' || u == '\r') t[u] = kBlank;
    }
    return t;
}();
constexpr bool is_word(unsigned char c) {
    return kClass[c] == kWord;
}

#if defined(__SSE2__)
// 0xFF in each lane of `b` that holds a word character: the byte minus the range's first
// value is at most the range's width exactly inside the range (unsigned, hence min_epu8).
inline __m128i word_lanes(__m128i b) {
    auto in_range = [](__m128i v, char first, char last) {
        const __m128i off = _mm_sub_epi8(v, _mm_set1_epi8(first));
        return _mm_cmpeq_epi8(_mm_min_epu8(off, _mm_set1_epi8(static_cast<char>(last - first))), off);
    };
    // Setting bit 5 turns A-Z into a-z and moves nothing else into a-z.
    const __m128i letter = in_range(_mm_or_si128(b, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i digit = in_range(b, '0', '9');
    const __m128i underscore = _mm_cmpeq_epi8(b, _mm_set1_epi8('_'));
    return _mm_or_si128(_mm_or_si128(letter, digit), underscore);
}
#endif

class Scanner {
public:
    // Scans text[start, size): `start` begins a line, and only the text's first line may
    // open with a byte order mark.
    Scanner(std::string_view text, uint32_t file, bool keep_comments, size_t start = 0)
        : text_(text), file_(file), keep_comments_(keep_comments), pos_(start), line_start_(start) {
        if (start == 0 && text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") {
            pos_ = 3;
            line_start_ = 3;
        }
    }

    // Stores at sink[count..) the tokens up to and including the next EndOfLine, or the
    // EndOfFile, and returns the new count. The sink only grows, by small slices, so that
    // each token is a plain store.
    size_t lex_line(std::vector<Token>& sink, size_t count) {
        sink_ = &sink;
        count_ = count;
        line_ended_ = false;
        while (!line_ended_) {
            while (kClass[at(pos_)] == kBlank) ++pos_;
            if (pos_ >= text_.size()) {
                push(TokenKind::EndOfFile, pos_);
                done_ = true;
                break;
            }
            lex_one();
        }
        return count_;
    }

    bool done() const { return done_; }
    LexOutput& output() { return out_; }

    LexOutput run() {
        // Typical sources hold a token per four to five bytes; denser ones grow the list.
        out_.tokens.reserve(text_.size() / 3 + 8);
        std::vector<Token> tokens = std::move(out_.tokens);
        size_t n = 0;
        while (!done_) n = lex_line(tokens, n);
        tokens.resize(n);
        out_.tokens = std::move(tokens);
        return std::move(out_);
    }

private:
    // The index of the first byte at or after `i` that is no word character (or the end).
    // Words are short and of every length, so a byte-wise loop mispredicts its exit; a
    // block of 16 bytes is judged at once where the text has that many left.
    size_t word_end(size_t i) const {
#if defined(__SSE2__)
        for (; i + 16 <= text_.size(); i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + i));
            const auto others = static_cast<unsigned>(~_mm_movemask_epi8(word_lanes(block)) & 0xFFFF);
            if (others != 0) return i + static_cast<size_t>(std::countr_zero(others));
        }
#endif
        while (is_word(at(i))) ++i;
        return i;
    }

    // Reading past the end yields NUL, which matches nothing.
    unsigned char at(size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; }

    [[gnu::always_inline]] void push(TokenKind kind, size_t start) {
        Token t;
        t.start = static_cast<uint32_t>(start);
        t.end = static_cast<uint32_t>(pos_);
        t.column = static_cast<uint32_t>(start - line_start_);
        t.kind = kind;
        t.first_on_line = kind != TokenKind::EndOfLine && at_line_start_;
        at_line_start_ = false;
        // The list grows by small slices inside the reserved capacity and is cut to the
        // token count at the end: a plain store per token.
        std::vector<Token>& tokens = *sink_;
        if (count_ == tokens.size()) tokens.resize(tokens.size() + slice_);
        tokens[count_++] = t;
    }

    void report(DiagnosticCode code, size_t start, std::string_view message) {
        const size_t end = pos_ > start + 1 ? pos_ : start + 1;
        diagnostics::Diagnostic d = diagnostics::new_diagnostic(
            code, Span{static_cast<uint32_t>(start), static_cast<uint32_t>(end)}, std::string(message));
        d.file = file_;
        out_.diagnostics.push_back(std::move(d));
    }

    [[gnu::always_inline]] void lex_one() {
        const size_t start = pos_;
        const unsigned char c = at(pos_);
        // Words, numbers and line ends make most tokens: tested first, before the switch
        // (a jump through a table that mispredicts as often as the tokens vary).
        if (is_word(c)) return is_digit(c) ? lex_digit(start) : lex_word(start);
        if (c == '\n') {
            ++pos_;
            push(TokenKind::EndOfLine, start);
            line_start_ = pos_;
            at_line_start_ = true;
            line_ended_ = true;
            return;
        }
        switch (c) {
            case '"':
                return lex_string(start);
            case '#': {
                const size_t nl = text_.find('\n', pos_);
                pos_ = nl == std::string_view::npos ? text_.size() : nl;
                if (keep_comments_) return push(TokenKind::Comment, start);
                at_line_start_ = false;
                return;
            }
            case '=':
                return punct2(start, TokenKind::Equals, TokenKind::EqualEqual);
            case '<':
                return punct2(start, TokenKind::Less, TokenKind::LessEqual);
            case '>':
                return punct2(start, TokenKind::Greater, TokenKind::GreaterEqual);
            case '!':
                if (at(pos_ + 1) == '=') {
                    pos_ += 2;
                    return push(TokenKind::NotEqual, start);
                }
                return unexpected_ascii(start);
            case '+':
                return punct1(start, TokenKind::Plus);
            case '-':
                return punct1(start, TokenKind::Minus);
            case '*':
                return punct1(start, TokenKind::Star);
            case '/':
                return punct1(start, TokenKind::Slash);
            case '^':
                return punct1(start, TokenKind::Caret);
            case '(':
                return punct1(start, TokenKind::LeftParen);
            case ')':
                return punct1(start, TokenKind::RightParen);
            case '[':
                return punct1(start, TokenKind::LeftBracket);
            case ']':
                return punct1(start, TokenKind::RightBracket);
            case ',':
                return punct1(start, TokenKind::Comma);
            case '.':
                return punct1(start, TokenKind::Dot);
            default:
                break;
        }
        if (c < 0x80) return unexpected_ascii(start);
        std::string_view replacement;
        if (const size_t n = sign_length(text_.substr(pos_), replacement)) {
            out_.normalisations.push_back(Normalisation{file_, static_cast<uint32_t>(start),
                                                        static_cast<uint32_t>(start + n), replacement});
            pos_ = word_end(pos_ + n);
            return push(TokenKind::Identifier, start);
        }
        // The whole UTF-8 sequence of the character (a stray byte alone).
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++pos_;
        for (size_t k = 1; k < len && (at(pos_) & 0xC0) == 0x80; ++k) ++pos_;
        push(TokenKind::Unrecognised, start);
        report(DiagnosticCode::ZR006, start, "non-ascii character outside an accepted position");
    }

    void punct1(size_t start, TokenKind kind) {
        ++pos_;
        push(kind, start);
    }

    void punct2(size_t start, TokenKind single, TokenKind with_equals) {
        if (at(pos_ + 1) == '=') {
            pos_ += 2;
            return push(with_equals, start);
        }
        punct1(start, single);
    }

    void unexpected_ascii(size_t start) {
        ++pos_;
        push(TokenKind::Unrecognised, start);
        report(DiagnosticCode::ZR001, start, "unexpected character");
    }

    void lex_string(size_t start) {
        size_t i = pos_ + 1;
        while (i < text_.size() && text_[i] != '"' && text_[i] != '\n') ++i;
        if (i < text_.size() && text_[i] == '"') {
            pos_ = i + 1;
            return push(TokenKind::String, start);
        }
        pos_ = i;
        push(TokenKind::Unrecognised, start);
        report(DiagnosticCode::ZR002, start, "string is never closed");
    }

    // Mass number and element symbol of one side of a ratio: 1-3 digits, an uppercase
    // letter, an optional lowercase letter. Returns the index after it, or 0.
    size_t isotope_at(size_t i) const {
        size_t digits = 0;
        while (digits < 3 && is_digit(at(i + digits))) ++digits;
        if (digits == 0) return 0;
        i += digits;
        if (!is_upper(at(i))) return 0;
        ++i;
        if (is_lower(at(i))) ++i;
        return i;
    }

    void lex_digit(size_t start) {
        if (const size_t slash = isotope_at(start); slash != 0 && at(slash) == '/') {
            if (const size_t end = isotope_at(slash + 1); end != 0 && !is_word(at(end))) {
                pos_ = end;
                return push(TokenKind::IsotopeRatio, start);
            }
        }
        if (is_date_at(start)) {
            pos_ = start + 10;
            return push(TokenKind::Date, start);
        }
        size_t i = start;
        while (is_digit(at(i))) ++i;
        if (at(i) == '.' && is_digit(at(i + 1))) {
            i += 1;
            while (is_digit(at(i))) ++i;
        }
        if (at(i) == 'e' || at(i) == 'E') {
            size_t j = i + 1;
            if (at(j) == '+' || at(j) == '-') ++j;
            if (is_digit(at(j))) {
                i = j;
                while (is_digit(at(i))) ++i;
            }
        }
        pos_ = i;
        push(TokenKind::Number, start);
    }

    bool is_date_at(size_t s) const {
        for (size_t k = 0; k < 10; ++k) {
            const unsigned char c = at(s + k);
            if (k == 4 || k == 7 ? c != '-' : !is_digit(c)) return false;
        }
        const unsigned char after = at(s + 10);
        return !(is_word(after) || after == '-');
    }

    void lex_word(size_t start) {
        size_t i = word_end(start);
        if (is_upper(at(start))) {
            bool continued = false;
            for (;;) {
                const unsigned char c = at(i);
                if (is_word(c)) {
                    ++i;
                } else if (c == '+' || c == '-') {
                    ++i;
                    continued = true;
                } else if (c == '(') {
                    size_t j = i + 1;
                    while (is_word(at(j))) ++j;
                    if (at(j) != ')') break;
                    i = j + 1;
                    continued = true;
                } else {
                    break;
                }
            }
            if (continued) {
                pos_ = i;
                return push(TokenKind::Species, start);
            }
        }
        pos_ = i;
        push(is_delta_symbol(text_.substr(start, i - start)) ? TokenKind::DeltaSymbol : TokenKind::Identifier,
             start);
    }

    static bool is_delta_symbol(std::string_view w) {
        if (!w.starts_with("delta")) return false;
        size_t i = 5;
        size_t digits = 0;
        while (i < w.size() && digits < 4 && is_digit(static_cast<unsigned char>(w[i]))) ++i, ++digits;
        if (digits == 0 || digits > 3) return false;
        if (i >= w.size() || !is_upper(static_cast<unsigned char>(w[i]))) return false;
        ++i;
        if (i < w.size() && is_lower(static_cast<unsigned char>(w[i]))) ++i;
        return i == w.size();
    }

    std::string_view text_;
    uint32_t file_;
    static constexpr size_t kSlice = 4096;

    bool keep_comments_;
    // The whole text's token list (run) grows by kSlice. The line lexer's buffer holds one
    // line, and a parse in pieces has a buffer a piece, so it grows by less.
    size_t slice_ = keep_comments_ ? kSlice : 64;
    std::vector<Token>* sink_ = nullptr;
    size_t count_ = 0;  // tokens stored in *sink_
    bool line_ended_ = false;
    bool done_ = false;
    size_t pos_ = 0;
    size_t line_start_ = 0;
    bool at_line_start_ = true;
    LexOutput out_;
};

}  // namespace

// The scanner under the name that LineLexer's header knows.
namespace detail {
class Lexer : public Scanner {
public:
    using Scanner::Scanner;
};
}  // namespace detail
using detail::Lexer;

bool starts_word(char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_word(u) && !is_digit(u);
}

size_t sign_length(std::string_view s, std::string_view& replacement) {
    if (s.starts_with(kMicroSign)) {
        replacement = "u";
        return kMicroSign.size();
    }
    if (s.starts_with(kPerMilleSign)) {
        replacement = "permil";
        return kPerMilleSign.size();
    }
    return 0;
}

LexOutput lex_source(std::string_view text, uint32_t file) {
    return Lexer(text, file, true).run();
}

LineLexer::LineLexer(std::string_view text, uint32_t file, size_t start)
    : lexer_(std::make_unique<Lexer>(text, file, false, start)) {}
LineLexer::~LineLexer() = default;
size_t LineLexer::next_line(std::vector<Token>& tokens) {
    return lexer_->lex_line(tokens, 0);
}
diagnostics::DiagnosticList LineLexer::take_diagnostics() {
    return std::move(lexer_->output().diagnostics);
}

void append_token_text(std::string& out, std::string_view source, const Token& token) {
    std::string_view s = source.substr(token.start, token.end - token.start);
    std::string_view replacement;
    if (token.kind == TokenKind::Identifier && !s.empty() && static_cast<unsigned char>(s.front()) >= 0x80) {
        if (const size_t n = sign_length(s, replacement)) {
            out.append(replacement);
            s.remove_prefix(n);
        }
    }
    out.append(s);
}

std::string token_text(std::string_view source, const Token& token) {
    std::string out;
    append_token_text(out, source, token);
    return out;
}

}  // namespace zrl::syntax
