// The texts of `zrl explain`: one row per diagnostic code in catalogue order, with the
// rejected and accepted fragments of the codes that have them. Texts end without LF.
#include "zrl/driver/explain_texts.h"

#include <array>

namespace zrl::driver {
namespace {

// Accepted by ZR006, ZR103 and ZR104 alike.
constexpr std::string_view kChromiumRatioAccepted = R"txt(FRACTIONATION Reduction
    isotope 53Cr/52Cr)txt";

// The position of a row is its key: explanation_entry indexes with the enumeration value and never
// looks at the code text. The order is therefore not numeric throughout. ZR011 stands at index 9
// before ZR010 at 10, ZR306 before ZR305, and ZR404 before ZR403. Sorting the rows by number would
// make those lookups return a neighbour's text. A new row goes where its enumerator stands. The
// array takes its size from kCodeCount, so a row too many does not compile, but a row too few
// does: the last entries are then left with empty views, which only the table test notices.
constexpr std::array<Explanation, diagnostics::kCodeCount> kExplanations = {{
    {"ZR001",
     "unexpected token",
     R"txt(The parser reached a token that cannot appear at this position.

This is the fallback syntax diagnostic. When a more specific code applies it is
emitted instead, so ZR001 usually means the line does not match any statement
family: an assignation, a reference, an expression, a species declaration or a
list.)txt",
     {},
     {}},
    {"ZR002", "unterminated string",
     R"txt(A string literal was opened with a double quote and never closed before the end
of the line. Strings do not span lines in ZRL.)txt",
     R"txt(META
    description "Chromium reduction)txt",
     R"txt(META
    language 0.5
    description "Chromium reduction")txt"},
    {"ZR003", "unknown block header",
     R"txt(A non-empty line starts at column 0 but does not name a known block.

Block headers are recognised only at column 0, and statements must be indented.
A statement written flush left is therefore read as a block header, which is the
most common cause of this diagnostic.)txt",
     R"txt(PROCES Reduction
    type reduction)txt",
     R"txt(PROCESS Reduction
    type reduction
    reactant Cr(VI)
    product Cr(III))txt"},
    {"ZR004",
     "statement is not indented",
     R"txt(A line inside a block begins at column 0 but is not a block header.

See ZR003: the two diagnostics describe the same mistake from opposite sides.
ZR004 is emitted when the token is a known statement key, ZR003 when it is not.)txt",
     {},
     {}},
    {"ZR005",
     "block belongs to an unsupported profile",
     R"txt(The model uses a block from the Extended profile and this implementation
declares Core conformance only.

Implementations must report the block rather than skip it. Silently ignoring an
Extended block would produce a numerically plausible result from an incomplete
model, which is worse than a refusal.)txt",
     {},
     {}},
    {"ZR006", "non-ascii character outside an accepted position",
     R"txt(Non-ASCII characters are accepted only inside string literals, and as the unit
aliases 'micro sign' and 'per mille sign', which the lexer normalises to their
ASCII forms.

Isotope notation is ASCII only. Typographic rendering such as a lowercase delta
followed by a superscript mass belongs to report and plot backends, never to
source files, structured data files or the intermediate representation.)txt",
     R"txt(FRACTIONATION Reduction
    isotope δ53Cr)txt",
     kChromiumRatioAccepted},
    {"ZR007",
     "malformed expression",
     R"txt(The right-hand side of an expression statement is not a valid expression.

Operators are + - * / and ^. Exponentiation is right associative and binds
tighter than multiplication. A species token is not a valid operand; reach a
species-valued quantity through a qualified name such as Groundwater.Cr(VI).)txt",
     {},
     {}},
    {"ZR008",
     "unknown or malformed unit",
     R"txt(The trailing run of a statement is not a unit the registry knows.

A unit is a product or quotient of unit factors, each optionally raised to an
integer power: 1/d, mol/kgw, mg/L, m^3, J/mol/K. Composite units are registered
whole rather than composed, so `mol/kgw` is one entry and `mol/kgww` is not an
entry at all.

The diagnostic lists the units the property's dimension admits.)txt",
     {},
     {}},
    {"ZR009", "named block is missing its identifier",
     R"txt(A block that registers an entity carries its name on the header line.

v0.3 wrote the name on an indented line below the header. v0.4 puts it on the
header, which is what makes implicit block termination unambiguous.)txt",
     R"txt(RESERVOIR
    volume 1000 L)txt",
     R"txt(RESERVOIR Groundwater
    volume 1000 L)txt"},
    {"ZR011",
     "a block this implementation does not honour",
     R"txt(The model uses a block the language defines and this implementation does not
read. It is not refused, and the run produces everything else the model asks
for; the block simply had no effect.

Reported rather than passed over, because a block that vanishes leaves a model
looking as though it says something no run reads. The results are then correct
for a model nobody wrote.

Distinct from ZR005, which refuses a block belonging to a profile the
implementation does not claim at all. Here the profile is claimed and this one
construct within it is not implemented, which a conformance report should be
able to say without the two being confused.)txt",
     {},
     {}},
    {"ZR010",
     "block identifier does not begin with an uppercase letter",
     R"txt(The identifier on a block header line begins with a lowercase letter.

Entity names and chemical species are capitalised, keywords and enumerated
values are not, which is what lets a reader tell them apart by shape. The rule
covers block identifiers only: parameter names such as `alpha_red` are
conventionally lowercase and never warn.

A lowercase entity name still parses. The warning exists because it is almost
always a slip rather than a choice.)txt",
     {},
     {}},
    {"ZR101",
     "reference to an undeclared entity",
     R"txt(An identifier is used as a reference but no entity of the expected type carries
that name.

Symbol resolution is a whole-file pass, so declaration order does not matter and
a forward reference is legal. This diagnostic therefore means the name is absent
from the model entirely, not that it appears too late.)txt",
     {},
     {}},
    {"ZR102",
     "duplicate name in the global namespace",
     R"txt(Two entities are declared under the same name.

ZRL uses one global namespace for every named entity, whatever its type. A
reservoir and a process cannot share a name. This is the condition for the
extension pattern to work: FRACTIONATION Reduction has to designate exactly one
object.)txt",
     {},
     {}},
    {"ZR103", "malformed or unknown isotope ratio",
     R"txt(An isotope ratio does not match the normative form, which is mass number
followed by element symbol on both sides of a slash.

Forms accepted by earlier drafts, such as an element followed by two mass
numbers, or a bare single isotope, are not valid. A fractionation is always
relative, so there is no single-isotope form.)txt",
     R"txt(FRACTIONATION Reduction
    isotope Cr53/52)txt",
     kChromiumRatioAccepted},
    {"ZR104", "mismatched element symbols across a ratio",
     R"txt(The two element symbols of a ratio differ.

An inter-element ratio has no meaning in this position. The check costs nothing
and catches the most frequent transcription error.)txt",
     R"txt(FRACTIONATION Reduction
    isotope 53Cr/52Fe)txt",
     kChromiumRatioAccepted},
    {"ZR105",
     "duplicate of a block that must be unique",
     R"txt(A block appears more than once although the registry declares it unique.

EXPORT and PLOT may repeat. Every other unnamed block occurs at most once per
file.)txt",
     {},
     {}},
    {"ZR106",
     "no reference standard resolvable for a ratio",
     R"txt(A delta value was given for a ratio whose reference standard cannot be resolved,
either from the loaded ZRDB databases or from a STANDARD block.

A delta is meaningless without the standard it is measured against, and the
engine needs the certified ratio to convert the delta into the internal
representation.)txt",
     {},
     {}},
    {"ZR107",
     "unresolved symbol in an expression",
     R"txt(An identifier inside an expression matches nothing in the local scope of the
enclosing block, nor in the global symbol table.

A cycle among parameter definitions reports the same code, with the full chain
listed in the diagnostic.)txt",
     {},
     {}},
    {"ZR108",
     "local symbol shadows a global one",
     R"txt(A block-local parameter carries the name of a global parameter.

Shadowing is legal, because forbidding it would make library-style PARAMETERS
blocks fragile. It is worth a warning because it is rarely intentional.)txt",
     {},
     {}},
    {"ZR109", "ill-formed qualified name",
     R"txt(A qualified name has other than two components, or its head resolves to a scalar
rather than to an entity with a local scope.

Property access does not nest: A.B is valid, A.B.C is not.)txt",
     R"txt(OUTPUT
    variable k_base.value)txt",
     R"txt(OUTPUT
    variable k_base)txt"},
    {"ZR110",
     "assignment to a read-only symbol",
     R"txt(A parameter bound from a backend export is read only.

Names introduced by an `export ... to ...` statement in a PHREEQC block are
produced by the chemistry backend. Rebinding one would silently discard the
computed value.)txt",
     {},
     {}},
    {"ZR201",
     "value outside the admissible range",
     R"txt(A property carries a value the domain does not admit: a negative concentration,
a negative volume, a mixing fraction outside zero to one, a fractionation factor
that is zero or negative.)txt",
     {},
     {}},
    {"ZR202", "value does not match the expected type",
     R"txt(The value given for a property is not of the type the schema declares, or is
outside the set of values an enumerated property admits.

Covers a quoted number where a number is expected, a malformed date or version
literal, a species token where a string is expected, and an enumerated value the
property does not list. The diagnostic prints the admissible values when the
property is enumerated.)txt",
     R"txt(KINETICS Reduction
    rate fast)txt",
     R"txt(KINETICS Reduction
    rate first_order
    constant 0.003 1/d)txt"},
    {"ZR204", "unit incompatible with the expected dimension",
     R"txt(The unit given for a property belongs to a different dimension than the one the
property expects.)txt",
     R"txt(CONDITIONS
    temperature 25 kg)txt",
     R"txt(CONDITIONS
    temperature 25 C)txt"},
    {"ZR205",
     "unit omitted where several are admissible",
     R"txt(A unit may be omitted only where the property admits exactly one, or where a
default is declared in the UNITS block. Otherwise the value is ambiguous.)txt",
     {},
     {}},
    {"ZR210",
     "unknown property for this block type",
     R"txt(The statement key is not part of the schema of the enclosing block.

The diagnostic lists the admissible keys, and suggests the closest one when the
edit distance is small enough.)txt",
     {},
     {}},
    {"ZR211",
     "required property missing",
     R"txt(The block schema declares a property as required and it is absent.

For PROCESS, the required set depends on the value of `type`. A mixing process
requires two or more sources and a product, and requires neither reactant nor
mechanism.)txt",
     {},
     {}},
    {"ZR212",
     "recommended property absent",
     R"txt(A property marked as recommended is absent. Execution proceeds.

The recommended keys of META exist for reproducibility, not for computation. A
published model without a language version or a description is harder to reuse
than one that carries them.)txt",
     {},
     {}},
    {"ZR213", "mutually exclusive properties both present",
     R"txt(A block declares more than one member of an exclusive group.

A FRACTIONATION block carries exactly one of alpha, epsilon, an inline law, a
law reference or a law file. Two of them would leave the fractionation factor
undetermined.)txt",
     R"txt(FRACTIONATION Reduction
    isotope 53Cr/52Cr
    alpha 0.9984
    epsilon -1.6)txt",
     R"txt(FRACTIONATION Reduction
    isotope 53Cr/52Cr
    epsilon -1.6)txt"},
    {"ZR214",
     "physically inadmissible configuration",
     R"txt(The model is internally consistent but describes a system that cannot exist: a
process whose reactant and product are the same species, a reservoir with no
tracked isotope taking part in a fractionating process, a stopping condition
that is already satisfied at the initial state.)txt",
     {},
     {}},
    {"ZR215",
     "mixing fractions do not sum to one",
     R"txt(The source fractions of a mixing process must sum to one within 1e-6.

When a fraction is a parameter, the check runs after parameter evaluation. It is
deferred entirely when the parameter is a FIT target, since its value is not
known before calibration.)txt",
     {},
     {}},
    {"ZR301",
     "solver failed to converge",
     R"txt(The numerical solver did not reach its tolerance within the allowed iterations.

The diagnostic reports the simulation time at which convergence failed, which is
usually enough to locate the stiff process.)txt",
     {},
     {}},
    {"ZR302",
     "numerical instability",
     R"txt(A state variable became non-finite during integration.

The usual cause is a rate constant far larger than the inverse of the timestep.
Reducing `step` in the MODEL block, or letting the engine choose an adaptive
step, resolves most occurrences.)txt",
     {},
     {}},
    {"ZR303",
     "division by zero during evaluation",
     R"txt(An expression divided by a quantity that evaluated to zero at run time.

Temperature-dependent fractionation laws written against T are the common case,
when the enclosing scope declares no temperature and the default resolves to
zero rather than to a physical value.)txt",
     {},
     {}},
    {"ZR304",
     "negative remaining fraction",
     R"txt(A reactant pool went below zero.

This is a mass balance failure rather than a modelling choice, and the engine
stops instead of clamping, because a clamped pool silently breaks the isotopic
balance downstream.)txt",
     {},
     {}},
    {"ZR306",
     "a statement the chosen progress does not read",
     R"txt(A process states an `extent` and the model advances by time, or the reverse.

The two are alternative ways of driving a model, not layers of one. Under
`progress time` an engine integrates a rate law and never consults an extent;
under `progress extent` it never advances a clock. The statement is therefore
not wrong, it is unread, which is worse than wrong because the model looks as
though it says something it does not.

It is a warning rather than an error because the model still has a defined
meaning: the unread statement changes nothing.)txt",
     {},
     {}},
    {"ZR305",
     "reaction progress outside 0 to 1",
     R"txt(An `extent` evaluated to a value that is not a fraction of a reactant.

A literal is bounded by the validator, which can read it. An expression cannot
be judged before it is evaluated, so the check happens while the model runs, and
it happens rather than being skipped: a fraction above one leaves a negative
amount behind, and the closed form of a distillation then takes the logarithm of
a negative number. A composition arrives, it is not a number, and nothing says
which of the two was at fault.

The common source is a progress computed from a backend, where the denominator
was not the total the numerator was measured against.)txt",
     {},
     {}},
    {"ZR307",
     "an identification had no factor to consult",
     R"txt(No fractionation factor was available for the isotope system the samples are
measured in, once the requested mechanisms, context and regime were applied.

Reported as an error rather than returned as an empty set. An empty set reads as
"no process explains this gap", which is a finding; here nothing was searched,
which is not. The usual causes are a model that names no database carrying the
system, or axes narrow enough to exclude every entry.)txt",
     {},
     {}},
    {"ZR401",
     "required backend unavailable",
     R"txt(The model requires a backend this installation does not provide.

An implementation must not substitute an approximation of its own for a missing
backend. A PHREEQC block without PHREEQC is an error, not an invitation to guess
the speciation.)txt",
     {},
     {}},
    {"ZR402",
     "backend reported a failure",
     R"txt(The backend ran and returned an error. Its own message is included verbatim in
the diagnostic, since it is generally more precise than anything ZRL could infer
from the failure.)txt",
     {},
     {}},
    {"ZR404",
     "a backend series read outside what it recorded",
     R"txt(A parameter exported under `mode series` was read at an instant the backend
never reported.

The engine holds the last recorded state until the next one, which is true: it
is the last thing the chemistry said. It does not hold the first state backwards
in time, because the backend said nothing about that instant and a value
invented there would be indistinguishable from one it computed.

The usual cause is a model whose clock starts before the backend's, or a
SELECTED_OUTPUT that does not record the initial solution.)txt",
     {},
     {}},
    {"ZR403",
     "backend communication timeout",
     R"txt(The backend did not answer within the configured timeout.)txt",
     {},
     {}},
}};

}  // namespace

// Gives the whole table in index order for callers that walk all rows, where explanation_entry
// serves those that hold a code. Nothing is copied. The span covers the static array, and the
// views inside each row point at string literals, so the span, its rows and their texts stay valid
// until the program ends and need no owner. The size is kCodeCount whatever the number of rows
// written out, so a size check alone cannot reveal a forgotten row; the code, title and text of
// each row have to be compared as well, as the table test does.
std::span<const Explanation> explanation_table() {
    // The array converts to a span by itself, keeping only a pointer and a length. This holds
    // because kExplanations has static storage; a table built inside the function would leave the
    // span dangling. The element type is const, so a caller can read the rows but cannot alter the
    // data that the other two accessors share.
    return kExplanations;
}

// Finds a row in constant time and returns it by reference, so repeated calls with one code give
// the same address, and the table test compares addresses on that ground. The code must be a real
// enumerator below kCodeCount, since the index is not checked and a larger value would read past
// the array. cmd_explain meets this by passing only what parse_code accepted, and leaves with exit
// code 2 for other input. It needs the whole row because it prints the fragments after the text,
// and it decides on both sections by looking at `rejected` alone: a row with just an accepted
// fragment would show neither.
const Explanation& explanation_entry(diagnostics::DiagnosticCode code) {
    // The cast yields the position of the enumerator, which has nothing to do with the digits in
    // its name. ZR001 gives 0 and ZR009 gives 8; ZR213 gives 28, because the numbering has gaps,
    // such as the one between ZR202 and ZR204, and the table has no filler rows for them. A code
    // inserted in the middle of the enumeration moves all later positions by one, so its row has
    // to be added at the same place in the same change. Otherwise each later code would be
    // explained by the row of another.
    return kExplanations[static_cast<size_t>(code)];
}

// A shortcut for callers that want the prose alone, without the code, title or fragments. The text
// keeps its inner line breaks, and blank lines between paragraphs, but has no LF at either end, so
// the caller decides how to close it; cmd_explain adds one LF itself. In a raw string each line
// break and space of the source belongs to the text. Rewrapping a paragraph, indenting its lines
// or moving the closing delimiter to a line of its own therefore changes what is printed, and the
// last of these adds a final LF that the tests refuse.
std::string_view explanation(diagnostics::DiagnosticCode code) {
    // Going through explanation_entry keeps the index rule in one place, so this text and the
    // row's text cannot differ, and the same precondition on the code applies. The view is
    // returned by value, but its characters are those of the literal in the table, so it can be
    // kept for as long as the program runs. The fragments obey the same rule of no final LF for a
    // stronger reason: append_fragment treats what follows an LF as one more line, so "a" with a
    // final LF would print as two lines, the second holding nothing but its four spaces of indent.
    return explanation_entry(code).text;
}

}  // namespace zrl::driver
