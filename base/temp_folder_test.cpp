/*
 * Exercises temporary folders on the real file system: the tests create folders, fill them, let
 * them be removed and then look at the paths with std::filesystem. Paths are copied out
 * beforehand, since the owning object is destroyed or emptied before the last checks. Removal is
 * reached in three ways: through the destructor, through remove() and through remove_tree().
 */
#include "base/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace base {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

TEST(TempFolder, PrivateUniqueAndRemoved) {
    std::string first_path;
    {
        auto a = TempFolder::create("zrl-test-").value();
        auto b = TempFolder::create("zrl-test-").value();
        // Copied so that the check after the scope still has the path once both folder objects are
        // destroyed.
        first_path = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(fs::path(a.path()).parent_path().string(), system_temp_folder());
        EXPECT_TRUE(fs::path(a.path()).filename().string().starts_with("zrl-test-"));
        // Nine prefix characters and six random ones make a name of 15.
        EXPECT_EQ(fs::path(a.path()).filename().string().size(), std::string("zrl-test-").size() + 6);
        struct stat st {};
        ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask 07777 also covers the setuid, setgid and sticky bits, so the check fails if one
        // of them is set.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        write(a.file("x.txt"), "x");
    }
    EXPECT_FALSE(fs::exists(first_path));
}

TEST(TempFolder, KeepLeavesTheFolder) {
    auto t = TempFolder::create("zrl-test-").value();
    std::string p = t.keep();
    // keep() empties the stored path, so neither t nor an object moved from it has a folder left
    // to remove.
    EXPECT_TRUE(t.path().empty());
    { TempFolder gone = std::move(t); }
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_TRUE(remove_tree(p).has_value());
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(remove_tree(p).has_value());  // missing is fine
}

TEST(TempFolder, CreateInMissingParentFails) {
    auto t = TempFolder::create_in("/nonexistent-parent-xyz", "zrl-test-");
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), "No such file or directory (os error 2)");
}

TEST(TempFolder, RemovalNeverFollowsPlantedLinks) {
    auto outside = TempFolder::create("zrl-outside-").value();
    fs::path out(outside.path());
    fs::create_directories(out / "keep" / "deep");
    write(out / "keep" / "deep" / "precious.txt", "precious");
    write(out / "file.txt", "file");

    std::string inside_path;
    {
        auto inside = TempFolder::create("zrl-test-").value();
        inside_path = inside.path();
        fs::path in(inside.path());
        fs::create_directories(in / "a" / "b" / "c");
        write(in / "a" / "b" / "c" / "f.txt", "f");
        fs::create_directory_symlink(out / "keep", in / "link-to-folder");
        fs::create_directory_symlink(out / "keep", in / "a" / "b" / "nested-link");
        fs::create_symlink(out / "file.txt", in / "link-to-file");
        // The target does not exist, so a test that follows links would take this entry for
        // missing, yet it must go before its folder can be removed.
        fs::create_symlink(in / "missing", in / "dangling");
        fs::create_directories(in / "locked" / "sub");
        write(in / "locked" / "sub" / "g.txt", "g");
        ::chmod((in / "locked").c_str(), 0);
        // The folder with mode 0 denies listing and entry even to its owner, root aside, and
        // removal still has to succeed.
        EXPECT_TRUE(inside.remove().has_value());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(inside_path)));
    EXPECT_TRUE(fs::exists(out / "keep" / "deep" / "precious.txt"));
    EXPECT_TRUE(fs::exists(out / "file.txt"));

    // A link given as the root is removed itself.
    fs::path root_link = out / "root-link";
    fs::create_directory_symlink(out / "keep", root_link);
    EXPECT_TRUE(remove_tree(root_link.string()).has_value());
    // symlink_status examines the link itself, where exists() on the path would answer for its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_link)));
    EXPECT_TRUE(fs::exists(out / "keep" / "deep" / "precious.txt"));
}

TEST(TempFolder, DeepTreeIsRemovedWithoutRecursion) {
    auto t = TempFolder::create("zrl-test-").value();
    fs::path p(t.path());
    // A hundred nested levels add 200 characters to the path.
    for (int i = 0; i < 100; ++i) p /= "d";
    fs::create_directories(p);
    write(p / "leaf", "x");
    std::string path = t.path();
    EXPECT_TRUE(t.remove().has_value());
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace base
