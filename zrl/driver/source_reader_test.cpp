#include "zrl/driver/source_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zrl::driver {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(read_source(file("ok.zrl", text)), text);
    EXPECT_EQ(read_source(file("empty.zrl", "")), "");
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
    for (const auto& c : cases) {
        const auto got = read_source(c.path);
        ASSERT_FALSE(got.has_value()) << c.path;
        EXPECT_EQ(got.error(), c.error) << c.path;
    }
}

TEST_F(SourceReaderTest, RefusesAFileOf4GiB) {
    // A sparse file: the size alone decides, before anything is read.
    const std::string path = file("big.zrl", "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(0x100000000ull)), 0);
    const auto got = read_source(path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "file is too large: a source must be smaller than 4 GiB");
}

}  // namespace
}  // namespace zrl::driver

namespace zrl::driver {
namespace {

// The cap holds for files without a size of their own too (a device, a pipe).
TEST(SourceReaderCap, AppliesWhileReading) {
    const auto got = read_source("/dev/zero", 1 << 20);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "file is too large: a source must be smaller than 4 GiB");
    EXPECT_EQ(read_source("/dev/null", 1 << 20), "");
}

}  // namespace
}  // namespace zrl::driver
