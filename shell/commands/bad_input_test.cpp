// Invocations that a page can make but no command should act on as given: NUL bytes in names
// and paths, files that may not be replaced, arguments nested without end.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "shell/commands/test_fixture.h"

namespace shell::commands {
namespace {

namespace fs = std::filesystem;
using testing::CommandsTest;

// A JSON string of `text`; a NUL byte becomes \u0000.
std::string json(std::string_view text) {
    return app::Json(std::string(text)).dump();
}

std::string with_nul(const fs::path& p, std::string_view tail = ".json") {
    return p.string() + std::string(1, '\0') + std::string(tail);
}

class BadInputTest : public CommandsTest {
protected:
    struct Case {
        std::string name;
        std::string args;
        bool ok;
        std::string answer;
    };
    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const auto a = c.name.starts_with("zrl_") && c.name != "zrl_epingler"
                               ? invoke_and_wait(c.name, c.args)
                               : to_reply(invoke(c.name, c.args));
            EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args;
            EXPECT_EQ(a.value, c.answer) << c.name << " " << c.args;
        }
    }
    static testing::WaitingSink::Reply to_reply(const platform::fake::FakeWindowSystem::Answer& a) {
        return {a.ok, a.value, {}};
    }
};

// The system would cut each text at its NUL and act on another name: names are compared byte
// for byte, and a path with a NUL fails with the command's failure text or names nothing.
TEST_F(BadInputTest, NulBytes) {
    start();
    const fs::path a = dir.write("a.txt", "kept");
    const fs::path tool = dir.write("tool/zrl", "");
    const fs::path root = dir.path() / "root";
    dir.write("root/base.zrdb", "");  // what the cut path "root" + "\0x/databases" would list
    const fs::path phreeqc = dir.write("phreeqc", "");
    const std::string nul_name("app_version\0junk", 16);
    const std::string refused = "the path holds a NUL byte";
    run({
        {nul_name, "{}", false, "command " + nul_name + " not found"},
        {"app_version", "{}", true, "\"2.1.0\""},
        {"read_text_file", "{\"path\": " + json(with_nul(a)) + "}", false, "Failed to read file: " + refused},
        {"write_text_file", "{\"path\": " + json(with_nul(a)) + ", \"content\": \"x\"}", false,
         "Failed to write file: " + refused},
        {"write_text_file", "{\"path\": " + json(with_nul(dir.path() / "b.txt")) + ", \"content\": \"x\"}",
         false, "Failed to write file: " + refused},
        // Content is data: a NUL in it is written as it is.
        {"write_text_file",
         "{\"path\": " + json((dir.path() / "c.txt").string()) + ", \"content\": \"x\\u0000y\"}", true,
         "null"},
        {"phreeqc_chemin", "{\"epingle\": " + json(with_nul(phreeqc, "")) + "}", true, "null"},
        {"phreeqc_chemin", "{\"epingle\": " + json(phreeqc.string()) + "}", true, json(phreeqc.string())},
        // A pinned path with a NUL names nothing: it hides the variable and finds no tool.
        {"zrl_epingler",
         "{\"chemin\": " + json(with_nul(tool, "x")) + ", \"racine\": " + json(with_nul(root, "x")) + "}",
         true, "null"},
        {"zrl_info", "{}", true, R"({"present":false,"chemin":null,"origine":null,"version":null})"},
        {"zrl_bases", "{}", true, R"({"dossier":null,"bases":[]})"},
    });
    EXPECT_EQ(dir.read("a.txt"), "kept");
    EXPECT_FALSE(fs::exists(dir.path() / "b.txt"));
    EXPECT_EQ(dir.read("c.txt"), std::string("x\0y", 3));
    EXPECT_TRUE(has_out("  ❌ Error writing file: " + refused));
}

// A file whose owner has no write bit, or that this user could not open for writing, is left
// as it is, as a truncation would have to leave it.
TEST_F(BadInputTest, WriteTextFileRefusesFilesItCouldNotTruncate) {
    start();
    const fs::path read_only = dir.write("read-only.txt", "old");
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    const fs::path writable = dir.write("writable.txt", "old");
    ASSERT_EQ(::chmod(writable.c_str(), 0644), 0);
    auto args = [](const fs::path& p) {
        return "{\"path\": " + json(p.string()) + ", \"content\": \"new\"}";
    };
    run({
        {"write_text_file", args(read_only), false,
         "Failed to write file: the file is read-only (mode 0444); it is left as it is"},
        {"write_text_file", args(writable), true, "null"},
    });
    EXPECT_EQ(dir.read("read-only.txt"), "old");
    EXPECT_EQ(dir.read("writable.txt"), "new");

    // Another user's file, in a folder where this user may still rename: as the superuser the
    // calling thread alone takes another user's identity for the loop command.
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
    const fs::path shared = dir.path() / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path owned = dir.write("shared/owned.txt", "old");
    ASSERT_EQ(::chmod(owned.c_str(), 0644), 0);
    ASSERT_EQ(::syscall(SYS_setresuid, -1, 65534, -1), 0);
    const auto a = invoke("write_text_file", args(owned));
    ASSERT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(
        a.value,
        "Failed to write file: the file cannot be opened for writing: Permission denied (os error 13); it is "
        "left as it is");
    EXPECT_EQ(dir.read("shared/owned.txt"), "old");
}

// Arguments nested far deeper than any command reads are refused at once, naming the command.
TEST_F(BadInputTest, DeeplyNestedArgumentsAreRefused) {
    start();
    constexpr std::size_t depth = 100'000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    const std::string prefix = "invalid args for command `";
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"is_dev_mode", deep},
             {"read_text_file", "{\"path\": " + deep + "}"},
             {"menu_conditions", "{\"modules\": [], \"features\": [" + deep + "]}"},
         }) {
        const auto a = invoke(name, args);
        EXPECT_FALSE(a.ok) << name;
        EXPECT_TRUE(a.value.starts_with(prefix + name + "`: ")) << a.value;
    }
}

}  // namespace
}  // namespace shell::commands
