#include "shell/commands/zrl_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/app/test_support.h"

namespace shell::commands {
namespace {

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"\u00A0\u3000x y\u2003\u00A0", "x y"},
        {"é", "é"},  // a two-byte letter is kept at either end
        {"\u2003é\u00A0", "é"},
        {"a\u200B", "a\u200B"},  // a zero-width space is no white space
        {" \xff ", "\xff"},      // an ill-formed byte is kept, its spaces go
        {"\xa0 x", "\xa0 x"},    // a lone continuation byte is no white space
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(ReadUtf8FileNofollow, RefusesLinksAndBytesThatAreNotUtf8) {
    app::testing::TempDir dir;
    const auto good = dir.write("good", "réservoir");
    const auto bad = dir.write("bad", "r\xe9servoir");
    std::filesystem::create_symlink(good, dir.path() / "link");
    EXPECT_EQ(read_utf8_file_nofollow(good.string()).value_or("?"), "réservoir");
    EXPECT_FALSE(read_utf8_file_nofollow(bad.string()));
    EXPECT_FALSE(read_utf8_file_nofollow((dir.path() / "link").string()));
    EXPECT_FALSE(read_utf8_file_nofollow((dir.path() / "missing").string()));
}

}  // namespace
}  // namespace shell::commands
