/*
 * Checks the folder lookup, the file-backed store, random bytes and the process environment.
 * Folder and store tests feed variables through a fake environment, and store tests that write
 * files point it at a temporary folder, so the user's real settings stay untouched. They also look
 * at the files on disk, which pins the layout as well as the interface. The last test changes the
 * real process environment and removes its variable again.
 */
#include "shell/platform/linux/system_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/temp_folder.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::platform::linux {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder, held for as long as the object lives.
class TempDir {
public:
    base::TempFolder folder = base::TempFolder::create("corvane-linux-test-").value();
    // Initialised from folder, so it must be declared after it.
    fs::path path = folder.path();
};

TEST(XdgKnownFolders, WindowsNamesFirstThenXdg) {
    fake::FakeEnvironment env;
    XdgKnownFolders folders(env);
    EXPECT_EQ(folders.local_app_data(), std::nullopt);
    EXPECT_EQ(folders.app_data(), std::nullopt);
    EXPECT_EQ(folders.temp_dir(), fs::path("/tmp"));
    // Variables are added step by step to one environment. The same XdgKnownFolders sees each
    // change because it reads them on every call.
    env.vars = {{"HOME", "/home/ana"}};
    EXPECT_EQ(folders.local_app_data(), fs::path("/home/ana/.local/share"));
    EXPECT_EQ(folders.app_data(), fs::path("/home/ana/.config"));
    // A relative XDG_DATA_HOME is passed over, so the HOME default still applies below.
    env.vars.emplace_back("XDG_DATA_HOME", "relative/ignored");
    env.vars.emplace_back("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(folders.local_app_data(), fs::path("/home/ana/.local/share"));
    EXPECT_EQ(folders.app_data(), fs::path("/xdg/config"));
    env.vars.emplace_back("LOCALAPPDATA", "/win/local");
    env.vars.emplace_back("APPDATA", "/win/roaming");
    env.vars.emplace_back("TMPDIR", "/var/tmp");
    EXPECT_EQ(folders.local_app_data(), fs::path("/win/local"));
    EXPECT_EQ(folders.app_data(), fs::path("/win/roaming"));
    EXPECT_EQ(folders.temp_dir(), fs::path("/var/tmp"));
    // TEMP is added after TMPDIR yet wins, showing that the lookup order decides and not the order
    // of the variables.
    env.vars.emplace_back("TEMP", "/win/temp");
    EXPECT_EQ(folders.temp_dir(), fs::path("/win/temp"));
    const auto self = folders.program_path();
    ASSERT_TRUE(self);
    // Tied to the test binary's name; renaming the build target means changing this too.
    EXPECT_EQ(self->filename(), "shell_platform_linux_tests");
}

TEST(FileKeyValueStore, KeysAreFoldersUnderTheUsersConfig) {
    TempDir dir;
    fake::FakeEnvironment env;
    // The machine root lies in the same temporary folder, so the local_machine read below can't
    // find settings of the real system.
    env.vars = {{"XDG_CONFIG_HOME", dir.path.string()}, {"XDG_CONFIG_DIRS", (dir.path / "machine").string()}};
    FileKeyValueStore store(env);
    EXPECT_FALSE(store.key_exists(Hive::current_user, "Software\\Corvane"));
    EXPECT_EQ(store.read_string(Hive::current_user, "Software\\Corvane", "Language"), std::nullopt);
    EXPECT_FALSE(
        store.write_string(Hive::current_user, "Software\\Corvane", "Language", "fr"));  // no key yet
    ASSERT_TRUE(store.create_key(Hive::current_user, "Software\\Corvane"));
    ASSERT_TRUE(store.write_string(Hive::current_user, "Software\\Corvane", "Language", "en"));
    // Created with a backslash and found with a slash: both separate key parts.
    EXPECT_TRUE(store.key_exists(Hive::current_user, "Software/Corvane"));
    EXPECT_EQ(store.read_string(Hive::current_user, "Software\\Corvane", "Language"), "en");
    EXPECT_TRUE(fs::exists(dir.path / "corvane/registry/Software/Corvane/Language.value"));
    EXPECT_EQ(store.read_string(Hive::local_machine, "Software\\Corvane", "Language"), std::nullopt);

    // Nothing a manifest names can reach outside the store's folder.
    EXPECT_FALSE(store.create_key(Hive::current_user, "..\\..\\escape"));
    EXPECT_FALSE(fs::exists(dir.path.parent_path() / "escape"));
    // A leading slash doesn't make the key absolute; the folder still lands under the store's
    // root.
    ASSERT_TRUE(store.create_key(Hive::current_user, "/abs/olute"));
    EXPECT_TRUE(fs::is_directory(dir.path / "corvane/registry/abs/olute"));
    ASSERT_TRUE(store.write_string(Hive::current_user, "abs\\olute", "../name", "v"));
    // In "../name" the first dot becomes %2E and the slash %2F, leaving one plain file name.
    EXPECT_TRUE(fs::exists(dir.path / "corvane/registry/abs/olute/%2E.%2Fname.value"));

    // The bytes 0xFF and 0xFE never occur in UTF-8, so read_string() rejects the file.
    std::ofstream(dir.path / "corvane/registry/Software/Corvane/Bad.value", std::ios::binary) << "\xff\xfe";
    EXPECT_EQ(store.read_string(Hive::current_user, "Software\\Corvane", "Bad"), std::nullopt);  // not text
}

// A value that is not a small regular file reads as no value, at once; writing it puts a
// regular file in its place.
TEST(FileKeyValueStore, OddValueFilesReadAsNoValue) {
    TempDir dir;
    fake::FakeEnvironment env;
    env.vars = {{"XDG_CONFIG_HOME", dir.path.string()}};
    FileKeyValueStore store(env);
    ASSERT_TRUE(store.create_key(Hive::current_user, "Software\\Corvane"));
    const fs::path value = dir.path / "corvane/registry/Software/Corvane/Language.value";
    // Each case puts a different obstacle at the value's path. The name labels failures through
    // SCOPED_TRACE.
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(value.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", value); }},
        {"over 64 KiB", [&] { std::ofstream(value, std::ios::binary) << std::string((64 << 10) + 1, 'e'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous round wrote, and does nothing in the first round. A link would
        // be removed itself, not its target.
        fs::remove(value);
        c.make();
        EXPECT_EQ(store.read_string(Hive::current_user, "Software\\Corvane", "Language"), std::nullopt);
        ASSERT_TRUE(store.write_string(Hive::current_user, "Software\\Corvane", "Language", "en"));
        // symlink_status doesn't follow links, so a link left in place would fail here even if its
        // target were a regular file.
        EXPECT_EQ(fs::symlink_status(value).type(), fs::file_type::regular);
        EXPECT_EQ(store.read_string(Hive::current_user, "Software\\Corvane", "Language"), "en");
    }
}

TEST(FileKeyValueStore, WithoutHomeTheUserHiveRefuses) {
    // No variables at all, so the store has no user root: creating a key fails, and asking for one
    // answers false without an error.
    fake::FakeEnvironment env;
    FileKeyValueStore store(env);
    EXPECT_FALSE(store.create_key(Hive::current_user, "Software\\Corvane"));
    EXPECT_FALSE(store.key_exists(Hive::current_user, "Software\\Corvane"));
}

TEST(SystemRandom, FillsLargeBuffers) {
    SystemRandom random;
    // Large enough that getrandom may need several calls. Two random buffers of this size being
    // equal is too unlikely to matter, while a fill that left both at zero would fail.
    std::vector<std::byte> a(100000), b(100000);
    ASSERT_TRUE(random.fill(a));
    ASSERT_TRUE(random.fill(b));
    EXPECT_NE(a, b);
}

TEST(ProcessEnvironment, SetUnsetSnapshot) {
    ProcessEnvironment env;
    // An empty value must stay distinct from an unset variable, in get() and in the snapshot.
    ASSERT_TRUE(env.set("CORVANE_TEST_VARIABLE", ""));
    EXPECT_EQ(env.get("CORVANE_TEST_VARIABLE"), "");
    const auto all = env.snapshot();
    EXPECT_NE(
        std::find(all.begin(), all.end(), std::pair<std::string, std::string>{"CORVANE_TEST_VARIABLE", ""}),
        all.end());
    ASSERT_TRUE(env.unset("CORVANE_TEST_VARIABLE"));
    EXPECT_EQ(env.get("CORVANE_TEST_VARIABLE"), std::nullopt);
    // setenv refuses '=' in a name, and set() passes that on as an error.
    EXPECT_FALSE(env.set("BAD=NAME", "x"));
}

}  // namespace
}  // namespace shell::platform::linux
