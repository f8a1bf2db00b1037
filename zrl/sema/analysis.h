// The entry of semantic analysis and the notes on reserved blocks.
#pragma once

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/sema/profile.h"
#include "zrl/syntax/tree.h"

namespace zrl::sema {

struct Analysis {
    diagnostics::DiagnosticList diagnostics;
};

// Analyses a tree whose parse had no error.
Analysis analyse(const syntax::SyntaxTree& tree, Profile profile);

// The ZR011 notes of the check command for blocks this implementation does not honour.
diagnostics::DiagnosticList unhonoured_block_notes(const syntax::SyntaxTree& tree, Profile profile);

}  // namespace zrl::sema
