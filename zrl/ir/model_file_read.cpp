#include "zrl/ir/model_file_read.h"

#include "base/utf8.h"
#include "zrl/ir/check_graph.h"
#include "zrl/ir/model_read.h"

namespace zrl::ir {

namespace {

std::string_view major_part(std::string_view version) { return version.substr(0, version.find('.')); }

}  // namespace

void check_graph_indices(const ModelGraph& graph, std::vector<std::string>& out) {
    const size_t parameters = graph.parameters.size();
    for (const Process& process : graph.processes) {
        if (process.extent) check_expr_refs(*process.extent, "extent of `" + process.name + "`", graph, out);
        for (Index p : process.parameters) {
            if (p >= parameters) out.push_back("process `" + process.name + "` owns unknown parameter " + std::to_string(p));
        }
    }
}

std::expected<ModelGraph, ModelFileError> read_model_graph(std::string_view bytes, Utf8 utf8) {
    if (utf8 == Utf8::unchecked && !base::is_valid_utf8(bytes)) return std::unexpected(ModelFileError::decode("stream did not contain valid UTF-8"));
    bool provenance_given = false;
    auto graph = model_graph_from_json(bytes, &provenance_given);
    if (!graph) return std::unexpected(ModelFileError::decode(graph.error().text()));

    // A document without provenance states no version at all: any JSON object would otherwise
    // read as an empty model.
    if (!provenance_given) return std::unexpected(ModelFileError::version(""));
    const std::string_view major = major_part(graph->provenance.ir_version);
    if (!major.empty() && major != major_part(ir_format_version)) {
        return std::unexpected(ModelFileError::version(graph->provenance.ir_version));
    }

    std::vector<std::string> messages = check_graph(*graph);
    check_graph_indices(*graph, messages);
    if (!messages.empty()) return std::unexpected(ModelFileError::dangling(std::move(messages)));
    return std::move(*graph);
}

}  // namespace zrl::ir
