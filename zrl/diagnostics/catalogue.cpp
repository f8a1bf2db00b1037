/*
 * Answers questions about a diagnostic code by position: the numeric value of the enumerator is
 * the row index into one constant table, so a lookup is a single array access. The error flags are
 * derived once from that table into a bitset, which keeps the severity stated in one place.
 * parse_code goes the other way, scanning the table for a matching text and returning the row
 * index as the code. The stream operators build on the same lookups and word functions, so printed
 * and queried text agree.
 */
#include "zrl/diagnostics/catalogue.h"

#include <array>
#include <bitset>
#include <ostream>

namespace zrl::diagnostics {
namespace {

using enum Severity;
using enum Stage;

// Rows must stand in the order of the DiagnosticCode enumerators, not in numeric order: ZR011 is
// enumerator 9 and so takes row 9, ahead of ZR010. Swapping two rows would still compile but give
// each code the other's text, title, severity and stage. A new code needs an enumerator, a row at
// the same position and a larger kCodeCount.
constexpr std::array<CodeInfo, kCodeCount> kCatalogue = {{
    {"ZR001", "unexpected token", Error, Syntax},
    {"ZR002", "unterminated string", Error, Syntax},
    {"ZR003", "unknown block header", Error, Syntax},
    {"ZR004", "statement is not indented", Error, Syntax},
    {"ZR005", "block belongs to an unsupported profile", Error, Syntax},
    {"ZR006", "non-ascii character outside an accepted position", Error, Syntax},
    {"ZR007", "malformed expression", Error, Syntax},
    {"ZR008", "unknown or malformed unit", Error, Syntax},
    {"ZR009", "named block is missing its identifier", Error, Syntax},
    {"ZR011", "a block this implementation does not honour", Warning, Syntax},
    {"ZR010", "block identifier does not begin with an uppercase letter", Warning, Syntax},
    {"ZR101", "reference to an undeclared entity", Error, Semantic},
    {"ZR102", "duplicate name in the global namespace", Error, Semantic},
    {"ZR103", "malformed or unknown isotope ratio", Error, Semantic},
    {"ZR104", "mismatched element symbols across a ratio", Error, Semantic},
    {"ZR105", "duplicate of a block that must be unique", Error, Semantic},
    {"ZR106", "no reference standard resolvable for a ratio", Error, Semantic},
    {"ZR107", "unresolved symbol in an expression", Error, Semantic},
    {"ZR108", "local symbol shadows a global one", Warning, Semantic},
    {"ZR109", "ill-formed qualified name", Error, Semantic},
    {"ZR110", "assignment to a read-only symbol", Error, Semantic},
    {"ZR201", "value outside the admissible range", Error, Validation},
    {"ZR202", "value does not match the expected type", Error, Validation},
    {"ZR204", "unit incompatible with the expected dimension", Error, Validation},
    {"ZR205", "unit omitted where several are admissible", Error, Validation},
    {"ZR210", "unknown property for this block type", Error, Validation},
    {"ZR211", "required property missing", Error, Validation},
    {"ZR212", "recommended property absent", Warning, Validation},
    {"ZR213", "mutually exclusive properties both present", Error, Validation},
    {"ZR214", "physically inadmissible configuration", Error, Validation},
    {"ZR215", "mixing fractions do not sum to one", Error, Validation},
    {"ZR301", "solver failed to converge", Error, Execution},
    {"ZR302", "numerical instability", Error, Execution},
    {"ZR303", "division by zero during evaluation", Error, Execution},
    {"ZR304", "negative remaining fraction", Error, Execution},
    {"ZR306", "a statement the chosen progress does not read", Warning, Execution},
    {"ZR305", "reaction progress outside 0 to 1", Error, Execution},
    {"ZR307", "an identification had no factor to consult", Error, Execution},
    {"ZR401", "required backend unavailable", Error, Backend},
    {"ZR402", "backend reported a failure", Error, Backend},
    {"ZR404", "a backend series read outside what it recorded", Error, Backend},
    {"ZR403", "backend communication timeout", Error, Backend},
}};

// Bit i is set when code i is an error.
const std::bitset<kCodeCount> kErrorSet = [] {
    std::bitset<kCodeCount> bits;
    for (size_t i = 0; i < kCodeCount; ++i) bits[i] = kCatalogue[i].severity == Error;
    return bits;
}();

// Folds by byte value and without a locale: 'Z' (90) becomes 'z' (122), while digits and non-ASCII
// bytes come back unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

}  // namespace

// The index is not checked, so the code must be a real enumerator, 0 to 41. The reference points
// into the constant table and stays valid after the call.
const CodeInfo& code_info(DiagnosticCode code) {
    return kCatalogue[static_cast<size_t>(code)];
}
std::string_view code_text(DiagnosticCode code) {
    return code_info(code).text;
}
std::string_view title(DiagnosticCode code) {
    return code_info(code).title;
}
Severity severity(DiagnosticCode code) {
    return code_info(code).severity;
}
bool is_error(DiagnosticCode code) {
    return kErrorSet[static_cast<size_t>(code)];
}
Stage stage(DiagnosticCode code) {
    return code_info(code).stage;
}

std::optional<DiagnosticCode> parse_code(std::string_view text) {
    // Has to come before the loop, which reads text[0] to text[4] without a further check.
    if (text.size() != 5) return std::nullopt;
    for (size_t i = 0; i < kCodeCount; ++i) {
        const std::string_view ct = kCatalogue[i].text;
        bool same = true;
        // Both sides are folded, and the first differing byte ends the comparison. "zr011" matches
        // row 9 and gives ZR011; "ZR203" matches no row and falls through to nullopt.
        for (size_t k = 0; k < 5 && same; ++k) same = ascii_lower(ct[k]) == ascii_lower(text[k]);
        if (same) return static_cast<DiagnosticCode>(i);
    }
    return std::nullopt;
}

std::string_view severity_word(Severity s) {
    return s == Severity::Error ? "error" : "warning";
}

std::string_view stage_word(Stage s) {
    // The words stand in the order of Stage, whose values index them. The array is local, but its
    // views point at string literals, so the returned view outlives the call.
    constexpr std::string_view words[] = {"syntax", "semantic", "validation", "execution", "backend"};
    return words[static_cast<size_t>(s)];
}

std::ostream& operator<<(std::ostream& out, DiagnosticCode code) {
    return out << code_text(code);
}
std::ostream& operator<<(std::ostream& out, Severity s) {
    return out << severity_word(s);
}
std::ostream& operator<<(std::ostream& out, Stage s) {
    return out << stage_word(s);
}

}  // namespace zrl::diagnostics
