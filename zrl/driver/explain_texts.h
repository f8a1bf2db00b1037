// The explanation of every diagnostic code, with the source fragments that `explain` shows.
#pragma once

#include <span>
#include <string_view>

#include "zrl/diagnostics/catalogue.h"

namespace zrl::driver {

struct Explanation {
    std::string_view code;      // code text, as in the catalogue
    std::string_view title;     // the catalogue title the text explains
    std::string_view text;      // lines separated by LF, no final LF
    std::string_view rejected;  // a fragment the rule refuses; empty for most codes
    std::string_view accepted;  // its corrected form; empty exactly when `rejected` is
};

// All rows, indexed by enumeration value like the catalogue.
std::span<const Explanation> explanation_table();
const Explanation& explanation_entry(diagnostics::DiagnosticCode code);
std::string_view explanation(diagnostics::DiagnosticCode code);

}  // namespace zrl::driver
