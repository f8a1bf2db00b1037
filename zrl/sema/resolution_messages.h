// The messages of name resolution, one row per message.
#pragma once

#include <array>
#include <cstdint>

#include "zrl/sema/message_text.h"

namespace zrl::sema {

// Pairs each finding of name resolution with a diagnostic code, a label whose `{}` gaps are filled
// in order, and an extra text used as help or as the note on an earlier declaration. The
// enumerator's value is the row number, so enumerators and rows have to be added, removed or moved
// together. Codes recur across rows, so the enumerator, not the code, identifies a message.
enum class ResolutionMessage : uint8_t {
    TakesNoIdentifier,
    UnknownBlock,
    StatementKeyAsHeader,
    WrongProfile,
    NeedsName,
    LowerCaseName,
    // Arguments in order: the name, what it is, the kind expected.
    WrongKind,
    // Takes the expected kind first and the name second, the reverse of WrongKind; swapped
    // arguments would still compile and give a misleading text.
    NoEntityNamed,
    HeadNotDeclared,
    AlreadyDeclared,
    AlreadyDeclaredInBlock,
    OnlyOnce,
    NotDeclared,
    ShadowsGlobal,
    ScalarHasNoProperties,
    BackendValueRebound,
    BuiltinRebound,
    UsedBeforeDeclared,
    LiteralInExpression,
    QualifiedInExpression,
    UnknownFunction,
};

using diagnostics::DiagnosticCode;

// Indexed by ResolutionMessage.
inline constexpr std::array<MessageSpec, 21> RESOLUTION_MESSAGES = {{
    {DiagnosticCode::ZR001, "`{}` takes no identifier", ""},
    {DiagnosticCode::ZR003, "unknown block", ""},
    {DiagnosticCode::ZR004, "this is a statement key, not a block header",
     "indent it to attach it to the block above"},
    {DiagnosticCode::ZR005, "`{}` belongs to the {} profile", ""},
    {DiagnosticCode::ZR009, "`{}` needs a name on its header line", ""},
    {DiagnosticCode::ZR010, "entity names are capitalised, keywords are not", ""},
    {DiagnosticCode::ZR101, "`{}` is a {}, not a {}", ""},
    {DiagnosticCode::ZR101, "no {} named `{}`", ""},
    {DiagnosticCode::ZR101, "`{}` is not declared", ""},
    {DiagnosticCode::ZR102, "`{}` is already declared", "first declared here", true},
    {DiagnosticCode::ZR102, "`{}` is already declared in this block", "first declared here", true},
    {DiagnosticCode::ZR105, "`{}` may appear only once", ""},
    {DiagnosticCode::ZR107, "`{}` is not declared", ""},
    {DiagnosticCode::ZR108, "`{}` also exists at global scope", ""},
    {DiagnosticCode::ZR109, "`{}` is a scalar and has no properties", ""},
    {DiagnosticCode::ZR110, "`{}` is produced by a backend and cannot be rebound", ""},
    {DiagnosticCode::ZR110, "`{}` is built in and cannot be rebound", ""},
    // Parameters take their values statement by statement, so a use above the declaration
    // would read a value that does not exist yet.
    {DiagnosticCode::ZR107, "`{}` is used before it is declared", "declared here", true},
    // Expression parts that the lowering turns into no value.
    {DiagnosticCode::ZR202, "a {} has no arithmetic value", ""},
    {DiagnosticCode::ZR109, "`{}` has no value inside an expression", ""},
    {DiagnosticCode::ZR107, "`{}` is not a known function", ""},
}};

// WrongKind has the value 6 and so selects the seventh row, "`{}` is a {}, not a {}". The index is
// not range-checked at run time, so each enumerator needs its row.
constexpr const MessageSpec& message(ResolutionMessage m) {
    return RESOLUTION_MESSAGES[static_cast<size_t>(m)];
}

}  // namespace zrl::sema
