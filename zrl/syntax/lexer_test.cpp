/*
 * Lexes short literal sources and compares the complete result, so an extra or missing token fails
 * as surely as a wrong one. Three tables drive parameterised tests: one for token kinds and texts,
 * one for offsets, columns and line starts, one for tokens together with diagnostics. Expectations
 * are written as the strings that dump_tokens and dump_diagnostics build, so a change to either
 * format touches the rows. The single tests after them cover what a row does not express, such as
 * rewritten signs, rendering, byte coverage and a sweep of word endings.
 */
#include "zrl/syntax/lexer.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"
#include "zrl/diagnostics/diagnostic.h"
#include "zrl/syntax/test_dump.h"

namespace zrl::syntax {
namespace {

using testing::dump_diagnostics;
using testing::dump_tokens;

// Drops the diagnostics, so a row of the kinds table can hold faulty input such as `!` and still
// be judged by its tokens alone.
std::string lex_dump(std::string_view src) {
    return dump_tokens(src, lex_source(src, 0).tokens);
}

struct KindCase {
    std::string_view source;
    std::string_view tokens;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; PrintToString
// escapes control bytes such as a line feed.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.source));
}

class LexerKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(LexerKinds, Tokens) {
    const KindCase& c = GetParam();
    EXPECT_EQ(lex_dump(c.source), c.tokens) << c.source;
}

// Many rows are near misses, where one byte decides whether a longer form holds. 53Cr/52Cr is a
// ratio, but the x of 53Cr/52Crx extends the second symbol, so the text falls apart into
// Number(53), Identifier(Cr), Slash, Number(52) and Identifier(Crx). A comma after 2024-03-01
// leaves the date whole, while a T or a minus splits it. A mass number of four digits, as in
// 1234Cr, forms no ratio.
const std::vector<KindCase> kLexerKinds = {
    KindCase{"", "EndOfFile"}, KindCase{"53Cr/52Cr", "IsotopeRatio(53Cr/52Cr) EndOfFile"},
    KindCase{"87Sr/86Sr 2H/1H", "IsotopeRatio(87Sr/86Sr) IsotopeRatio(2H/1H) EndOfFile"},
    KindCase{"53Cr/52Crx", "Number(53) Identifier(Cr) Slash Number(52) Identifier(Crx) EndOfFile"},
    KindCase{"1234Cr/52Cr", "Number(1234) Identifier(Cr) Slash Number(52) Identifier(Cr) EndOfFile"},
    KindCase{"53Cr/5222Cr", "Number(53) Identifier(Cr) Slash Number(5222) Identifier(Cr) EndOfFile"},
    KindCase{"53Cr/52Cr.x", "IsotopeRatio(53Cr/52Cr) Dot Identifier(x) EndOfFile"},
    KindCase{"2024-03-01", "Date(2024-03-01) EndOfFile"},
    KindCase{"2024-03-01T", "Number(2024) Minus Number(03) Minus Number(01) Identifier(T) EndOfFile"},
    KindCase{"2024-3-01", "Number(2024) Minus Number(3) Minus Number(01) EndOfFile"},
    KindCase{"2024-03-01-", "Number(2024) Minus Number(03) Minus Number(01) Minus EndOfFile"},
    KindCase{"2024-03-01,", "Date(2024-03-01) Comma EndOfFile"},
    KindCase{"1.5e-3", "Number(1.5e-3) EndOfFile"}, KindCase{"6.02E+23", "Number(6.02E+23) EndOfFile"},
    KindCase{"1e", "Number(1) Identifier(e) EndOfFile"},
    KindCase{"1e+", "Number(1) Identifier(e) Plus EndOfFile"},
    KindCase{"1.e5", "Number(1) Dot Identifier(e5) EndOfFile"}, KindCase{".5", "Dot Number(5) EndOfFile"},
    KindCase{"25C", "Number(25) Identifier(C) EndOfFile"}, KindCase{"-5", "Minus Number(5) EndOfFile"},
    KindCase{"Fe(OH)3 Cr(VI)", "Species(Fe(OH)3) Species(Cr(VI)) EndOfFile"},
    KindCase{"Ca+2 SO4-2 HCO3- Ca2+", "Species(Ca+2) Species(SO4-2) Species(HCO3-) Species(Ca2+) EndOfFile"},
    KindCase{"Ca+Mg T-273", "Species(Ca+Mg) Species(T-273) EndOfFile"},
    KindCase{"Fe(", "Identifier(Fe) LeftParen EndOfFile"},
    KindCase{"Fe(OH", "Identifier(Fe) LeftParen Identifier(OH) EndOfFile"},
    KindCase{"Fe+(", "Species(Fe+) LeftParen EndOfFile"}, KindCase{"X()", "Species(X()) EndOfFile"},
    KindCase{"exp(x)", "Identifier(exp) LeftParen Identifier(x) RightParen EndOfFile"},
    KindCase{"a-b", "Identifier(a) Minus Identifier(b) EndOfFile"},
    KindCase{"delta53Cr delta13C delta7Li delta44Ca",
             "DeltaSymbol(delta53Cr) DeltaSymbol(delta13C) DeltaSymbol(delta7Li) DeltaSymbol(delta44Ca) "
             "EndOfFile"},
    KindCase{"delta delta53 delta53Cr2 Delta13C delta13Cxy delta1234C delta13c",
             "Identifier(delta) Identifier(delta53) Identifier(delta53Cr2) Identifier(Delta13C) "
             "Identifier(delta13Cxy) Identifier(delta1234C) Identifier(delta13c) EndOfFile"},
    // One lowercase letter may follow the element's capital, as in delta7Li.
    KindCase{"delta13Cx", "DeltaSymbol(delta13Cx) EndOfFile"},
    KindCase{"_x1 a_b", "Identifier(_x1) Identifier(a_b) EndOfFile"},
    KindCase{"= == < <= > >= != + - * / ^ ( ) [ ] , .",
             "Equals EqualEqual Less LessEqual Greater GreaterEqual NotEqual Plus Minus Star Slash Caret "
             "LeftParen RightParen LeftBracket RightBracket Comma Dot EndOfFile"},
    KindCase{"a # note \xC3\xA9\nb",
             "Identifier(a) Comment(# note \xC3\xA9) EndOfLine Identifier(b) EndOfFile"},
    KindCase{"\"Chromium \xC3\xA9 reduction\"", "String(\"Chromium \xC3\xA9 reduction\") EndOfFile"},
    KindCase{"\xC2\xB5mol", "Identifier(umol) EndOfFile"},
    KindCase{"\xE2\x80\xB0", "Identifier(permil) EndOfFile"},
    KindCase{"mg\xC2\xB5g", "Identifier(mg) Identifier(ug) EndOfFile"},
    KindCase{"5\xE2\x80\xB0", "Number(5) Identifier(permil) EndOfFile"},
    KindCase{"a\r\nb", "Identifier(a) EndOfLine Identifier(b) EndOfFile"},
    KindCase{"!", "Unrecognised(!) EndOfFile"},
    KindCase{"a\x0C"
             "b",
             "Identifier(a) Unrecognised(\x0C) Identifier(b) EndOfFile"},
    KindCase{"\xCE\xB4"
             "53Cr",
             "Unrecognised(\xCE\xB4) Number(53) Identifier(Cr) EndOfFile"}};

INSTANTIATE_TEST_SUITE_P(Table, LexerKinds, ::testing::ValuesIn(kLexerKinds),
                         test_support::named_by(kLexerKinds, &KindCase::source));

// The EndOfFile stands at offset 0 for the empty text and at 3 after the byte-order mark, yet at
// column 0 and first on its line in both: the mark counts as bytes but not as content.
TEST(Lexer, EmptyTextAndByteOrderMark) {
    for (std::string_view src : {std::string_view(""), std::string_view("\xEF\xBB\xBF")}) {
        const LexOutput out = lex_source(src, 7);
        ASSERT_EQ(out.tokens.size(), 1u);
        const Token& eof = out.tokens[0];
        EXPECT_EQ(eof.kind, TokenKind::EndOfFile);
        EXPECT_EQ(eof.start, src.size());
        EXPECT_EQ(eof.end, src.size());
        EXPECT_EQ(eof.column, 0u);
        EXPECT_TRUE(eof.first_on_line);
        EXPECT_TRUE(out.diagnostics.empty());
    }
}

// The offset counts the mark's three bytes, the column does not. The parser opens a block only
// with a token that is first on its line and at column 0, so a column of 3 would turn the first
// header into a statement outside any block.
TEST(Lexer, ByteOrderMarkStartsTheFirstLine) {
    const LexOutput out = lex_source("\xEF\xBB\xBFRESERVOIR", 0);
    ASSERT_EQ(out.tokens.size(), 2u);
    EXPECT_EQ(out.tokens[0].start, 3u);
    EXPECT_EQ(out.tokens[0].column, 0u);
    EXPECT_TRUE(out.tokens[0].first_on_line);
}

struct PositionCase {
    std::string_view source;
    // start, end, column, first_on_line of every token
    std::vector<std::array<uint32_t, 4>> tokens;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.source));
}

class LexerPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(LexerPositions, StartEndColumnFirst) {
    const PositionCase& c = GetParam();
    const LexOutput out = lex_source(c.source, 0);
    // The loop below indexes both vectors up to the expected count, so a mismatch has to end the
    // test first.
    ASSERT_EQ(out.tokens.size(), c.tokens.size()) << c.source;
    for (size_t i = 0; i < c.tokens.size(); ++i) {
        const Token& t = out.tokens[i];
        // The outer parentheses keep the commas of the braced list from separating macro
        // arguments.
        EXPECT_EQ((std::array<uint32_t, 4>{t.start, t.end, t.column, t.first_on_line ? 1u : 0u}), c.tokens[i])
            << c.source << " token " << i;
    }
}

// A tab counts one column, like a space: in "\tx 1" the x is at offset 1 and column 1. An
// EndOfLine covers only the line feed, so in "a\r\n" it is [2,3) and the carriage return lies in
// no token. It is not marked first even on an empty line, whereas an EndOfFile with nothing before
// it on its line is: flag 1 after "a\n", 0 after "a".
const std::vector<PositionCase> kLexerPositions = {
    PositionCase{"a\n", {{0, 1, 0, 1}, {1, 2, 1, 0}, {2, 2, 0, 1}}},
    PositionCase{"a", {{0, 1, 0, 1}, {1, 1, 1, 0}}},
    PositionCase{"a\r\n", {{0, 1, 0, 1}, {2, 3, 2, 0}, {3, 3, 0, 1}}},
    PositionCase{"\tx 1", {{1, 2, 1, 1}, {3, 4, 3, 0}, {4, 4, 4, 0}}},
    PositionCase{"    x", {{4, 5, 4, 1}, {5, 5, 5, 0}}},
    PositionCase{"# c\n  y", {{0, 3, 0, 1}, {3, 4, 3, 0}, {6, 7, 2, 1}, {7, 7, 3, 0}}},
    PositionCase{"a # c", {{0, 1, 0, 1}, {2, 5, 2, 0}, {5, 5, 5, 0}}},
    PositionCase{"\n\n", {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 1}}}};

INSTANTIATE_TEST_SUITE_P(Table, LexerPositions, ::testing::ValuesIn(kLexerPositions),
                         test_support::named_by(kLexerPositions, &PositionCase::source));

struct DiagnosticCase {
    std::string_view source;
    std::string_view tokens;
    std::string_view diagnostics;
};

void PrintTo(const DiagnosticCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.source));
}

class LexerDiagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(LexerDiagnostics, CodesSpansLabels) {
    const DiagnosticCase& c = GetParam();
    const LexOutput out = lex_source(c.source, 0);
    EXPECT_EQ(dump_tokens(c.source, out.tokens), c.tokens) << c.source;
    EXPECT_EQ(dump_diagnostics(out.diagnostics), c.diagnostics) << c.source;
}

// Spans are half open. An unclosed string stops before the line feed, so the one that starts at 2
// covers [2,7) and the next line lexes normally; a carriage return there belongs to the token and
// gives [2,8). Adjacent stray ASCII bytes are reported one by one as ZR001. A character outside
// ASCII gives a single ZR006 for all its bytes, but none inside a string or a comment.
const std::vector<DiagnosticCase> kLexerDiagnostics = {
    DiagnosticCase{"d \"open\nx", "Identifier(d) Unrecognised(\"open) EndOfLine Identifier(x) EndOfFile",
                   "ZR002 [2,7) string is never closed"},
    DiagnosticCase{"d \"open\r\nx", "Identifier(d) Unrecognised(\"open\r) EndOfLine Identifier(x) EndOfFile",
                   "ZR002 [2,8) string is never closed"},
    DiagnosticCase{"\"", "Unrecognised(\") EndOfFile", "ZR002 [0,1) string is never closed"},
    DiagnosticCase{"\"ab", "Unrecognised(\"ab) EndOfFile", "ZR002 [0,3) string is never closed"},
    DiagnosticCase{"a ! b", "Identifier(a) Unrecognised(!) Identifier(b) EndOfFile",
                   "ZR001 [2,3) unexpected character"},
    DiagnosticCase{"a != b", "Identifier(a) NotEqual Identifier(b) EndOfFile", ""},
    DiagnosticCase{"@~\x7F", "Unrecognised(@) Unrecognised(~) Unrecognised(\x7F) EndOfFile",
                   "ZR001 [0,1) unexpected character; ZR001 [1,2) unexpected character; "
                   "ZR001 [2,3) unexpected character"},
    DiagnosticCase{"x \xC3\xA9t\xC3\xA9",
                   "Identifier(x) Unrecognised(\xC3\xA9) Identifier(t) Unrecognised(\xC3\xA9) EndOfFile",
                   "ZR006 [2,4) non-ascii character outside an accepted position; "
                   "ZR006 [5,7) non-ascii character outside an accepted position"},
    DiagnosticCase{"\xF0\x9F\x98\x80", "Unrecognised(\xF0\x9F\x98\x80) EndOfFile",
                   "ZR006 [0,4) non-ascii character outside an accepted position"},
    DiagnosticCase{"\"\xC3\xA9\" # \xC3\xA9", "String(\"\xC3\xA9\") Comment(# \xC3\xA9) EndOfFile", ""},
    // A broken UTF-8 sequence ends at the first byte that does not continue it.
    DiagnosticCase{"\xE2\x82x", "Unrecognised(\xE2\x82) Identifier(x) EndOfFile",
                   "ZR006 [0,2) non-ascii character outside an accepted position"}};

INSTANTIATE_TEST_SUITE_P(Table, LexerDiagnostics, ::testing::ValuesIn(kLexerDiagnostics),
                         test_support::named_by(kLexerDiagnostics, &DiagnosticCase::source));

// An entry spans the sign alone: the first is [0,2) while its token runs to 5. The micro sign at
// offset 11 ends the word x and begins a token of its own, so it is listed too.
TEST(Lexer, NormalisationsAreListed) {
    const std::string_view src = "\xC2\xB5mol \xE2\x80\xB0 x\xC2\xB5";
    const LexOutput out = lex_source(src, 2);
    ASSERT_EQ(out.normalisations.size(), 3u);
    EXPECT_EQ(out.normalisations[0].start, 0u);
    EXPECT_EQ(out.normalisations[0].end, 2u);
    EXPECT_EQ(out.normalisations[0].replacement, "u");
    EXPECT_EQ(out.normalisations[1].start, 6u);
    EXPECT_EQ(out.normalisations[1].end, 9u);
    EXPECT_EQ(out.normalisations[1].replacement, "permil");
    EXPECT_EQ(out.normalisations[2].start, 11u);
    EXPECT_EQ(out.normalisations[2].file, 2u);
    EXPECT_EQ(dump_tokens(src, out.tokens),
              "Identifier(umol) Identifier(permil) Identifier(x) Identifier(u) EndOfFile");
}

// The parser builds messages around these texts, as in "`)` cannot open a statement", so they have
// to read well inside a sentence.
TEST(Lexer, DescriptionsCarryBackticksForPunctuation) {
    EXPECT_EQ(description(TokenKind::Identifier), "identifier");
    EXPECT_EQ(description(TokenKind::Species), "chemical species");
    EXPECT_EQ(description(TokenKind::Equals), "`=`");
    EXPECT_EQ(description(TokenKind::NotEqual), "`!=`");
    EXPECT_EQ(description(TokenKind::RightParen), "`)`");
    EXPECT_EQ(description(TokenKind::EndOfLine), "end of line");
    EXPECT_EQ(description(TokenKind::EndOfFile), "end of file");
    EXPECT_EQ(description(TokenKind::Unrecognised), "unrecognised input");
}

// The unterminated-string example of the rendering rules, from a real lex.
TEST(Lexer, UnterminatedStringRendersAsDocumented) {
    diagnostics::SourceMap map;
    const uint32_t id =
        map.add("model.zrl", "PROCESS Cr\n    kind t\n    description \"Chromium reduction\n");
    // Lexes under the id the map gave, because the renderer finds the file name and the quoted
    // line through the diagnostic's file number.
    const LexOutput out = lex_source(map.get(id).text(), id);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].file, id);
    // The first two lines take 11 bytes each and the third has 16 before the quote, hence 22 + 16
    // = 38. The quote and the 18 characters after it end at 57, which renders as column 17,
    // counted from 1, with 19 carets.
    EXPECT_EQ(out.diagnostics[0].span, (diagnostics::Span{38, 57}));
    EXPECT_EQ(diagnostics::render_diagnostic(map, out.diagnostics[0]),
              "error[ZR002]: unterminated string\n"
              "  --> model.zrl:3:17\n"
              "   |\n"
              " 3 |     description \"Chromium reduction\n"
              "   |                 ^^^^^^^^^^^^^^^^^^^ string is never closed\n");
}

// Every byte but a leading byte-order mark lies in a token or is tab, CR or space.
TEST(Lexer, CoversEveryByte) {
    const std::string_view src = "\xEF\xBB\xBFR x\n\t k = \"s\" # c\r\n  \xC3\xA9 ! \"open\n";
    const LexOutput out = lex_source(src, 0);
    // Starts past the three bytes of the mark, which belong to no token.
    size_t at = 3;
    for (const Token& t : out.tokens) {
        // Walks the gap between the previous token's end and this one's start; adjacent tokens
        // leave none.
        for (; at < t.start; ++at) EXPECT_TRUE(src[at] == ' ' || src[at] == '\t' || src[at] == '\r') << at;
        at = t.end;
    }
    EXPECT_EQ(at, src.size());
}

// A word ends at the first byte outside [0-9A-Za-z_], whatever its length and wherever it
// ends within the text's blocks of bytes, also with fewer than a block's bytes left.
TEST(Lexer, WordEndsAtEveryByteOutsideItsClass) {
    // The length counts the opening x and the word starts at offset 0, so it is also the expected
    // end. With 192 bytes outside the class and two tails, the 40 lengths make 15360 texts.
    for (size_t length = 1; length <= 40; ++length) {
        for (int b = 1; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            const bool word =
                (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            if (word) continue;
            // The empty tail leaves the tested byte last in the text. The other brings word bytes
            // again soon after it, so a scan of several bytes at once must stop at the first
            // mismatch and not run on to the later ones.
            for (const std::string_view tail : {"", "  zzzzzzzzzzzzzzzzzzzz"}) {
                // The lower-case start matters: after a capital, a sign or a parenthesis can
                // belong to a species, as in X(), and the token would not end at the tested byte.
                std::string src = "x";
                for (size_t i = 1; i < length; ++i) src += "0_9aAzZ"[i % 7];  // the edges of each range
                src += static_cast<char>(c);
                src += tail;
                const LexOutput out = lex_source(src, 0);
                ASSERT_FALSE(out.tokens.empty());
                EXPECT_EQ(out.tokens[0].end, length)
                    << "length " << length << ", byte " << b << ", tail " << tail.size();
            }
        }
    }
}

}  // namespace
}  // namespace zrl::syntax
