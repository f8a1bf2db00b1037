// Any bytes: the reader gives a graph or a placed error, never a crash. A graph that reads
// must write, read back equal and write again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "zrl/ir/model_file.h"
#include "zrl/ir/model_file_read.h"
#include "zrl/ir/model_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zrl::ir::read_model_graph(text);
    auto graph = zrl::ir::model_graph_from_json(text);
    if (!graph) {
        if (!graph.error().placed()) std::abort();
        return 0;
    }
    // The file's text is UTF-8 (the run command checks it before reading); the writer keeps
    // text as it is and needs no other.
    if (!base::is_valid_utf8(text)) return 0;
    auto written = zrl::ir::model_graph_to_json(*graph);
    if (!written) std::abort();
    auto back = zrl::ir::model_graph_from_json(*written);
    if (!back || !(*back == *graph)) std::abort();
    auto again = zrl::ir::model_graph_to_json(*back);
    if (!again || *again != *written) std::abort();
    return 0;
}
