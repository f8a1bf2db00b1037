// The consistency check of a model graph's references: one message per fault, in a fixed
// order; the graph is read only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zrl/ir/model_graph.h"

namespace zrl::ir {

std::vector<std::string> check_graph(const ModelGraph& graph);

// The messages of one expression (dangling parameter references), appended to `out`.
void check_expr_refs(const Expr& expr, std::string_view prefix, const ModelGraph& graph,
                     std::vector<std::string>& out);

// The messages of one subject (dangling reservoir, species, isotope), appended to `out`.
void check_subject_refs(const Subject& subject, std::string_view prefix, const ModelGraph& graph,
                        std::vector<std::string>& out);

}  // namespace zrl::ir
