// The display text of every value kind, in enumeration order.
#include <array>

#include "zrl/syntax/tree.h"

namespace zrl::syntax {
namespace {

// The kind is kept only for the order check; the lookup never reads it.
struct ValueKindRow {
    SyntaxValueKind kind;
    std::string_view description;
};

constexpr std::array<ValueKindRow, kValueKindCount> kValueKinds = {{
    {SyntaxValueKind::Ident, "identifier"},
    {SyntaxValueKind::Species, "chemical species"},
    {SyntaxValueKind::Delta, "delta symbol"},
    {SyntaxValueKind::Ratio, "isotope ratio"},
    {SyntaxValueKind::Number, "number"},
    {SyntaxValueKind::String, "string"},
    {SyntaxValueKind::Date, "date"},
    {SyntaxValueKind::Qualified, "qualified name"},
    {SyntaxValueKind::Raw, "unreadable value"},
}};

// A row left out at the end would be zero-filled, and its kind 0 would not match its index, so
// this also catches a table that is too short.
constexpr bool rows_in_order() {
    for (size_t i = 0; i < kValueKinds.size(); ++i) {
        if (static_cast<size_t>(kValueKinds[i].kind) != i) return false;
    }
    return true;
}
static_assert(rows_in_order(), "value kind rows must follow the enumeration");

}  // namespace

// Indexes without a range check, so kind must be a declared enumerator. The view refers to a
// string literal and never expires.
std::string_view description(SyntaxValueKind kind) {
    return kValueKinds[static_cast<size_t>(kind)].description;
}

}  // namespace zrl::syntax
