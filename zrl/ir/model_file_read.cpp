/*
 * Turns the bytes of a model file into a graph in stages, each of which ends the read with its own
 * kind of error.
 */
#include "zrl/ir/model_file_read.h"

#include "base/utf8.h"
#include "zrl/ir/check_graph.h"
#include "zrl/ir/model_read.h"

namespace zrl::ir {

namespace {

// Without a dot, find gives npos and the whole text is the major part: "1.4.2" and "1" give "1",
// ".5" gives "".
std::string_view major_part(std::string_view version) {
    return version.substr(0, version.find('.'));
}

}  // namespace

std::expected<ModelGraph, ModelFileError> read_model_graph(std::string_view bytes, Utf8 utf8) {
    if (utf8 == Utf8::unchecked && !base::is_valid_utf8(bytes))
        return std::unexpected(ModelFileError::decode("stream did not contain valid UTF-8"));
    auto graph = model_graph_from_json(bytes);
    if (!graph) return std::unexpected(ModelFileError::decode(graph.error().text()));

    // A document without provenance is the default graph, whose empty version passes.
    const std::string_view major = major_part(graph->provenance.ir_version);
    // Compared as text and not as a number, so "01" differs from "1".
    if (!major.empty() && major != major_part(ir_format_version)) {
        return std::unexpected(ModelFileError::version(graph->provenance.ir_version));
    }

    std::vector<std::string> messages = check_graph(*graph);
    if (!messages.empty()) return std::unexpected(ModelFileError::dangling(std::move(messages)));
    // The move is needed because *graph is an lvalue and would otherwise be copied.
    return std::move(*graph);
}

}  // namespace zrl::ir
