#include <gtest/gtest.h>

#include "zrl/engine/zrdb.h"

namespace zrl::engine {
namespace {

IsotopeDatabase parse_ok(std::string_view text) {
    IsotopeDatabase db;
    auto r = parse_database_file(db, "t.zrdb", text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return db;
}

// Non-ASCII text is read inside strings and comments; elsewhere it is refused before the
// TOML reader sees it.
TEST(ZrdbText, NonAsciiInsideStringsAndComments) {
    auto db = parse_ok(
        "# r\xc3\xa9" "f\xc3\xa9rence\n"
        "[database]\nname = \"b\xc3\xa9ta\"\n"
        "[[standard]]\n"
        "citation = '''Dupr\xc3\xa9\n2004'''\n"
        "name = \"\"\"\xc3\xa9t\\\n   \xc3\xa9\"\"\"\n"
        "ratio = \"a/b\"\nvalue = 1\n");
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].name, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(db.standards[0].source, "Dupr\xc3\xa9\n2004 (b\xc3\xa9ta)");
}

TEST(ZrdbText, NonAsciiElsewhereIsRefused) {
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"\xc3\xa9 = 1\n", "t.zrdb: non-ASCII character outside a string or comment (line 1, column 1)"},
        {"a = 1\n[d\xef\xbb\xbd]\n", "t.zrdb: non-ASCII character outside a string or comment (line 2, column 3)"},
        {"a = \"x\" \xc2\xa0\n", "t.zrdb: non-ASCII character outside a string or comment (line 1, column 9)"},
        {"a = \"\"\"x\\\xc3\xa9\"\"\"\n", "t.zrdb: invalid escape sequence (line 1, column 10)"},
    };
    for (const auto& [text, message] : refused) {
        IsotopeDatabase failed;
        auto r = parse_database_file(failed, "t.zrdb", text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().code, "ZR105");
        EXPECT_EQ(r.error().message, message);
    }
}

TEST(ZrdbText, QuotesClosingMultiLineStrings) {
    // Up to two quotes of content may stand before the closing three.
    auto db = parse_ok("[[standard]]\ncitation = \"\"\"x\"\"\"\"\"\nname = 'n'\nratio = '''a/b''''\nvalue = 1\n");
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].source, "x\"\" (unnamed)");
    EXPECT_EQ(db.standards[0].ratio, "a/b'");
    // An escaped quote does not close a basic string.
    auto escaped = parse_ok("[[standard]]\ncitation = \"a\\\"# b\"\nname = 'n'\nratio = 'r'\nvalue = 1\n");
    EXPECT_EQ(escaped.standards.at(0).source, "a\"# b (unnamed)");
}

TEST(ZrdbText, LiteralStringsKeepTheirContent) {
    auto db = parse_ok("[[standard]]\ncitation = 'C:\\x\"y \xce\xb4'\nname = '''\nline \\n \"\"\"\n\xf0\x9f\x98\x80'''\n"
                       "ratio = 'a/b'\nvalue = 1\n");
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].source, "C:\\x\"y \xce\xb4 (unnamed)");
    EXPECT_EQ(db.standards[0].name, "line \\n \"\"\"\n\xf0\x9f\x98\x80");
}

TEST(ZrdbText, ErrorsAroundNonAscii) {
    IsotopeDatabase db;
    auto r = parse_database_file(db, "t.zrdb", "a = \"\"\"x\\  \xc3\xa9\"\"\"\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "ZR105");
    auto garbage = parse_database_file(db, "t.zrdb", "v= ++1+5+++d\"X\xef\xbb\xaf+\n0");
    ASSERT_FALSE(garbage);
    auto invalid = parse_database_file(db, "t.zrdb", "a = \"\xff\"\n");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "t.zrdb: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace zrl::engine
