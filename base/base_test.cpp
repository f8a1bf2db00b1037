#include "base/atomic_file.h"
#include "base/sha256.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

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

// ASCII runs are skipped many bytes at a time: a fault at any offset, within a chunk, across
// a chunk's edge or in the tail, is still found.
TEST(Utf8, FaultAtEveryOffsetOfAsciiRuns) {
    const std::string ascii(53, 'a');
    EXPECT_TRUE(is_valid_utf8(ascii));
    for (std::string_view bad : {"\x80", "\xC3", "\xE2\x80", "\xED\xA0\x80"}) {
        for (size_t at = 0; at <= ascii.size(); ++at) {
            std::string text = ascii;
            text.insert(at, bad);
            EXPECT_FALSE(is_valid_utf8(text)) << at;
            std::string good = ascii;
            good.insert(at, "\xC3\xA9");
            EXPECT_TRUE(is_valid_utf8(good)) << at;
        }
    }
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
