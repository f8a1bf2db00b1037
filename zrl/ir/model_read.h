// Reading a model file's text back into a `ModelGraph`, record by record, without a
// document tree. The first problem ends the reading with one placed error.
#pragma once

#include <expected>
#include <string_view>

#include "zrl/ir/json_read.h"
#include "zrl/ir/model_graph.h"

namespace zrl::ir {

// The whole text of a model file (UTF-8): the root `ModelGraph` in its object or array form,
// then only white space. The error carries " at line L column C" in its text.
std::expected<ModelGraph, JsonReadError> model_graph_from_json(std::string_view text);

}  // namespace zrl::ir
