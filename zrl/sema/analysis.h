// The entry of semantic analysis and the notes on reserved blocks.
#pragma once

#include <optional>
#include <string>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/sema/profile.h"
#include "zrl/sema/resolve.h"
#include "zrl/syntax/tree.h"

namespace zrl::sema {

// The analysis views the texts of the tree it was made from rather than copying them (a large
// model declares a name per line): the tree, and the source the tree views, must outlive the
// analysis and stay where they are (neither moved nor changed) while it is read. Its
// diagnostics own their texts and may outlive both.
struct Analysis {
    // The resolver's result whole: name tables, one link per block, its own diagnostics.
    Resolution resolution;
    // The resolver's diagnostics, then the validation diagnostics, unsorted.
    diagnostics::DiagnosticList diagnostics;
};

// Analyses a tree whose parse had no error: name resolution, then validation. With the
// tree's source, numbers written too large to represent are reported as well. A large tree
// is resolved and validated on up to `workers` threads (0 chooses by its size); the result
// is the same whatever their number.
Analysis analyse(const syntax::SyntaxTree& tree, Profile profile, std::string_view source = {},
                 size_t workers = 0);

// ZR201 for every number of the tree that is not finite, labelled with its source text.
diagnostics::DiagnosticList non_finite_numbers(const syntax::SyntaxTree& tree, std::string_view source);

// A block whose keyword is one of the reserved catalogue keywords.
struct ReservedBlock {
    std::string keyword;  // upper case
    diagnostics::Span keyword_span;
    bool reserved = true;
};

std::optional<ReservedBlock> reserved_block(const syntax::SyntaxTree& tree, const syntax::Block& block);

// The ZR011 notes of the check command for blocks this implementation does not honour.
diagnostics::DiagnosticList unhonoured_block_notes(const syntax::SyntaxTree& tree, Profile profile);

}  // namespace zrl::sema
