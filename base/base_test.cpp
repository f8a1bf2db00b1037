#include "base/atomic_file.h"
#include "base/sha256.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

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

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x80", "\xEF\xBF\xBD"},                         // truncated: one replacement
        {"\xE2\x80x", "\xEF\xBF\xBDx"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8_lossy(c.text), c.expected) << c.text;
        EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.text)));
    }
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto missing = sha256_hex_of_file("/nonexistent-folder-xyz/f");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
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

// The names that pointed at a replaced file still do, and its mode stays.
TEST(AtomicFile, ReplaceKeepsLinksAndMode) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("replace-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    auto write = [](const fs::path& p, const char* text) { ASSERT_TRUE(write_file_atomically(p.string(), text)); };
    write(dir / "sub" / "real.txt", "old");
    ::chmod((dir / "sub" / "real.txt").c_str(), 0640);
    fs::create_symlink("sub/real.txt", dir / "link.txt");
    fs::create_symlink("link.txt", dir / "link2.txt");
    write(dir / "hard.txt", "old old old");
    fs::create_hard_link(dir / "hard.txt", dir / "hard2.txt");
    fs::create_symlink("absent.txt", dir / "dangling.txt");

    ASSERT_TRUE(replace_file_keeping_links((dir / "link2.txt").string(), "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.txt"));
    EXPECT_EQ(read_whole_file((dir / "sub" / "real.txt").string()).value(), "new");
    EXPECT_EQ(fs::status(dir / "sub" / "real.txt").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(replace_file_keeping_links((dir / "hard.txt").string(), "new"));
    EXPECT_EQ(read_whole_file((dir / "hard2.txt").string()).value(), "new");
    EXPECT_EQ(fs::hard_link_count(dir / "hard.txt"), 2u);

    ASSERT_TRUE(replace_file_keeping_links((dir / "dangling.txt").string(), "made"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(read_whole_file((dir / "absent.txt").string()).value(), "made");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Refused {
        const char* name;
        const char* kind;
    };
    for (const Refused& r : {Refused{"fifo", "a FIFO"}, Refused{"sub", "a folder"}}) {
        const std::string p = (dir / r.name).string();
        const std::string why = p + " is not a regular file (" + r.kind + ")";
        EXPECT_EQ(replace_file_keeping_links(p, "x").error(), why);
        EXPECT_EQ(read_regular_file(p).error(), why);  // a FIFO without a writer does not block
    }
    EXPECT_EQ(read_regular_file((dir / "link.txt").string()).value(), "new");
    EXPECT_EQ(read_regular_file((dir / "none").string()).error(), "No such file or directory (os error 2)");

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 8u);  // no temporary left
    fs::remove_all(dir);
}

}  // namespace
}  // namespace base

#include "base/decimal.h"

namespace base {
namespace {

TEST(Decimal, NearestAndOutOfRange) {
    struct Case {
        std::string_view text;
        double value;
    } cases[] = {
        {"0", 0.0},
        {"12", 12.0},
        {"0.1", 0.1},
        {"2.5e-3", 0.0025},
        {"6.02e23", 6.02e23},
        {"1e999", std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"4.9406564584124654e-324", 5e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        // Halfway cases a naive digit-by-digit reading gets wrong.
        {"9007199254740993", 9007199254740992.0},
        {"2.2250738585072011e-308", 2.225073858507201e-308},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_to_double(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace base
