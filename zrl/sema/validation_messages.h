// The messages of block, value, unit and isotope validation and of the reserved-block notes,
// one row per message.
#pragma once

#include <array>
#include <cstdint>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/sema/message_text.h"

namespace zrl::sema {

// Turns a message identifier and its arguments into a finished diagnostic. An enumerator is an
// index into a constant table whose row holds the code, the label template and an optional extra
// text, so enumerators and rows must keep the same order. An enumerator moved or inserted without
// its row gives later messages the wrong text, and nothing here checks that at compile time. Both
// make_diagnostic overloads fetch the row through message and fill the label; they differ in
// whether the extra text is attached as it stands or filled from arguments of its own.
enum class ValidationMessage : uint8_t {
    NotAdmissibleDiscriminant,
    NoSpeciesLines,
    NegativeConcentration,
    NoDeltaLines,
    ExpressionsOnly,
    NoArithmeticValue,
    NotAProperty,
    ExclusiveCombined,
    UnreadableItem,
    ItemNotNumber,
    ItemNotName,
    NotAdmissibleHere,
    LawTargets,
    RequiresProperty,
    Recommended,
    ModelNeedsUntil,
    SelfTransfer,
    TooFewSources,
    FractionSum,
    ChainExtent,
    ScalarHasNoProperties,
    ExpectedKind,
    ExpectedRatio,
    BelowMin,
    AboveMax,
    Negative,
    FactorPositive,
    NoFurtherValue,
    NotAModifier,
    ModifierNeedsValue,
    ModifierTakesRatio,
    RequiresModifier,
    UnknownUnit,
    WrongQuantity,
    UnitRequired,
    MalformedRatio,
    DifferentElements,
    MalformedDelta,
    NoRatioDeclared,
    NoStandard,
    ReservedBlock,
    NotAParameter,
    ParameterNotDeclared,
    UsedBeforeDeclared,
    TakesValues,
    TakesList,
    TakesComparison,
    LawNeedsAssignment,
    StopSubject,
    StopLimit,
    NotASubject,
    NoSpeciesNamed,
    RatioNotDeclared,
    FactorNotNumber,
    SourceNotReservoir,
    ProductNotReservoir,
    NoPoolForDelta,
    NotALawQuantity,
    OutputNotVariable,
    SameSample,
    BaseUnitOverflow,
    AmountOverflow,
    StopOverflow,
    NumberTooLarge,
    OutputNoSubject,
    UnitAfterParameter,
};

using diagnostics::DiagnosticCode;

// Indexed by ValidationMessage.
inline constexpr std::array<MessageSpec, 66> VALIDATION_MESSAGES = {{
    {DiagnosticCode::ZR202, "`{}` is not an admissible {}", ""},
    {DiagnosticCode::ZR210, "`{}` does not take species lines", ""},
    {DiagnosticCode::ZR201, "a concentration cannot be negative", ""},
    {DiagnosticCode::ZR210, "`{}` does not take delta lines", ""},
    {DiagnosticCode::ZR007, "this block takes `name = expression` only", ""},
    {DiagnosticCode::ZR202, "a {} has no arithmetic value", ""},
    {DiagnosticCode::ZR210, "`{}` is not a property of `{}`", ""},
    {DiagnosticCode::ZR213, "`{}` cannot be combined with the property above", "already set here", true},
    {DiagnosticCode::ZR202, "`{}` is not readable as a value", ""},
    {DiagnosticCode::ZR202, "expected a number, found {}", ""},
    {DiagnosticCode::ZR202, "expected a name, found {}", ""},
    {DiagnosticCode::ZR202, "`{}` is not admissible here", ""},
    {DiagnosticCode::ZR210, "a law assigns alpha, epsilon or 1000ln_alpha", ""},
    {DiagnosticCode::ZR211, "`{}` requires `{}`", ""},
    {DiagnosticCode::ZR212, "`{}` is recommended for reproducibility", ""},
    {DiagnosticCode::ZR211, "`MODEL` requires `until` when progress is time",
     "or declare `progress extent` to apply the processes in order"},
    {DiagnosticCode::ZR214, "a process whose product is its own reactant transfers nothing", ""},
    {DiagnosticCode::ZR211, "mixing needs at least {} sources, found {}", ""},
    {DiagnosticCode::ZR215, "source fractions sum to {}, not 1", ""},
    {DiagnosticCode::ZR213, "`extent` is the progress of one step, and a chain has several", ""},
    {DiagnosticCode::ZR109, "`{}` is a scalar and has no properties", ""},
    {DiagnosticCode::ZR202, "expected {}, found {}", ""},
    {DiagnosticCode::ZR103, "expected an isotope ratio",
     "ratios are written mass then symbol on both sides, as in `53Cr/52Cr`"},
    {DiagnosticCode::ZR201, "`{}` cannot be below {}", ""},
    {DiagnosticCode::ZR201, "`{}` cannot exceed {}", ""},
    {DiagnosticCode::ZR201, "`{}` cannot be negative", ""},
    {DiagnosticCode::ZR201, "a fractionation factor is positive", ""},
    {DiagnosticCode::ZR202, "`{}` takes no further value here", ""},
    {DiagnosticCode::ZR202, "`{}` is not a modifier of `{}`", ""},
    {DiagnosticCode::ZR211, "`{}` needs a value", ""},
    {DiagnosticCode::ZR103, "`{}` takes an isotope ratio", ""},
    {DiagnosticCode::ZR211, "`{}` requires the `{}` modifier", ""},
    {DiagnosticCode::ZR008, "`{}` is not a known unit", ""},
    {DiagnosticCode::ZR204, "`{}` measures {}, not {}", ""},
    {DiagnosticCode::ZR205, "several units measure {}, so one has to be written", ""},
    {DiagnosticCode::ZR103, "malformed isotope ratio", ""},
    {DiagnosticCode::ZR104, "`{}` and `{}` are different elements", ""},
    {DiagnosticCode::ZR103, "malformed delta symbol", ""},
    {DiagnosticCode::ZR101, "no ratio for {}{} is declared",
     "declare it in ISOTOPES before giving a composition"},
    {DiagnosticCode::ZR106, "no reference standard resolves for {}{}",
     "a delta is meaningless without the standard it is measured against"},
    {DiagnosticCode::ZR011, "`{}` is a reserved name whose statements are not specified yet",
     "nothing inside it is checked, and nothing reads it"},
    // A name in place of a number must be a parameter the lowering can evaluate.
    {DiagnosticCode::ZR101, "`{}` is a {}, not a {}", ""},
    {DiagnosticCode::ZR107, "`{}` is not declared", ""},
    {DiagnosticCode::ZR107, "`{}` is used before it is declared", "declared here", true},
    // Statement forms that no later stage reads.
    {DiagnosticCode::ZR202, "`{}` is written with its values after the key", ""},
    {DiagnosticCode::ZR202, "`{}` takes a bracketed list, as in `[A, B]`", ""},
    {DiagnosticCode::ZR202, "`{}` takes a comparison, as in `until time > 10 d`", ""},
    {DiagnosticCode::ZR007, "a law target is written `name = expression`", ""},
    {DiagnosticCode::ZR202, "a stopping condition compares `time` or a quantity of a reservoir", ""},
    {DiagnosticCode::ZR202, "a stopping condition's limit is a number", ""},
    {DiagnosticCode::ZR109, "`{}` names no quantity of a reservoir", ""},
    {DiagnosticCode::ZR101, "no {} named `{}`", ""},
    // What the lowering could not form; build reports the same texts from this table.
    {DiagnosticCode::ZR101, "no ratio `{}` is declared", "declare the ratio in ISOTOPES"},
    {DiagnosticCode::ZR202, "`{}` gives no number, so it sets no factor",
     "write the factor as a number, or leave the line out to take the factor from a database"},
    {DiagnosticCode::ZR101, "no Reservoir named `{}`", "a mixing draws from reservoirs"},
    {DiagnosticCode::ZR101, "no Reservoir named `{}`", "a mixing delivers its mixture into a reservoir"},
    // The help takes the element as well.
    {DiagnosticCode::ZR214, "`{}` holds no amount of a species of {} for this composition",
     "give the reservoir a species line of {} with an amount"},
    {DiagnosticCode::ZR210, "`{}` is not a quantity a law can give",
     "a law gives alpha, epsilon or 1000ln_alpha"},
    {DiagnosticCode::ZR202, "an output records time, a parameter or a qualified name, not a {}",
     "write time, a parameter of PARAMETERS or a name such as Reservoir.species"},
    {DiagnosticCode::ZR214, "`{}` is both the source and the product of `{}`",
     "an identification compares two different samples"},
    {DiagnosticCode::ZR201, "in the base unit of {} this value is too large to represent",
     "numbers must lie within about 1.8e308 in magnitude"},
    {DiagnosticCode::ZR201, "in the base unit of {} this amount is too large to represent",
     "numbers must lie within about 1.8e308 in magnitude"},
    {DiagnosticCode::ZR201, "the value a stopping condition compares with is too large to represent",
     "numbers must lie within about 1.8e308 in magnitude"},
    {DiagnosticCode::ZR201, "`{}` is too large to represent",
     "numbers must lie within about 1.8e308 in magnitude"},
    {DiagnosticCode::ZR109, "`{}` names nothing an output can record",
     "an output records Reservoir.species, Reservoir.deltaNNX, Reservoir.species.deltaNNX, "
     "Reservoir.species.remaining or Reservoir.species.reacted"},
    // The help takes the parameter's name, then the unit.
    {DiagnosticCode::ZR204, "`{}` is not applied to the value of a parameter",
     "give the unit where `{}` is declared, as in `{} = 0.1 {}`"},
}};

// How NotAParameter names T, R and time.
inline constexpr std::string_view kBuiltinName = "built-in name";

// The reference points into the constant table, which lives as long as the program, so callers may
// keep it or read single columns from it. check_parameter_value does this to take the note text of
// UsedBeforeDeclared, which make_diagnostic leaves out.
constexpr const MessageSpec& message(ValidationMessage m) {
    // The enumerator's value is the row number: BelowMin is 23 and selects the row "`{}` cannot be
    // below {}" with code ZR201. The subscript is not range checked, so m has to be a declared
    // enumerator and not a number cast to the type.
    return VALIDATION_MESSAGES[static_cast<size_t>(m)];
}

// The message's diagnostic with its label filled; its fixed help, when it has one, attached.
inline diagnostics::Diagnostic make_diagnostic(ValidationMessage m, diagnostics::Span span,
                                               std::initializer_list<std::string_view> args = {}) {
    // One lookup serves the code, the label and the extra text, so the three parts of a diagnostic
    // come from the same row.
    const MessageSpec& spec = message(m);
    // The arguments have to follow the order of the placeholders in the label: for BelowMin the
    // property name comes first and the limit second. They are passed as views, so the strings
    // behind them must live until this call returns; temporaries written in the caller's argument
    // list do.
    auto d = diagnostics::new_diagnostic(spec.code, span, fill_message(spec.label, args));
    // The extra text has two uses. In most rows it is a help and is copied here unfilled, so a row
    // whose help contains placeholders needs the overload below. In the rows marked as a note,
    // such as "declared here", it belongs to a second place in the source that this function does
    // not know, so the caller has to attach it together with that span.
    if (!spec.extra.empty() && !spec.extra_is_note) d.help = std::string(spec.extra);
    return d;
}

// The same, with the help filled from its own arguments.
inline diagnostics::Diagnostic make_diagnostic(ValidationMessage m, diagnostics::Span span,
                                               std::initializer_list<std::string_view> args,
                                               std::initializer_list<std::string_view> help_args) {
    // Building on the first overload keeps the code, span and label the same for both; at this
    // point the help may still hold the template with its placeholders.
    auto d = make_diagnostic(m, span, args);
    // Replaces the unfilled help. Label and help have separate argument lists because their
    // placeholders differ: for UnitAfterParameter the label takes only the unit, while the help
    // takes the name twice and then the unit, so k, k and 1/d give "give the unit where `k` is
    // declared, as in `k = 0.1 1/d`".
    d.help = fill_message(message(m).extra, help_args);
    return d;
}

}  // namespace zrl::sema
