/*
 * Tests the list operations, the builders and the exact text of rendered diagnostics. The render
 * cases pair a source text and a diagnostic with the full expected block, and one loop renders
 * each against a fresh SourceMap. Spans are byte offsets into the source text, so editing a text
 * means recomputing the spans and the expected columns. The sort cases are compared through a
 * compact string of codes and labels, where order and survivors are visible at once.
 */
#include "zrl/diagnostics/diagnostic.h"

#include <gtest/gtest.h>

#include <string>

namespace zrl::diagnostics {
namespace {

using enum DiagnosticCode;

// Text whose line `n` (1-based) is `line`, preceded by n - 1 lines "x".
std::string text_with_line(uint32_t n, std::string_view line) {
    // Each filler line is exactly two bytes, "x" and LF; line_start depends on that.
    std::string text;
    for (uint32_t i = 1; i < n; ++i) text += "x\n";
    text += line;
    text += '\n';
    return text;
}

uint32_t line_start(uint32_t n) {
    return 2 * (n - 1);
}

// One rendering example; the name is printed when the comparison fails.
struct RenderCase {
    const char* name;
    std::string text;
    Diagnostic diagnostic;
    std::string expected;
};

std::vector<RenderCase> render_cases() {
    const std::string model = "META\n    language 0.5\n    description \"Chromium reduction\n";
    std::string duplicate = text_with_line(14, "RESERVOIR Groundwater");
    duplicate.replace(line_start(3), 1, "RESERVOIR Groundwater");
    const uint32_t shift = 20;  // line 3 grew by 20 bytes
    // 26 + 20 = 46. Adding 10 skips "RESERVOIR " and lands on the name at column 11, whose 11
    // letters give the span end of + 21.
    const uint32_t line14 = line_start(14) + shift;
    return {
        {"unterminated string", model, new_diagnostic(ZR002, {38, 57}, "string is never closed"),
         "error[ZR002]: unterminated string\n"
         "  --> model.zrl:3:17\n"
         "   |\n"
         " 3 |     description \"Chromium reduction\n"
         "   |                 ^^^^^^^^^^^^^^^^^^^ string is never closed\n"},
        {"duplicate with note and help", duplicate,
         with_help(push_note(new_diagnostic(ZR102, {line14 + 10, line14 + 21}, "L"), "M",
                             {line_start(3) + 10, line_start(3) + 21}),
                   "H"),
         "error[ZR102]: duplicate name in the global namespace\n"
         "  --> model.zrl:14:11\n"
         "   |\n"
         "14 | RESERVOIR Groundwater\n"
         "   |           ^^^^^^^^^^^ L\n"
         "   = note: M (model.zrl:3:11)\n"
         "   |\n"
         "   = help: H\n"},
        {"zero-width span", "abcdefgh\n", new_diagnostic(ZR001, {4, 4}),
         "error[ZR001]: unexpected token\n  --> model.zrl:1:5\n   |\n 1 | abcdefgh\n   |     ^\n"},
        {"span at the end of its line", "abc\ndef\n", new_diagnostic(ZR007, {3, 4}, "here"),
         "error[ZR007]: malformed expression\n  --> model.zrl:1:4\n   |\n 1 | abc\n   |    ^ here\n"},
        {"span over several lines stops at the first line's end", "ab cd\nef\n",
         new_diagnostic(ZR001, {3, 8}),
         "error[ZR001]: unexpected token\n  --> model.zrl:1:4\n   |\n 1 | ab cd\n   |    ^^\n"},
        {"line 9 keeps a gutter of two", text_with_line(9, "k"),
         new_diagnostic(ZR010, {line_start(9), line_start(9) + 1}),
         "warning[ZR010]: block identifier does not begin with an uppercase letter\n"
         "  --> model.zrl:9:1\n   |\n 9 | k\n   | ^\n"},
        {"line 100 widens the gutter", text_with_line(100, "k"),
         with_help(new_diagnostic(ZR001, {line_start(100), line_start(100) + 1}), "h"),
         "error[ZR001]: unexpected token\n  --> model.zrl:100:1\n    |\n100 | k\n    | ^\n    |\n    = help: "
         "h\n"},
        {"note without message", "abc\n",
         [] {
             // Built by hand because push_note requires a message. The expected text has two
             // spaces after "note:", as the empty message sits between them.
             Diagnostic d = new_diagnostic(ZR101, {0, 3});
             d.notes.push_back(Note{std::nullopt, {1, 1}});
             return d;
         }(),
         "error[ZR101]: reference to an undeclared entity\n  --> model.zrl:1:1\n   |\n 1 | abc\n   | ^^^\n"
         "   = note:  (model.zrl:1:2)\n"},
        // The column counts the two bytes; the characters left on the line (7 - 5) bound the carets.
        {"two-byte character before the span", "\xC3\xA9 = bad\n", new_diagnostic(ZR007, {5, 8}),
         "error[ZR007]: malformed expression\n  --> model.zrl:1:6\n   |\n 1 | \xC3\xA9 = bad\n   |      "
         "^^\n"},
        {"two-byte character before a short span", "\xC3\xA9 = bad x\n", new_diagnostic(ZR007, {5, 8}),
         "error[ZR007]: malformed expression\n  --> model.zrl:1:6\n   |\n 1 | \xC3\xA9 = bad x\n   |      "
         "^^^\n"},
        {"carets count characters of the line", "x = \xC3\xA9\n", new_diagnostic(ZR006, {4, 6}),
         "error[ZR006]: non-ascii character outside an accepted position\n  --> model.zrl:1:5\n   |\n"
         " 1 | x = \xC3\xA9\n   |     ^\n"},
        {"CR LF line end is not shown", "ab\r\ncd\r\n", new_diagnostic(ZR001, {4, 6}),
         "error[ZR001]: unexpected token\n  --> model.zrl:2:1\n   |\n 2 | cd\n   | ^^\n"},
    };
}

TEST(RenderTest, Blocks) {
    for (const auto& c : render_cases()) {
        SourceMap map;
        // The first file added has id 0, the default file of a new diagnostic, so no case needs to
        // set it.
        map.add("model.zrl", c.text);
        EXPECT_EQ(render_diagnostic(map, c.diagnostic), c.expected) << c.name;
    }
}

TEST(RenderTest, NoteInAnotherFileNamesThatFile) {
    SourceMap map;
    map.add("a.zrl", "RESERVOIR R\n");
    map.add("lib/b.zrl", "\n\nRESERVOIR R\n");
    Diagnostic d = push_note(new_diagnostic(ZR102, {10, 11}), "first declared here", {12, 13});
    // push_note copied the diagnostic's file, 0; the second file added has id 1.
    d.notes[0].file = 1;
    EXPECT_EQ(
        render_diagnostic(map, d),
        "error[ZR102]: duplicate name in the global namespace\n  --> a.zrl:1:11\n   |\n 1 | RESERVOIR R\n"
        "   |           ^\n   = note: first declared here (lib/b.zrl:3:11)\n");
}

// Writes each diagnostic as "code:label " with a trailing space, and "-" where there is no label.
std::string labels(const DiagnosticList& list) {
    std::string out;
    for (const auto& d : list) out += std::string(code_text(d.code)) + ":" + d.label.value_or("-") + " ";
    return out;
}

// Moves just the diagnostic to the file; notes it already has would keep theirs.
Diagnostic in_file(Diagnostic d, uint32_t file) {
    d.file = file;
    return d;
}

// In the first case "f1" starts at 0 yet comes last, because the file is compared before the
// start. ZR011 and ZR010 share start 3 and are ordered by position, 9 before 10. The last case
// shows that repeats separated by a different end both stay.
TEST(SortTest, OrderAndDuplicates) {
    const struct {
        const char* name;
        DiagnosticList input;
        std::string expected;
    } cases[] = {
        {"file, then start, then catalogue position",
         {in_file(new_diagnostic(ZR001, {0, 1}, "f1"), 1), new_diagnostic(ZR101, {9, 10}, "late"),
          new_diagnostic(ZR010, {3, 4}, "b"), new_diagnostic(ZR011, {3, 4}, "a")},
         "ZR011:a ZR010:b ZR101:late ZR001:f1 "},
        {"equal keys keep the order of adding",
         {new_diagnostic(ZR201, {2, 3}, "one"), new_diagnostic(ZR201, {2, 5}, "two"),
          new_diagnostic(ZR201, {2, 4}, "three")},
         "ZR201:one ZR201:two ZR201:three "},
        {"same code and span: the first added survives",
         {new_diagnostic(ZR102, {2, 3}, "first"), new_diagnostic(ZR001, {0, 1}),
          new_diagnostic(ZR102, {2, 3}, "second")},
         "ZR001:- ZR102:first "},
        {"different files are not duplicates",
         {new_diagnostic(ZR102, {2, 3}), in_file(new_diagnostic(ZR102, {2, 3}), 1)},
         "ZR102:- ZR102:- "},
        {"the end does not order, but separates duplicates",
         {new_diagnostic(ZR007, {2, 9}, "long"), new_diagnostic(ZR007, {2, 3}, "short"),
          new_diagnostic(ZR007, {2, 9}, "again")},
         "ZR007:long ZR007:short ZR007:again "},
    };
    for (const auto& c : cases) {
        // The cases are const and sorting works in place, so it needs a copy.
        DiagnosticList list = c.input;
        sort_diagnostics(list);
        EXPECT_EQ(labels(list), c.expected) << c.name;
    }
}

TEST(ListTest, BuildersAndQueries) {
    // ZR212 is a warning, which lets the list be non-empty and still report no errors below.
    Diagnostic d = with_label(new_diagnostic(ZR212, {0, 0}, "old"), "new");
    EXPECT_EQ(d.label, "new");
    // Setting help again replaces the earlier text instead of adding to it.
    d = with_help(with_help(d, "a"), "b");
    EXPECT_EQ(d.help, "b");

    DiagnosticList list;
    EXPECT_FALSE(has_errors(list));
    push_diagnostic(list, d);
    EXPECT_FALSE(has_errors(list));
    // One warning and one error: together with the ZR212 already in the list, this gives the
    // counts of 1 and 2 checked below.
    DiagnosticList other = {new_diagnostic(ZR108, {0, 0}), new_diagnostic(ZR215, {0, 0})};
    extend_diagnostics(list, std::move(other));
    // Holds because extend_diagnostics clears its source; moving the elements alone would leave
    // two emptied diagnostics behind.
    EXPECT_TRUE(other.empty());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].code, ZR215);
    EXPECT_TRUE(has_errors(list));
    const DiagnosticCounts counts = count_diagnostics(list);
    EXPECT_EQ(counts.errors, 1u);
    EXPECT_EQ(counts.warnings, 2u);
}

TEST(SummaryTest, Lines) {
    EXPECT_EQ(summary_line({2, 1}), "2 error(s), 1 warning(s)\n");
    EXPECT_EQ(summary_line({1, 0}), "1 error(s)\n");
    EXPECT_EQ(summary_line({0, 3}), "3 warning(s)\n");
    // A list without diagnostics still yields a line, so the summary is not empty.
    EXPECT_EQ(summary_line({0, 0}), "no diagnostics\n");
}

}  // namespace
}  // namespace zrl::diagnostics
