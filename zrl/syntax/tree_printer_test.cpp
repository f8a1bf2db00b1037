#include "zrl/syntax/tree_printer.h"

#include <gtest/gtest.h>

#include "zrl/syntax/parser.h"

namespace zrl::syntax {
namespace {

std::string json_of(std::string_view source) {
    ParseOutput p = parse_source(source, 0);
    return write_syntax_tree_json(p.tree, source).str();
}

TEST(TreePrinter, EmptyTree) { EXPECT_EQ(json_of(""), "{\n  \"blocks\": []\n}\n"); }

TEST(TreePrinter, BlockWithoutStatements) {
    EXPECT_EQ(json_of("SIMULATION\n"),
              "{\n  \"blocks\": [\n    {\n      \"keyword\": \"SIMULATION\",\n      \"name\": null,\n"
              "      \"span\": [0, 10],\n      \"statements\": []\n    }\n  ]\n}\n");
}

TEST(TreePrinter, JsonStringEscapes) {
    EXPECT_EQ(write_json_string("a\"b\\c\td\ne\rf\x1b" "g\x7f\xC3\xA9/"), "\"a\\\"b\\\\c\\td\\nef\\u001bg\x7f\xC3\xA9/\"");
}

TEST(TreePrinter, PlainOutline) {
    ParseOutput p = parse_source("SIMULATION\n    steps 10\nRESERVOIR Tank\n    volume 2 L\n", 0);
    EXPECT_EQ(write_syntax_tree_plain(p.tree), "SIMULATION \n    Word(\"steps\")\nRESERVOIR Tank\n    Word(\"volume\")\n");
}

}  // namespace
}  // namespace zrl::syntax
