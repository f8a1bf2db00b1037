#include "zrl/driver/source_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zrl::driver {
namespace {

namespace fs = std::filesystem;

using Reader = std::expected<std::string, std::string> (*)(const std::string&, std::uint64_t);

// The mapping reader, its text copied out for comparison.
std::expected<std::string, std::string> mapped(const std::string& path, std::uint64_t max_bytes) {
    auto got = map_source(path, max_bytes);
    if (!got) return std::unexpected(got.error());
    return std::string(got->text());
}

// Both readers answer alike, whether a file is copied or mapped.
const struct {
    const char* name;
    Reader read;
} kReaders[] = {{"read_source", &read_source}, {"map_source", &mapped}};
constexpr std::uint64_t kCap = diagnostics::kMaxSourceBytes;

class SourceReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zrl-source-reader-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, std::string_view content) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

    fs::path dir_;
};

TEST_F(SourceReaderTest, ReadsValidText) {
    const std::string text = "META\r\n    description \"\xC3\xA9\"\n";
    for (const auto& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(reader.read(file("ok.zrl", text), kCap), text);
        EXPECT_EQ(reader.read(file("empty.zrl", ""), kCap), "");
    }
}

TEST_F(SourceReaderTest, Failures) {
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {(dir_ / "missing.zrl").string(), "No such file or directory (os error 2)"},
        {dir_.string(), "Is a directory (os error 21)"},
        {file("latin1.zrl", "caf\xE9\n"), "stream did not contain valid UTF-8"},
        {file("surrogate.zrl", "\xED\xA0\x80"), "stream did not contain valid UTF-8"},
    };
    for (const auto& reader : kReaders) {
        for (const auto& c : cases) {
            const auto got = reader.read(c.path, kCap);
            ASSERT_FALSE(got.has_value()) << reader.name << " " << c.path;
            EXPECT_EQ(got.error(), c.error) << reader.name << " " << c.path;
        }
    }
}

// A mapped source shortened by another writer while it is read ends the command with a
// message and the read-failure code, not a bus error.
TEST_F(SourceReaderTest, ShortenedWhileMappedEndsWithAMessage) {
    const std::string path = file("shrinks.zrl", std::string(3 * 4096, 'x'));
    EXPECT_EXIT(
        {
            stop_cleanly_on_shortened_input("check");
            auto text = map_source(path);
            if (!text) std::_Exit(9);
            if (::truncate(path.c_str(), 0) != 0) std::_Exit(9);
            volatile char last = text->text().back();  // past the end of the shortened file
            (void)last;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(2),
        "^zrl: the check command stopped: an input file was shortened while it was read\n$");
}

TEST_F(SourceReaderTest, RefusesAFileOf4GiB) {
    // A sparse file: the size alone decides, before anything is read.
    const std::string path = file("big.zrl", "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(0x100000000ull)), 0);
    for (const auto& reader : kReaders) {
        const auto got = reader.read(path, kCap);
        ASSERT_FALSE(got.has_value()) << reader.name;
        EXPECT_EQ(got.error(), "file is too large: a source must be smaller than 4 GiB") << reader.name;
    }
}

}  // namespace
}  // namespace zrl::driver

namespace zrl::driver {
namespace {

// The cap holds for files without a size of their own too (a device, a pipe).
TEST(SourceReaderCap, AppliesWhileReading) {
    for (const auto& reader : kReaders) {
        const auto got = reader.read("/dev/zero", 1 << 20);
        ASSERT_FALSE(got.has_value()) << reader.name;
        EXPECT_EQ(got.error(), "file is too large: a source must be smaller than 4 GiB") << reader.name;
        EXPECT_EQ(reader.read("/dev/null", 1 << 20), "") << reader.name;
    }
}

}  // namespace
}  // namespace zrl::driver
