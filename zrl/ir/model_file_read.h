// The read entry of the model file: decode, version test, reference check, in that order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zrl/ir/file_error.h"
#include "zrl/ir/model_graph.h"

namespace zrl::ir {

// The whole content of a model file. Fails as decode (the reader's error text, with its
// position), version (another major version; a file without provenance reads as the default graph) or
// dangling (the reference check's messages). Nothing of a refused graph survives.
// `Utf8::checked` says the caller has already refused bytes that are not UTF-8 (as the
// driver's source reader does), so they are not checked a second time.
enum class Utf8 { unchecked, checked };
std::expected<ModelGraph, ModelFileError> read_model_graph(std::string_view bytes,
                                                           Utf8 utf8 = Utf8::unchecked);

}  // namespace zrl::ir
