/*
 * Compares printed trees with literal documents, then checks that the sliced writer reproduces the
 * unsliced one. Source text goes through parse_source into a tree, and the tree is printed
 * together with that same source, because its spans are offsets into it. The slice tests set two
 * outputs of the printer against each other, so a format change that reaches both shows up only in
 * the tests with literal text. Slices have to be written before their texts are read.
 */
#include "zrl/syntax/tree_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/parallel.h"
#include "zrl/syntax/parser.h"

namespace zrl::syntax {
namespace {

// The returned string owns its text, so it stays valid after the tree is gone. Diagnostics are not
// looked at: a source with syntax errors is printed like any other.
std::string json_of(std::string_view source) {
    ParseOutput p = parse_source(source, 0);
    return write_syntax_tree_json(p.tree, source).str();
}

TEST(TreePrinter, EmptyTree) {
    EXPECT_EQ(json_of(""), "{\n  \"blocks\": []\n}\n");
}

// Without statements the block's span stops before the line feed: SIMULATION has ten letters,
// hence 0 to 10. A missing name prints as null, not as an empty string.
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
        // Every expected offset follows from n. The header takes n + 3 bytes and the indent 4, so
        // the statement starts at n + 7; the quoted string starts at 2n + 8 and, with its two
        // quotes, ends at 3n + 10; the identifier runs from 3n + 11 to 4n + 11, and the line feed
        // ends the statement at 4n + 12. For n = 1 these are 8, 10, 13, 14, 15 and 16.
        const std::string k(n, 'k'), v(n, 'v');
        const std::string source = "R " + k + "\n    " + k + " \"" + v + "\" " + v + "\n";
        const auto at = [&](size_t offset) { return std::to_string(offset); };
        const std::string expected =
            "{\n  \"blocks\": [\n    {\n      \"keyword\": \"R\",\n      \"name\": \"" + k +
            "\",\n      \"span\": [0, " + at(4 * n + 12) +
            "],\n      \"statements\": [\n        {\n"
            "          \"key\": {\"kind\": \"word\", \"text\": \"" +
            k +
            "\"},\n"
            "          \"indent\": 4,\n"
            "          \"span\": [" +
            at(n + 7) + ", " + at(4 * n + 12) +
            "],\n"
            "          \"raw\": \"" +
            k + " \\\"" + v + "\\\" " + v +
            "\\n\",\n"
            "          \"body\": {\"kind\": \"values\", \"values\": [{\"kind\": \"string\", \"text\": \"" +
            v + "\", \"span\": [" + at(2 * n + 8) + ", " + at(3 * n + 10) +
            "]}, {\"kind\": \"ident\", \"text\": \"" + v + "\", \"span\": [" + at(3 * n + 11) + ", " +
            at(4 * n + 11) +
            "]}], \"unit\": null}\n"
            "        }\n      ]\n    }\n  ]\n}\n";
        EXPECT_EQ(json_of(source), expected);
    }
}

TEST(TreePrinter, JsonStringEscapes) {
    EXPECT_EQ(write_json_string("a\"b\\c\td\ne\rf\x1b"
                                "g\x7f\xC3\xA9/"),
              "\"a\\\"b\\\\c\\td\\nef\\u001bg\x7f\xC3\xA9/\"");
}

// The space after the keyword is written even when the block has no name, so SIMULATION ends in a
// blank. Values and units do not appear in the outline.
TEST(TreePrinter, PlainOutline) {
    ParseOutput p = parse_source("SIMULATION\n    steps 10\nRESERVOIR Tank\n    volume 2 L\n", 0);
    EXPECT_EQ(write_syntax_tree_plain(p.tree),
              "SIMULATION \n    Word(\"steps\")\nRESERVOIR Tank\n    Word(\"volume\")\n");
}

// The slices' texts in order, written on as many threads as there are slices.
std::string sliced_json_of(const SyntaxTree& tree, std::string_view source, size_t count) {
    SyntaxTreeJsonSlices slices(tree, source, count);
    // Each task writes only its own slice, which is what allows them to run at the same time; the
    // views are taken afterwards.
    base::run_parallel(slices.count(), [&](size_t i) { slices.write(i); });
    std::string joined;
    for (std::string_view v : slices.views()) joined += v;
    return joined;
}

// Slice counts around the tree's count of blocks: one, a few, and far more than there are.
std::vector<size_t> slice_counts(const SyntaxTree& tree) {
    // The last count exceeds the number of blocks by three, so at least three slices hold no
    // block, even for an empty tree.
    return {1, 2, 3, 5, tree.blocks.size() + 3};
}

// The innermost text mixes a sum, a negation, a product, a power, nested calls and a dotted name,
// so one source reaches many kinds of expression node; depth only adds parentheses around it.
std::string deep_expression(size_t depth) {
    return "P\n    x = " + std::string(depth, '(') + "a + -b * c ^ f(g(1), h.i)" + std::string(depth, ')') +
           "\n";
}

// However a tree is cut, its slices together are the one-thread document byte for byte.
TEST(TreePrinter, SlicesJoinToTheWholeDocument) {
    // Block A has 200 statements, B none and C one, so A alone outweighs an equal share as soon as
    // there are two slices.
    std::string one_heavy_block = "A\n";
    for (int i = 0; i < 200; ++i)
        one_heavy_block += "    k" + std::to_string(i) + " " + std::to_string(i) + "\n";
    one_heavy_block += "B\nC x\n    k 1\n";
    std::string many_blocks;
    for (int i = 0; i < 40; ++i)
        many_blocks += "R" + std::to_string(i) + " n\n    v " + std::to_string(i) + "\n";
    // Each case owns its source as a string because several are built by concatenation, and the
    // tree and the slices refer to that text while they are in use.
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"empty file", ""},
        {"only blank lines", "\n\n"},
        {"one block without statements", "SIMULATION\n"},
        {"blocks without statements", "A\nB\nC\n"},
        {"syntax errors",
         "  x 1\nRESERVOIR Tank\n    volume \"open\n    mass 2 kg\nPROCESS a b\n    = )\n    r = (1\n"},
        {"nested statements",
         "A\n    group\n        child 1\n            leaf 2 m\n        other\n    after 3\nB x\n    k 1\n"},
        {"pooled texts", "R\n  \xC2\xB5x 1 m / s\n  \xE2\x80\xB0y 2 kg *  m\nS\n  k 1\n"},
        {"deep expression", deep_expression(100) + "Q\n    y = 1\n"},
        {"too deep expression", deep_expression(kMaxNesting + 5) + "Q\n    y = 1\n"},
        {"one heavy block", one_heavy_block},
        {"many small blocks", many_blocks},
        {"no final line feed", "A\n    k 1\nB\n    j 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseOutput p = parse_source(c.source, 0);
        const std::string whole = write_syntax_tree_json(p.tree, c.source).str();
        for (const size_t count : slice_counts(p.tree)) {
            SCOPED_TRACE(count);
            EXPECT_EQ(sliced_json_of(p.tree, c.source, count), whole);
        }
    }
}

// The same over every model of the golden cases and the examples.
TEST(TreePrinter, SlicesJoinToTheWholeDocumentOfEveryFixture) {
    namespace fs = std::filesystem;
    const fs::path root = PROJECT_SOURCE_ROOT;
    size_t models = 0;
    for (const fs::path& dir : {root / "tests" / "golden", root / "examples"}) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".zrl") continue;
            SCOPED_TRACE(entry.path().string());
            // Binary mode keeps carriage returns as they are on disk, so the offsets count the
            // file's real bytes.
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            const ParseOutput p = parse_source(source, 0);
            const std::string whole = write_syntax_tree_json(p.tree, source).str();
            for (const size_t count : slice_counts(p.tree)) {
                SCOPED_TRACE(count);
                EXPECT_EQ(sliced_json_of(p.tree, source, count), whole);
            }
            ++models;
        }
    }
    // Without this count, folders holding no models would pass with nothing compared.
    EXPECT_GT(models, 40u);
}

// Blocks of one size are shared out evenly: every slice holds some while there are enough.
TEST(TreePrinter, SlicesShareBlocksOfOneSize) {
    std::string source;
    // The remainder keeps every name at one digit, so all twelve blocks take 11 bytes of source.
    // R0 and R1 therefore occur twice.
    for (int i = 0; i < 12; ++i) source += "R" + std::to_string(i % 10) + "\n    v 1\n";
    const ParseOutput p = parse_source(source, 0);
    // Each count divides 12, so an even share is a whole number, such as 3 blocks for each of 4
    // slices.
    for (const size_t count : {2, 3, 4, 6, 12}) {
        SCOPED_TRACE(count);
        SyntaxTreeJsonSlices slices(p.tree, source, count);
        for (size_t i = 0; i < slices.count(); ++i) slices.write(i);
        for (size_t i = 0; i < slices.count(); ++i) {
            size_t blocks = 0;
            // A block writes this quoted key once, so the hits count blocks. Moving one past each
            // hit keeps find from returning the same offset again.
            for (size_t at = 0;
                 (at = slices.text(i).view().find("\"keyword\"", at)) != std::string_view::npos; ++at) {
                ++blocks;
            }
            EXPECT_EQ(blocks, 12 / count) << "slice " << i << ": " << slices.text(i);
        }
    }
}

}  // namespace
}  // namespace zrl::syntax
