// The description of every token kind, in enumeration order.
#include <array>

#include "zrl/syntax/token.h"

namespace zrl::syntax {
namespace {

// The kind is stored beside its text only so that the order can be checked at compile time; the
// lookup does not read it.
struct TokenKindRow {
    TokenKind kind;
    std::string_view description;
};

constexpr std::array<TokenKindRow, kTokenKindCount> kTokenKinds = {{
    {TokenKind::Identifier, "identifier"},
    {TokenKind::Species, "chemical species"},
    {TokenKind::Number, "number"},
    {TokenKind::String, "string"},
    {TokenKind::IsotopeRatio, "isotope ratio"},
    {TokenKind::DeltaSymbol, "delta symbol"},
    {TokenKind::Date, "date"},
    {TokenKind::Equals, "`=`"},
    {TokenKind::Plus, "`+`"},
    {TokenKind::Minus, "`-`"},
    {TokenKind::Star, "`*`"},
    {TokenKind::Slash, "`/`"},
    {TokenKind::Caret, "`^`"},
    {TokenKind::Less, "`<`"},
    {TokenKind::LessEqual, "`<=`"},
    {TokenKind::Greater, "`>`"},
    {TokenKind::GreaterEqual, "`>=`"},
    {TokenKind::EqualEqual, "`==`"},
    {TokenKind::NotEqual, "`!=`"},
    {TokenKind::LeftParen, "`(`"},
    {TokenKind::RightParen, "`)`"},
    {TokenKind::LeftBracket, "`[`"},
    {TokenKind::RightBracket, "`]`"},
    {TokenKind::Comma, "`,`"},
    {TokenKind::Dot, "`.`"},
    {TokenKind::Comment, "comment"},
    {TokenKind::EndOfLine, "end of line"},
    {TokenKind::EndOfFile, "end of file"},
    {TokenKind::Unrecognised, "unrecognised input"},
}};

// Each row's kind must equal its index. This catches swapped rows and also a forgotten one: the
// array would then end in a zero-filled row, whose kind is Identifier (0) at index 28.
constexpr bool rows_in_order() {
    for (size_t i = 0; i < kTokenKinds.size(); ++i) {
        if (static_cast<size_t>(kTokenKinds[i].kind) != i) return false;
    }
    return true;
}
static_assert(rows_in_order(), "token kind rows must follow the enumeration");

}  // namespace

// Indexes the table directly, without a search or a range check, so `kind` must be a real
// enumerator. The assertion above is what makes the index match the row: Number is 2 and finds the
// third row, "number".
std::string_view description(TokenKind kind) {
    return kTokenKinds[static_cast<size_t>(kind)].description;
}

}  // namespace zrl::syntax
