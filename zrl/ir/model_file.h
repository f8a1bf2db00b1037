// The model file: the JSON text of a ModelGraph, and writing it to disk.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "base/output_buffer.h"
#include "zrl/ir/file_error.h"
#include "zrl/ir/model_graph.h"

namespace zrl::ir {

// The document's bytes (two-space indent, no final line break), or an encode error. A number
// that is not finite is refused (its path in the error), since the file could not be read
// back as the same graph.
std::expected<base::OutputBuffer, ModelFileError> model_graph_to_json(const ModelGraph& graph);

// Serialises the graph and replaces `path` atomically with the text. The error is either the
// encode failure (a compiler defect) or the file that could not be written.
std::expected<void, std::variant<ModelFileError, FileWriteError>> write_model_file(const std::string& path,
                                                                                   const ModelGraph& graph);

}  // namespace zrl::ir
