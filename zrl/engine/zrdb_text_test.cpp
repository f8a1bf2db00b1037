/*
 * Feeds small database texts to parse_database_file and checks either the records that come out or
 * the error, in many cases down to its line and column. Accepted text mostly goes through
 * parse_ok, which hands back the filled database, while refused text is given to the parser
 * directly. The first group of tests covers non-ASCII bytes, quotes and escapes, the second the
 * limit of 64 nesting levels. Each test builds its own databases, so no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include "zrl/engine/zrdb.h"

namespace zrl::engine {
namespace {

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. After a failed parse the database still comes back, which is why callers check
// the number of standards before they index.
IsotopeDatabase parse_ok(std::string_view text) {
    IsotopeDatabase db;
    auto r = parse_database_file(db, "t.zrdb", text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return db;
}

// Non-ASCII text is read inside strings and comments; elsewhere it is refused before the
// TOML reader sees it.
TEST(ZrdbText, NonAsciiInsideStringsAndComments) {
    // The first comment is split into two literals because f is a hex digit: written together, the
    // escape would run on and swallow it. In the name, the backslash at the line end removes the
    // newline and the three spaces after it, so the two halves join.
    auto db = parse_ok(
        "# r\xc3\xa9"
        "f\xc3\xa9rence\n"
        "[database]\nname = \"b\xc3\xa9ta\"\n"
        "[[standard]]\n"
        "citation = '''Dupr\xc3\xa9\n2004'''\n"
        "name = \"\"\"\xc3\xa9t\\\n   \xc3\xa9\"\"\"\n"
        "ratio = \"a/b\"\nvalue = 1\n");
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].name, "\xc3\xa9t\xc3\xa9");
    // The source is the citation followed by the database name in parentheses. Without a
    // [database] name the later tests see (unnamed) there.
    EXPECT_EQ(db.standards[0].source, "Dupr\xc3\xa9\n2004 (b\xc3\xa9ta)");
}

TEST(ZrdbText, NonAsciiElsewhereIsRefused) {
    // Columns count from 1. In the third row the closing quote is at column 7 and a space at 8, so
    // the stray character is at 9. The last row is inside a string, so it fails as a bad escape
    // instead, placed at column 10, just after the backslash.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"\xc3\xa9 = 1\n", "t.zrdb: non-ASCII character outside a string or comment (line 1, column 1)"},
        {"a = 1\n[d\xef\xbb\xbd]\n",
         "t.zrdb: non-ASCII character outside a string or comment (line 2, column 3)"},
        {"a = \"x\" \xc2\xa0\n",
         "t.zrdb: non-ASCII character outside a string or comment (line 1, column 9)"},
        {"a = \"\"\"x\\\xc3\xa9\"\"\"\n", "t.zrdb: invalid escape sequence (line 1, column 10)"},
    };
    for (const auto& [text, message] : refused) {
        IsotopeDatabase failed;
        auto r = parse_database_file(failed, "t.zrdb", text);
        // Has to be an ASSERT, since error() may be read only when there is no value. It ends the
        // whole test, so later rows do not run after a row that parses.
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().code, "ZR105");
        EXPECT_EQ(r.error().message, message);
    }
}

TEST(ZrdbText, QuotesClosingMultiLineStrings) {
    // Up to two quotes of content may stand before the closing three.
    auto db =
        parse_ok("[[standard]]\ncitation = \"\"\"x\"\"\"\"\"\nname = 'n'\nratio = '''a/b''''\nvalue = 1\n");
    // The citation ends in five quotes, two of content and three that close; the ratio ends in
    // four, one of content and three that close.
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].source, "x\"\" (unnamed)");
    EXPECT_EQ(db.standards[0].ratio, "a/b'");
    // An escaped quote does not close a basic string.
    auto escaped = parse_ok("[[standard]]\ncitation = \"a\\\"# b\"\nname = 'n'\nratio = 'r'\nvalue = 1\n");
    EXPECT_EQ(escaped.standards.at(0).source, "a\"# b (unnamed)");
}

TEST(ZrdbText, LiteralStringsKeepTheirContent) {
    // Literal strings have no escapes, so backslashes and double quotes come through unchanged.
    // Only the newline directly after the opening ''' is dropped, so the name starts at "line".
    // The last character takes four bytes in UTF-8.
    auto db = parse_ok(
        "[[standard]]\ncitation = 'C:\\x\"y \xce\xb4'\nname = '''\nline \\n \"\"\"\n\xf0\x9f\x98\x80'''\n"
        "ratio = 'a/b'\nvalue = 1\n");
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].source, "C:\\x\"y \xce\xb4 (unnamed)");
    EXPECT_EQ(db.standards[0].name, "line \\n \"\"\"\n\xf0\x9f\x98\x80");
}

TEST(ZrdbText, ErrorsAroundNonAscii) {
    IsotopeDatabase db;
    // A backslash may be followed by blanks only when the line ends after them; here a letter
    // follows, so the escape is invalid.
    auto r = parse_database_file(db, "t.zrdb", "a = \"\"\"x\\  \xc3\xa9\"\"\"\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "ZR105");
    auto garbage = parse_database_file(db, "t.zrdb", "v= ++1+5+++d\"X\xef\xbb\xaf+\n0");
    ASSERT_FALSE(garbage);
    // The byte ff cannot occur in UTF-8, even inside a string, so this fails on the encoding and
    // the message carries no position.
    auto invalid = parse_database_file(db, "t.zrdb", "a = \"\xff\"\n");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "t.zrdb: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace zrl::engine

namespace zrl::engine {
namespace {

// Joins n copies of part with dots: parts(3) is a.a.a. The first copy is written before the loop,
// so n = 0 also gives one part. With one-letter parts, part k starts at column 2k - 1, which the
// expected columns below build on.
std::string parts(std::size_t n, std::string_view part = "a") {
    std::string out(part);
    for (std::size_t k = 1; k < n; ++k) out += "." + std::string(part);
    return out;
}

// Keys and headers whose levels the TOML reader would recurse through are refused before it
// sees them; dots in values and quoted keys do not count.
TEST(ZrdbText, KeyDepthIsBounded) {
    // One level more than the limit of 64. The text before the brackets takes four columns, so the
    // 65th bracket is at column 69.
    const std::string deep_arrays = "v = " + std::string(65, '[') + std::string(65, ']') + "\n";
    // Each opening takes six characters, so the 65th brace is at column 4 + 64 * 6 + 1 = 389.
    const std::string deep_inline = [] {
        std::string t = "v = ";
        for (int k = 0; k < 65; ++k) t += "{ b = ";
        t += "1";
        for (int k = 0; k < 65; ++k) t += " }";
        return t + "\n";
    }();
    // For keys and headers the reported column is the dot after the 64th level. In a plain dotted
    // key part 64 is at column 127, so the dot is at 128; one or two opening brackets shift it to
    // 129 or 130. Levels add up across a header and its keys: 40 from the header leave 24 for the
    // key, whose 24th part is at column 47, giving 48. Inside inline tables v counts too: 1 + 40 +
    // 23 = 64.
    const struct {
        const char* name;
        std::string text;
        std::string message;  // empty: read
    } cases[] = {
        {"dotted key of 225,000 parts", parts(225'000) + " = 1\n",
         "key nests deeper than 64 levels (line 1, column 128)"},
        {"dotted key of 64 parts", parts(64) + " = 1\n", ""},
        {"table header of 100 parts", "x = 1\n[" + parts(100) + "]\n",
         "table header nests deeper than 64 levels (line 2, column 129)"},
        {"array of tables header", "[[" + parts(100) + "]]\n",
         "table header nests deeper than 64 levels (line 1, column 130)"},
        {"header and key together", "[" + parts(40) + "]\n" + parts(30) + " = 1\n",
         "key nests deeper than 64 levels (line 2, column 48)"},
        {"key inside inline tables", "v = { " + parts(40) + " = { " + parts(30) + " = 1 } }\n",
         "key nests deeper than 64 levels (line 1, column 136)"},
        {"nested arrays", deep_arrays,
         "arrays and inline tables nest deeper than 64 levels (line 1, column 69)"},
        {"nested inline tables", deep_inline,
         "arrays and inline tables nest deeper than 64 levels (line 1, column 389)"},
        {"dots in values and quoted keys",
         "\"" + parts(100) + "\" = 1.5\nd = 1979-05-27T07:32:00.999\nv = [1.5, 2.5, " +
             "{ a.b = 0.5 }]\nw = '" + parts(100) + "'\n",
         ""},
        {"header after a multi-line array", "v = [\n 1.5,\n 2.5\n]\n[" + parts(64) + "]\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IsotopeDatabase db;
        auto r = parse_database_file(db, "t.zrdb", c.text);
        if (c.message.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // read on a result that holds a value.
            EXPECT_TRUE(r.has_value()) << r.error().message;
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().code, "ZR105");
            EXPECT_EQ(r.error().message, "t.zrdb: " + c.message);
        }
    }
}

}  // namespace
}  // namespace zrl::engine
