#include "zrl/sema/analysis.h"

namespace zrl::sema {

// Name resolution and validation are not part of this build yet: analysis reports nothing.
Analysis analyse(const syntax::SyntaxTree&, Profile) { return {}; }

diagnostics::DiagnosticList unhonoured_block_notes(const syntax::SyntaxTree&, Profile) { return {}; }

}  // namespace zrl::sema
