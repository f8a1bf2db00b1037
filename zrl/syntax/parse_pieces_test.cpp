// A parse in pieces gives the tree and diagnostics of the parse in one piece, whatever the
// count of pieces and wherever they split.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "zrl/syntax/parser.h"
#include "zrl/syntax/test_dump.h"
#include "zrl/syntax/tree_printer.h"

namespace zrl::syntax {
namespace {

using testing::dump_arrays;
using testing::dump_diagnostics;

// Codes, spans, files, labels, notes and help of the diagnostics, in their order.
std::string full_diagnostics(const diagnostics::DiagnosticList& list) {
    // Of the notes only the count enters the text. The list is not sorted first, so two lists
    // match only when their order does; parse_source gets that order by joining the lexer
    // diagnostics of all pieces before the parser's.
    std::string out = dump_diagnostics(list);
    for (const auto& d : list) {
        out += " | file " + std::to_string(d.file) + " notes " + std::to_string(d.notes.size());
        if (d.help) out += " help " + *d.help;
    }
    return out;
}

// The parse of `source` in `pieces` pieces against the parse in one: the arrays record by
// record, the printed tree and the diagnostics.
void expect_same_parse(std::string_view source, size_t pieces) {
    SCOPED_TRACE("pieces " + std::to_string(pieces));
    // One piece takes the path without a merge, which makes it the reference. The file number is
    // not 0, so a diagnostic that never received its file would show.
    const ParseOutput one = parse_source(source, 7, ParseOptions{1});
    const ParseOutput many = parse_source(source, 7, ParseOptions{pieces});
    EXPECT_EQ(dump_arrays(many.tree), dump_arrays(one.tree));
    EXPECT_EQ(write_syntax_tree_json(many.tree, source).str(),
              write_syntax_tree_json(one.tree, source).str());
    EXPECT_EQ(full_diagnostics(many.diagnostics), full_diagnostics(one.diagnostics));
    // A piece's parser sees the source only up to the end of its piece, so the merged tree has to
    // view the whole text again. Comparing the pointers also rules out a copy.
    EXPECT_EQ(many.tree.source.data(), source.data());
    EXPECT_EQ(many.tree.source.size(), source.size());
}

// These are upper bounds, since a split needs a line that opens with a word at column 0. The 18
// bytes of the row "headers only" split at 10 when 2 pieces are asked for, and into one piece for
// each of its six headers when 64 are.
constexpr size_t kPieceCounts[] = {2, 3, 8, 64};

struct PiecesCase {
    std::string_view name;
    std::string source;
};

void PrintTo(const PiecesCase& c, std::ostream* os) {
    *os << c.name;
}

// A group adds no node to the tree, so these parentheses exercise the limit on the parser's
// recursion, not the one on node depth. Depth 2 gives ((1)).
std::string deep_expression(size_t depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

// Each k line is indented one space further than the line before and so nests under it. The header
// S then closes all the levels at once, and the statement below it shows whether the next block
// starts afresh.
std::string deep_statements(size_t depth) {
    std::string s = "R\n";
    for (size_t i = 1; i <= depth; ++i) s += std::string(i, ' ') + "k" + std::to_string(i) + "\n";
    return s + "S\n  after 1\n";
}

// Several rows put trouble where a split may fall. A species or delta symbol at column 0 can start
// a piece although it opens no block, so the indented lines below it must be reported as outside
// any block in both parses. A number or `=` there cannot start a piece, and the split moves on to
// a later word. Micro signs and spaced units fill the pool of rewritten texts, whose positions
// each piece counts from its own start.
std::vector<PiecesCase> cases() {
    return {
        {"empty", ""},
        {"byte order mark alone", "\xEF\xBB\xBF"},
        {"statements before any header", "  x 1\n  y 2\nR\n  a 1\n  b 2\nS\n  c 3\n"},
        {"column-0 species and delta", "R\n  a 1\nCa+2 x\n  b 2\nS\n  c 3\ndelta53Cr 1\n  d 4\nT\n  e 5\n"},
        {"column-0 number and symbol", "R\n  a 1\n42 x\n  b 2\n= y\nS\n  c 3\n"},
        {"nested statements",
         "R x\n  composition\n    Cr 1\n    sub\n      deep 2\n  after 3\nS y\n  outer\n    inner [a, "
         "b]\nT\n  last\n"},
        {"pooled texts",
         "R\n  \xC2\xB5x 1 \xC2\xB5g/L\n  y = 3 \xE2\x80\xB0\nS\n  c 2 m / s\n  \xC2\xB5z 5\n"
         "T \xC2\xB5name\n  8\xC2\xB5m 1\n  d 1 \xC2\xB5mol / kg\n"},
        {"deep expressions", "R\n  x = " + deep_expression(300) + "\nS\n  y = 1 + 2\n  z = " +
                                 deep_expression(3) + " < " + deep_expression(300) + "\nT\n  w 1\n"},
        {"deep statements", deep_statements(300)},
        {"byte order mark", "\xEF\xBB\xBFR\n  a 1\nS\n  b 2\nT\n  c 3\n"},
        {"crlf lines", "R\r\n  a 1 L\r\n  b = x * 2\r\nS\r\n  c [1, 2]\r\nT\r\n"},
        {"no final line feed", "R\n  a 1\nS\n  b 2\nT\n  c = 3 * (4"},
        {"lexer and parser errors in every piece",
         "R\n  t [a, b\n  5 kg\n  a !\n  s \"open\nS\n  b \xC3\xA9\n  c ]\n  x = (1\nT\n  d 1 2 3 )\n  e "
         "\"x\" \"y\n"
         "U\n  f @\n  g = 1 +\n"},
        {"conditions calls lists qualified names",
         "R\n  stop a.b < f(1, g(2)) mg/L\n  l [a, b.c, 1]\nS\n  t = h(x) * 2 K\n  u = -a.Cr(VI) ^ 2\n"
         "T\n  until time > 365 d\n  k = max(a, b, c)\n  variable Tank.Cr(VI)\n"},
        {"blank lines and comments at the splits", "R\n  a 1\n\n# c\n\n   \nS\n  b 2\n   \n# d\nT\n\n\n"},
        {"headers only", "A\nB\nC x\nD\nE y z\nF\n"},
        {"words that open with an underscore", "_a\n  x 1\n_b c\n  y 2\n_\n  z 3\n_9 1\n"},
        {"a statement without a block in every piece", "R\n  a 1\n   \n  b 2\nS\n\n  c 3\n  1 d\n"},
    };
}

class ParsePieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(ParsePieces, SameAsOnePiece) {
    for (const size_t pieces : kPieceCounts) expect_same_parse(GetParam().source, pieces);
}

const std::vector<PiecesCase> kCases = cases();

INSTANTIATE_TEST_SUITE_P(Table, ParsePieces, ::testing::ValuesIn(kCases),
                         test_support::named_by(kCases, &PiecesCase::name, 40));

// Binary mode keeps carriage returns, so offsets match the bytes of the file on any platform.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every model of the golden cases and the examples.
TEST(ParsePieces, GoldenAndExampleModels) {
    const std::filesystem::path root = PROJECT_SOURCE_ROOT;
    size_t models = 0;
    // The directory iterator throws on a missing folder, which fails the test instead of passing
    // over it.
    for (const char* folder : {"tests/golden", "examples"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".zrl") continue;
            SCOPED_TRACE(entry.path().string());
            const std::string source = read_file(entry.path());
            for (const size_t pieces : kPieceCounts) expect_same_parse(source, pieces);
            ++models;
        }
    }
    // Guards against a walk that finds few or no models and so passes without comparing much.
    EXPECT_GT(models, 10u);
}

// A source large enough to be split without being asked, with every kind of statement and
// a few faults.
TEST(ParsePieces, LargeSourceSplitBySize) {
    std::string source = "  stray 1\n";
    // Three million bytes are over eleven times kBytesPerWorker, well past the twofold size below
    // which the source is parsed whole.
    for (size_t i = 0; source.size() < 3'000'000; ++i) {
        const std::string n = std::to_string(i);
        source += "RESERVOIR Tank" + n + "\n    volume 1000 L\n    Cr(VI) 20 \xC2\xB5mol/kgw\n" +
                  "    composition\n        a " + n + "\n        b [x, y.z]\n" + "    rate = k" + n +
                  " * exp(-Ea / (R * T)) 1/d\n    stop Tank" + n + ".Cr(VI) < 1e-3\n";
        // Holds for i = 0 too, so faults begin in the first round. The species line ends the
        // reservoir's block, which leaves the orphan line outside any block.
        if (i % 997 == 0) source += "    bad ! \"open\nCa+2 x\n    orphan 1\n";
    }
    const ParseOutput one = parse_source(source, 3, ParseOptions{1});
    // Without options parse_source derives the count of pieces from the text's size, a choice that
    // the tests with explicit counts bypass.
    const ParseOutput split = parse_source(source, 3);
    EXPECT_EQ(dump_arrays(split.tree), dump_arrays(one.tree));
    EXPECT_EQ(full_diagnostics(split.diagnostics), full_diagnostics(one.diagnostics));
    // Shows that the faults were reported, as two empty lists would also compare equal.
    EXPECT_FALSE(one.diagnostics.empty());
}

}  // namespace
}  // namespace zrl::syntax
