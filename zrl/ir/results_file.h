// The results file: the JSON text of a RunResults, and writing it to disk.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "base/output_buffer.h"
#include "zrl/ir/file_error.h"
#include "zrl/ir/run_results.h"

namespace zrl::ir {

// The document's bytes (two-space indent, no final line break), or a write error. Numbers
// that are not finite are written as null.
std::expected<base::OutputBuffer, ResultsFileError> serialize_results(const RunResults& results);

// Serialises the results and replaces `path` atomically with the text.
std::expected<void, std::variant<ResultsFileError, FileWriteError>> write_results_file(
    const std::string& path, const RunResults& results);

}  // namespace zrl::ir
