// Lexer tokens: 29 kinds, each a small fixed-size record pointing into the source text.
#pragma once

#include <cstdint>
#include <string_view>

#include "zrl/diagnostics/span.h"

namespace zrl::syntax {

using diagnostics::Span;

enum class TokenKind : uint8_t {
    Identifier,
    Species,
    Number,
    String,
    IsotopeRatio,
    DeltaSymbol,
    Date,
    Equals,
    Plus,
    Minus,
    Star,
    Slash,
    Caret,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    EqualEqual,
    NotEqual,
    LeftParen,
    RightParen,
    LeftBracket,
    RightBracket,
    Comma,
    Dot,
    Comment,
    EndOfLine,
    EndOfFile,
    Unrecognised,
};
inline constexpr size_t kTokenKindCount = 29;

// The fixed text that messages quote for a kind ("identifier", "`=`", "end of line", ...).
std::string_view description(TokenKind kind);

struct Token {
    uint32_t start = 0;
    uint32_t end = 0;
    // Bytes from the start of the token's line (0-based; a tab counts 1).
    uint32_t column = 0;
    TokenKind kind = TokenKind::EndOfFile;
    // No other token, a comment included, stands before this one on its line.
    bool first_on_line = false;

    Span span() const { return Span{start, end}; }
};

}  // namespace zrl::syntax
