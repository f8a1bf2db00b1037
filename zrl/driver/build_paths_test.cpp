/*
 * Tests both path functions. The naming of the model file is checked by a table of plain strings
 * and needs no files. File identity is checked on real files, links and missing names in a
 * temporary folder that the fixture makes before the test and removes after it.
 */
#include "zrl/driver/build_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zrl::driver {
namespace {

namespace fs = std::filesystem;

TEST(LoweredModelPath, StemAndFolder) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // In "models/.." the last component names no file, so the stem falls back to "model" inside
    // "models". The bare ".." has no slash and so gets no folder.
    const Case cases[] = {
        {"models/a.zrl", "models/a.zrlir.json"},
        {"a.zrl", "a.zrlir.json"},
        {"a.b.zrl", "a.b.zrlir.json"},
        {"noext", "noext.zrlir.json"},
        {".hidden", ".hidden.zrlir.json"},
        {"dir/.hidden.zrl", "dir/.hidden.zrlir.json"},
        {"/abs/m.zrl", "/abs/m.zrlir.json"},
        {"/m.zrl", "/m.zrlir.json"},
        {"./m.zrl", "./m.zrlir.json"},
        {"", "model.zrlir.json"},
        {"/", "/model.zrlir.json"},
        {"models/..", "models/model.zrlir.json"},
        {"..", "model.zrlir.json"},
        {"models/a.zrl/", "models/a.zrlir.json"},
    };
    for (const Case& c : cases) EXPECT_EQ(lowered_model_path(c.source), c.expected) << c.source;
}

class SameFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("zrl-build-paths-" + std::to_string(::getpid()));
        // The "sub" folder has to exist for "sub/../m.zrl" to be found by stat.
        fs::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "m.zrl") << "TITLE\n    x\n";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(SameFileTest, IdentityOfExistingAndMissingFiles) {
    fs::create_hard_link(dir_ / "m.zrl", dir_ / "hard.zrl");
    fs::create_symlink(dir_ / "m.zrl", dir_ / "soft.zrl");
    // Same content as m.zrl, so the check below shows that identity does not depend on content.
    std::ofstream(dir_ / "other.zrl") << "TITLE\n    x\n";
    EXPECT_TRUE(names_same_file(at("m.zrl"), at("m.zrl")));
    EXPECT_TRUE(names_same_file(at("sub/../m.zrl"), at("m.zrl")));
    EXPECT_TRUE(names_same_file(at("hard.zrl"), at("m.zrl")));
    EXPECT_TRUE(names_same_file(at("soft.zrl"), at("m.zrl")));
    EXPECT_FALSE(names_same_file(at("other.zrl"), at("m.zrl")));
    EXPECT_FALSE(names_same_file(at("m.zrlir.json"), at("m.zrl")));
    // Neither file exists here, which reaches the comparison of normalised paths.
    EXPECT_TRUE(names_same_file(at("sub/../gone.zrl"), at("gone.zrl")));
    EXPECT_FALSE(names_same_file(at("gone.zrl"), at("gone2.zrl")));
}

}  // namespace
}  // namespace zrl::driver
