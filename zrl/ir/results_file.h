// The results file: the JSON text of a RunResults, and writing it to disk.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "zrl/ir/file_error.h"
#include "zrl/ir/run_results.h"

namespace zrl::ir {

// The document's bytes (two-space indent, no final line break), or a write error. Numbers
// that are not finite are written as null.
std::expected<std::string, ResultsFileError> serialize_results(const RunResults& results);

// An upper bound of the size of the document's text when its texts need no escapes and its
// backends and identifications are small; serialize_results reserves it before writing.
std::size_t results_text_room(const RunResults& results);

// Serialises the results and replaces `path` atomically with the text.
std::expected<void, std::variant<ResultsFileError, FileWriteError>> write_results_file(const std::string& path,
                                                                                      const RunResults& results);

}  // namespace zrl::ir
