#include "zrl/diagnostics/catalogue.h"

namespace zrl::diagnostics {

// Placeholder until the explanation table is transcribed.
std::string_view explanation(DiagnosticCode) { return {}; }

}  // namespace zrl::diagnostics
