#include "base/atomic_file.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace base {
namespace {

TEST(Utf8, Table) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA9", true},              // é
        {"\xE2\x80\xB0", true},          // per-mille sign
        {"\xF0\x9F\x98\x80", true},      // emoji
        {"\xC3", false},                 // truncated
        {"\xC0\xAF", false},             // overlong
        {"\xE0\x80\xAF", false},         // overlong
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\x80", false},                 // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("atomic-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string target = (dir / "out.txt").string();
    ASSERT_TRUE(write_file_atomically(target, "first").has_value());
    ASSERT_TRUE(write_file_atomically(target, "second").has_value());
    EXPECT_EQ(read_whole_file(target).value(), "second");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u);
    fs::remove_all(dir);
}

TEST(AtomicFile, FailureLeavesNoFile) {
    auto r = write_file_atomically("/nonexistent-folder-xyz/out.txt", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos);
    auto rd = read_whole_file("/nonexistent-folder-xyz/out.txt");
    ASSERT_FALSE(rd.has_value());
    EXPECT_EQ(rd.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace base
