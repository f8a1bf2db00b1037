// The lowering of an analysed syntax tree into a ModelGraph: ten passes over the blocks in a
// fixed keyword order, names turned into table indices, values into base units.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/ir/model_graph.h"
#include "zrl/sema/analysis.h"
#include "zrl/sema/block_catalogue.h"
#include "zrl/syntax/tree.h"

namespace zrl::ir::lower {

struct LoweredModel {
    ModelGraph graph;
    // Errors of the source that only the lowering sees: what the graph could not hold as
    // written (an identification whose source is its product, a composition no pool takes,
    // a name that finds nothing, a number too large). Empty whenever the graph represents the
    // source faithfully.
    diagnostics::DiagnosticList problems;
};

// One catalogue entry (or none) per block of the tree, in block order.
using BlockSpecs = std::span<const sema::BlockSpec* const>;

// The reference ratio that the databases the graph names give an isotope system that declares
// no standard (the standard a run adopts), or nothing when none of them holds one. Asked while
// deltas are converted, once the graph's databases are known.
using DatabaseStandard = std::function<std::optional<double>(const ModelGraph&, const IsotopeSystem&)>;

// Lowers the tree parsed from `source`. `specs` must have one entry per block; the
// provenance is kept except for its ir_version. With `database_standard`, a delta of a system
// without a standard is converted against the database's standard, and reported (ZR106) when
// no database holds one; without it such a delta gives no composition.
LoweredModel lower_model(const syntax::SyntaxTree& tree, std::string_view source, BlockSpecs specs,
                         Provenance provenance, DatabaseStandard database_standard = {});

// The catalogue entry of each block as the analysis linked it.
std::vector<const sema::BlockSpec*> block_specs(const syntax::SyntaxTree& tree,
                                                const sema::Analysis& analysis);

// The keywords of the ten passes, in order.
std::span<const std::span<const std::string_view>> pass_table();

}  // namespace zrl::ir::lower
