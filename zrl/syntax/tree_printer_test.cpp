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

// Texts around the size up to which a record's texts are escaped in room reserved with it, and
// far beyond: every piece of the record still follows its text in order.
TEST(TreePrinter, TextsOfEverySize) {
    for (const size_t n : {1, 63, 64, 65, 5000}) {
        SCOPED_TRACE(n);
        const std::string k(n, 'k'), v(n, 'v');
        const std::string source = "R " + k + "\n    " + k + " \"" + v + "\" " + v + "\n";
        const auto at = [&](size_t offset) { return std::to_string(offset); };
        const std::string expected =
            "{\n  \"blocks\": [\n    {\n      \"keyword\": \"R\",\n      \"name\": \"" + k +
            "\",\n      \"span\": [0, " + at(4 * n + 12) + "],\n      \"statements\": [\n        {\n"
            "          \"key\": {\"kind\": \"word\", \"text\": \"" + k + "\"},\n"
            "          \"indent\": 4,\n"
            "          \"span\": [" + at(n + 7) + ", " + at(4 * n + 12) + "],\n"
            "          \"raw\": \"" + k + " \\\"" + v + "\\\" " + v + "\\n\",\n"
            "          \"body\": {\"kind\": \"values\", \"values\": [{\"kind\": \"string\", \"text\": \"" + v +
            "\", \"span\": [" + at(2 * n + 8) + ", " + at(3 * n + 10) + "]}, {\"kind\": \"ident\", \"text\": \"" + v +
            "\", \"span\": [" + at(3 * n + 11) + ", " + at(4 * n + 11) + "]}], \"unit\": null}\n"
            "        }\n      ]\n    }\n  ]\n}\n";
        EXPECT_EQ(json_of(source), expected);
    }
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
