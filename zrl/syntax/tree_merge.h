// One tree from the trees of consecutive pieces of a source.
#pragma once

#include <string_view>
#include <vector>

#include "zrl/syntax/tree.h"

namespace zrl::syntax {

// The tree of `source` from `parts`, the trees of its consecutive pieces in order, each
// piece starting at a block. Every array is the concatenation of the parts' arrays with
// the indices into them rebased, so the result is the tree a parse of the whole source
// builds. The parts are emptied: each part's array is freed once copied, and the arrays
// are merged on threads of their own.
SyntaxTree merge_trees(std::vector<SyntaxTree>& parts, std::string_view source);

}  // namespace zrl::syntax
