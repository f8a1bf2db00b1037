/*
 * Pins down how offsets, lines and ids are counted at the edges: empty texts, final line breaks,
 * CR in its several places and offsets beyond the end. Two tables drive the position and line
 * checks, building a new source file for each row, so that each starts with no line table. Span
 * merging and the numbering of added files are checked directly.
 */
#include "zrl/diagnostics/span.h"

#include <gtest/gtest.h>

namespace zrl::diagnostics {
namespace {

struct LocateCase {
    const char* name;
    std::string_view text;
    uint32_t offset;
    LineColumn expected;
};

// Columns go on counting past the end: the last line of "ab\ncd" starts at 3, so offset 40 gives
// column 40 - 3 + 1 = 38.
const LocateCase kLocateCases[] = {
    {"empty text", "", 0, {1, 1}},
    {"after a final LF", "a\n", 2, {2, 1}},
    {"CR belongs to its line", "a\r\nb", 1, {1, 2}},
    {"after CR LF", "a\r\nb", 3, {2, 1}},
    {"columns count bytes", "\xC3\xA9 x", 3, {1, 4}},
    {"past the end falls on the last line", "ab\ncd", 40, {2, 38}},
    {"on an LF", "ab\ncd", 2, {1, 3}},
    {"lone CR is no line break", "a\rb", 2, {1, 3}},
};

TEST(SourceFileTest, Locate) {
    for (const auto& c : kLocateCases) {
        const SourceFile f("m.zrl", base::FileText(std::string(c.text)), 0);
        EXPECT_EQ(f.locate(c.offset), c.expected) << c.name;
    }
}

struct LinesCase {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> lines;
};

const LinesCase kLinesCases[] = {
    {"empty text has one empty line", "", {""}},
    {"final LF leaves an empty last line", "a\n", {"a", ""}},
    {"CR LF removed whole", "a\r\nb", {"a", "b"}},
    {"every trailing CR and LF removed", "a\r\r\nb", {"a", "b"}},
    {"inner CR kept", "a\rb\n", {"a\rb", ""}},
    {"last line without LF", "x\n\ny", {"x", "", "y"}},
};

TEST(SourceFileTest, LineTable) {
    for (const auto& c : kLinesCases) {
        const SourceFile f("m.zrl", base::FileText(std::string(c.text)), 0);
        ASSERT_EQ(f.line_starts().size(), c.lines.size()) << c.name;
        EXPECT_EQ(f.line_starts().front(), 0u) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(f.line_text(static_cast<uint32_t>(i + 1)), c.lines[i]) << c.name << " line " << i + 1;
        }
    }
}

TEST(SpanTest, Merge) {
    EXPECT_EQ(merge_spans({5, 8}, {2, 6}), (Span{2, 8}));
    // An empty span inside the other changes nothing.
    EXPECT_EQ(merge_spans({2, 8}, {4, 4}), (Span{2, 8}));
    // The gap between separate spans is covered too.
    EXPECT_EQ(merge_spans({3, 4}, {9, 12}), (Span{3, 12}));
}

TEST(SourceMapTest, IdsFollowTheOrderOfAdding) {
    SourceMap map;
    EXPECT_EQ(map.add("a.zrl", "x"), 0u);
    EXPECT_EQ(map.add("b.zrl", "y"), 1u);
    // A repeated name gets an entry of its own and does not replace the first.
    EXPECT_EQ(map.add("a.zrl", "z"), 2u);
    EXPECT_EQ(map.get(2).id(), 2u);
    EXPECT_EQ(map.get(2).name(), "a.zrl");
    EXPECT_EQ(map.get(2).text(), "z");
    EXPECT_EQ(map.get(0).text(), "x");
}

}  // namespace
}  // namespace zrl::diagnostics
