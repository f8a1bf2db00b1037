/*
 * Checks the formatter against a table of small sources with their exact expected text. One loop
 * formats each input, compares the result, then formats that result again, so a row covers both
 * the layout and its stability.
 */
#include "zrl/syntax/formatter.h"

#include <gtest/gtest.h>

namespace zrl::syntax {
namespace {

struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
};

// Expected indents follow from the order of widths, not their size. With widths 2, 6 and 4, the
// third line drops the 6, stays below the 2 at depth 1 and so gets depth 2, which is 8 spaces.
const Case kCases[] = {
    {"empty", "", ""},
    {"only blank lines", "\n  \n\t\n", ""},
    {"tab indent", "RESERVOIR A\n\tvolume 1 L", "RESERVOIR A\n    volume 1 L\n"},
    {"depth follows order of widths", "B\n  a\n   b\n", "B\n    a\n        b\n"},
    {"between two levels sits below the shallower", "B\n  a\n      b\n    c\n",
     "B\n    a\n        b\n        c\n"},
    {"back to an earlier level", "B\n a\n   b\n a2\n", "B\n    a\n        b\n    a2\n"},
    {"blank runs shrink to one", "B\n  a\n\n\n\n  b\n", "B\n    a\n\n    b\n"},
    {"blank after header stays", "B\n\n  a\n", "B\n\n    a\n"},
    {"header after statement gets empty line", "A\n  a\nB\n  b\n", "A\n    a\n\nB\n    b\n"},
    {"leading and trailing blank lines go", "\n\nA\n  a\n\n\n", "A\n    a\n"},
    {"trailing white space and CR LF", "A  \t\r\n  a \r\n", "A\n    a\n"},
    {"no-break space is white space of two bytes", "A\n\xC2\xA0x\n", "A\n    x\n"},
    {"ideographic space trailing", "A\xE3\x80\x80\n", "A\n"},
    {"byte-order mark stays and makes a header", "\xEF\xBB\xBF# c\n  a\n", "\xEF\xBB\xBF# c\n    a\n"},
    {"column-0 line inside a block is a header", "A\n  a\nb\n", "A\n    a\n\nb\n"},
    {"column-0 comment at depth 1 without empty line", "# c\nA\n  a\n# d\n  b\n",
     "    # c\n\nA\n    a\n    # d\n    b\n"},
    // A comment must not change the nesting of the statements after it.
    {"column-0 comment between siblings", "A\n  key\n# note\n  sibling\n",
     "A\n    key\n    # note\n    sibling\n"},
    {"deep comment between siblings", "A\n  key\n        # note\n  sibling\n    child\n",
     "A\n    key\n        # note\n    sibling\n        child\n"},
    {"shallow comment between nested lines", "A\n  a\n      b\n    # c\n      d\n",
     "A\n    a\n        b\n        # c\n        d\n"},
};

// EXPECT lets the remaining rows run after a failure, and the trace names the row that failed.
TEST(Formatter, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string once = format_source(c.in);
        EXPECT_EQ(once, c.out);
        EXPECT_EQ(format_source(once), once) << "not idempotent";
    }
}

}  // namespace
}  // namespace zrl::syntax
