// The closed catalogue of diagnostic codes: code text, title, severity and stage.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace zrl::diagnostics {

// Enumeration order is the catalogue order, which is also the tie-break of display order.
enum class DiagnosticCode : uint8_t {
    ZR001,
    ZR002,
    ZR003,
    ZR004,
    ZR005,
    ZR006,
    ZR007,
    ZR008,
    ZR009,
    ZR011,
    ZR010,
    ZR101,
    ZR102,
    ZR103,
    ZR104,
    ZR105,
    ZR106,
    ZR107,
    ZR108,
    ZR109,
    ZR110,
    ZR201,
    ZR202,
    ZR204,
    ZR205,
    ZR210,
    ZR211,
    ZR212,
    ZR213,
    ZR214,
    ZR215,
    ZR301,
    ZR302,
    ZR303,
    ZR304,
    ZR306,
    ZR305,
    ZR307,
    ZR401,
    ZR402,
    ZR404,
    ZR403,
};
inline constexpr size_t kCodeCount = 42;

enum class Severity : uint8_t { Warning = 0, Error = 1 };
enum class Stage : uint8_t { Syntax, Semantic, Validation, Execution, Backend };

struct CodeInfo {
    std::string_view text;
    std::string_view title;
    Severity severity;
    Stage stage;
};

// One row per code, indexed by enumeration value.
const CodeInfo& code_info(DiagnosticCode code);

std::string_view code_text(DiagnosticCode code);
std::string_view title(DiagnosticCode code);
Severity severity(DiagnosticCode code);
bool is_error(DiagnosticCode code);
Stage stage(DiagnosticCode code);
// Case-insensitive for ASCII letters; exactly five bytes.
std::optional<DiagnosticCode> parse_code(std::string_view text);

std::string_view severity_word(Severity s);
std::string_view stage_word(Stage s);

// Print the code text, the severity word and the stage word.
std::ostream& operator<<(std::ostream& out, DiagnosticCode code);
std::ostream& operator<<(std::ostream& out, Severity s);
std::ostream& operator<<(std::ostream& out, Stage s);

}  // namespace zrl::diagnostics
