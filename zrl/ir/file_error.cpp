/*
 * Turns the failures of model and results files into the text shown to the user, choosing the
 * wording by the kind of failure.
 */
#include "zrl/ir/file_error.h"

#include <string_view>

#include "zrl/ir/model_graph.h"

namespace zrl::ir {

std::string display_text(const ModelFileError& error) {
    switch (error.kind) {
        case ModelFileError::Kind::encode:
            return "encoding the graph: " + error.text;
        case ModelFileError::Kind::decode:
            return "reading the graph: " + error.text;
        case ModelFileError::Kind::dangling: {
            std::string out =
                "the graph has " + std::to_string(error.references.size()) + " dangling reference(s):\n";
            for (const auto& r : error.references) {
                out += "  ";
                out += r;
                out += '\n';
            }
            return out;
        }
        case ModelFileError::Kind::version: {
            // Keeps the part before the first dot, so a format version of "1.4" would read
            // "expected 1.x"; with no dot find gives npos and the whole version is kept.
            const std::string_view format = ir_format_version;
            return "intermediate representation " + error.text + ", expected " +
                   std::string(format.substr(0, format.find('.'))) + ".x";
        }
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::string display_text(const ResultsFileError& error) {
    return "writing results: " + error.text;
}

}  // namespace zrl::ir
