// The parser: tokens of one source file to a SyntaxTree, reporting and recovering at the
// end of each offending line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/diagnostics/span.h"
#include "zrl/syntax/tree.h"

namespace zrl::syntax {

struct ParseOutput {
    SyntaxTree tree;
    // The lexer's diagnostics, then the parser's, each in the order found.
    diagnostics::DiagnosticList diagnostics;
};

struct ParseOptions {
    // Pieces the source is parsed in, side by side, and then merged; 0 lets the source's
    // size decide (one piece for a small source). Fewer where the source has fewer places
    // to split. The result is the same whatever the count.
    size_t pieces = 0;
    // Threads that parse the pieces (the calling thread among them); 0 gives as many as
    // help, up to base::kMaxWorkers.
    size_t workers = 0;
};

// Lexes and parses one source text (below 4 GiB) of the file `file`. Never fails (but for
// memory running out).
ParseOutput parse_source(std::string_view text, uint32_t file, const ParseOptions& options);
ParseOutput parse_source(std::string_view text, uint32_t file);

// The same for a file of a SourceMap; appends the diagnostics to `out`.
SyntaxTree parse_source(const diagnostics::SourceFile& source, diagnostics::DiagnosticList& out);

}  // namespace zrl::syntax
