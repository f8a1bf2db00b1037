// The peer of the model reader: a simdjson DOM parse of a file and a walk over every value,
// as `side_json_walk FILE`.
#include <simdjson.h>

#include <cstdio>

namespace {

// Visits every element; the sum keeps the walk from being optimised away.
double walk(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
        case element_type::ARRAY: {
            double s = 0;
            for (simdjson::dom::element child : e.get_array()) s += walk(child);
            return s;
        }
        case element_type::OBJECT: {
            double s = 0;
            for (auto field : e.get_object()) s += static_cast<double>(field.key.size()) + walk(field.value);
            return s;
        }
        case element_type::STRING:
            return static_cast<double>(std::string_view(e.get_string()).size());
        case element_type::DOUBLE:
            return double(e.get_double());
        case element_type::INT64:
            return static_cast<double>(int64_t(e.get_int64()));
        case element_type::UINT64:
            return static_cast<double>(uint64_t(e.get_uint64()));
        case element_type::BOOL:
            return bool(e.get_bool()) ? 1 : 0;
        case element_type::NULL_VALUE:
            return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: side_json_walk FILE\n");
        return 2;
    }
    simdjson::padded_string text;
    if (simdjson::padded_string::load(argv[1]).get(text)) return 1;
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(text).get(doc)) return 1;
    std::printf("%g\n", walk(doc));
    return 0;
}
