/*
 * Sends commands by name, with their arguments as JSON text, and compares the success flag and the
 * answer. A typical test puts files or hooks in place, calls `start` and hands `run` a table of
 * cases. These run in order against the same shell, so a getter placed after a setter reads what
 * was stored. Between calls, tests also change files, environment variables and folders under the
 * running shell, to check that the commands look at them again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "shell/commands/test_fixture.h"

namespace shell::commands {
namespace {

namespace fs = std::filesystem;
using testing::CommandsTest;
using ::testing::Contains;

// Gives the path as a JSON text, quotes and escapes included, so that it fits both an argument and
// an expected answer.
std::string quoted(const fs::path& p) {
    return app::Json(p.string()).dump();
}

// One call and its outcome. When `ok`, `answer` is JSON, so a text carries its quotes and no value
// is null; otherwise it is the bare error text.
struct Case {
    const char* name;
    std::string args;
    bool ok;
    std::string answer;
};

class SettingsCommandsTest : public CommandsTest {
protected:
    // EXPECT lets the cases after a failing one still run, and the name and arguments in the
    // message tell which one failed.
    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const auto a = invoke(c.name, c.args);
            EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args;
            EXPECT_EQ(a.value, c.answer) << c.name << " " << c.args;
        }
    }
    // The folder where these tests expect config.json, ui_state.json and the cache.
    fs::path data() const { return dir.path() / "local" / "Corvane"; }
};

TEST_F(SettingsCommandsTest, MenuConditions) {
    dir.write("app/edition_manifest.json",
              R"({"id": "durmel", "display_name": "Durmel", "modules": ["zrl", "carte"]})");
    start();
    // The answers are compared as text, so the key order counts: "b" stays ahead of "a" because it
    // was asked for first. `autre` is false because the manifest does not list it.
    run({
        {"menu_conditions", R"({"modules": [], "features": []})", true, R"({"modules":{},"features":{}})"},
        {"menu_conditions", R"({"modules": ["zrl", "autre", "zrl"], "features": ["b", "a", "b"]})", true,
         R"({"modules":{"zrl":true,"autre":false},"features":{"b":true,"a":true}})"},
    });
}

// No manifest is written here, so no module list restricts anything and `zrl` is allowed.
TEST_F(SettingsCommandsTest, MenuConditionsWithoutAModuleList) {
    start();
    run({{"menu_conditions", R"({"modules": ["zrl"], "features": []})", true,
          R"({"modules":{"zrl":true},"features":{}})"}});
}

TEST_F(SettingsCommandsTest, SyncPanelChecks) {
    std::vector<std::string> asked;
    // The hook records each call, which lets the test check the language passed and the first and
    // last items asked for.
    services.menu_label = [&asked](std::string_view language, std::string_view id) {
        asked.push_back(std::string(language) + ":" + std::string(id));
        return id == "view_panel_files" ? std::string("Fichiers") : "L-" + std::string(id);
    };
    dir.write("local/Corvane/config.json", R"({"language": "de", "network_mode": "standard"})");
    start();
    auto main = fake.windows.window("main");
    run({{"sync_panel_checks", R"({"ouverts": ["view_panel_files", "view_menu_other"]})", true, "null"}});
    EXPECT_EQ(main->menu_titles["view_panel_files"], "✓  Fichiers");
    EXPECT_EQ(main->menu_titles["view_panel_journal"], "    L-view_panel_journal");
    EXPECT_EQ(main->menu_titles["view_panel_inspector"], "    L-view_panel_inspector");
    // Six titles and no seventh: `view_menu_other` was sent as open but is not a panel item.
    EXPECT_EQ(main->menu_titles.size(), 6u);
    EXPECT_EQ(asked.front(), "de:view_panel_files");  // the language is read from the configuration
    EXPECT_EQ(asked.back(), "de:view_panel_inspector");

    run({{"sync_panel_checks", R"({"ouverts": []})", true, "null"}});
    // With no panel open, the mark set on `view_panel_files` by the first call has to be gone.
    for (const auto& [id, title] : main->menu_titles) EXPECT_TRUE(title.starts_with("    ")) << id;
    // A window that refuses titles is passed over.
    main->fail_with = "no menu";
    run({{"sync_panel_checks", R"({"ouverts": []})", true, "null"}});
    // The titles went to `main` only; the splash menu was not touched.
    EXPECT_TRUE(fake.windows.window("splashscreen")->menu_titles.empty());
}

TEST_F(SettingsCommandsTest, SyncPanelChecksWithoutLabels) {
    start();
    run({{"sync_panel_checks", R"({"ouverts": []})", false,
          "la commande sync_panel_checks n'est pas encore disponible"}});
}

TEST_F(SettingsCommandsTest, ReadTextFile) {
    start();
    const fs::path text = dir.write("t.txt", "héllo\n");
    const fs::path empty = dir.write("empty.txt", "");
    // The byte e9 is é in Latin-1, but in UTF-8 it only begins a longer sequence, so the file is
    // not valid text.
    const fs::path latin = dir.write("latin.txt", "caf\xe9");
    const fs::path fifo = dir.path() / "fifo";
    // Opening a FIFO for reading normally waits for a writer, so a command that opened it without
    // checking its type could hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(text, dir.path() / "link.txt");
    auto args = [](const fs::path& p) { return "{\"path\": " + quoted(p) + "}"; };
    run({
        {"read_text_file", args(text), true, "\"héllo\\n\""},
        {"read_text_file", args(dir.path() / "link.txt"), true, "\"héllo\\n\""},
        {"read_text_file", args(empty), true, "\"\""},
        {"read_text_file", args(latin), false, "Failed to read file: stream did not contain valid UTF-8"},
        {"read_text_file", args(dir.path() / "none"), false,
         "Failed to read file: No such file or directory (os error 2)"},
        {"read_text_file", args(fifo), false,
         "Failed to read file: " + fifo.string() + " is not a regular file (a FIFO)"},
        {"read_text_file", args(dir.path()), false,
         "Failed to read file: " + dir.path().string() + " is not a regular file (a folder)"},
    });
    EXPECT_TRUE(has_out("[Command] read_text_file: " + empty.string()));
    EXPECT_TRUE(has_out("  ✅ File read: 0 bytes"));
    EXPECT_TRUE(has_out("  ✅ File read: 7 bytes"));
    EXPECT_TRUE(has_out("  ❌ Error reading file: stream did not contain valid UTF-8"));
}

TEST_F(SettingsCommandsTest, WriteTextFile) {
    start();
    const fs::path real = dir.write("real.txt", "old");
    ::chmod(real.c_str(), 0600);
    // The target is relative and resolves from the link's own folder. The 0600 mode set above lets
    // the test see that the permissions survive the write.
    fs::create_symlink("real.txt", dir.path() / "link.txt");
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto args = [](const fs::path& p, std::string_view content) {
        return "{\"path\": " + quoted(p) + ", \"content\": " + app::Json(std::string(content)).dump() + "}";
    };
    run({
        {"write_text_file", args(dir.path() / "new.txt", "é"), true, "null"},
        {"write_text_file", args(dir.path() / "link.txt", "via link"), true, "null"},
        {"write_text_file", args(dir.path() / "absent" / "x.txt", "x"), false,
         "Failed to write file: No such file or directory (os error 2)"},
        {"write_text_file", args(fifo, "x"), false,
         "Failed to write file: " + fifo.string() + " is not a regular file (a FIFO)"},
    });
    EXPECT_EQ(dir.read("new.txt"), "é");
    EXPECT_EQ(dir.read("real.txt"), "via link");
    // Replacing the path itself would have left a plain file here and the old text in real.txt.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    // A missing parent folder is an error and is not created on the way.
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
    // The size is in bytes: the single character é takes two.
    EXPECT_TRUE(has_out("[Command] write_text_file: " + (dir.path() / "new.txt").string() + " (2 bytes)"));
    EXPECT_TRUE(has_out("  ✅ File written successfully"));
    EXPECT_TRUE(has_out("  ❌ Error writing file: No such file or directory (os error 2)"));
}

TEST_F(SettingsCommandsTest, Language) {
    start();
    // The first case runs before any language is stored and shows the default; the last one shows
    // that the setter's value is read back.
    run({
        {"get_app_language", "{}", true, "\"fr\""},
        {"set_app_language", R"({"language": "de"})", true, "\"de\""},
        {"get_app_language", "{}", true, "\"de\""},
    });
    EXPECT_TRUE(has_out("[Command] set_app_language: de"));
    EXPECT_THAT(dir.read("local/Corvane/config.json"), ::testing::HasSubstr("\"language\": \"de\""));

    // A configuration that cannot be saved gives the saving error.
    fs::remove(data() / "config.json");
    // A folder in the file's place makes the save fail whatever permissions the test runs with,
    // even as root.
    fs::create_directories(data() / "config.json");
    const auto a = invoke("set_app_language", R"({"language": "en"})");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.value.starts_with("Failed to write config: ")) << a.value;
}

TEST_F(SettingsCommandsTest, TokenEditionsAndVersion) {
    dir.write("app/edition_manifest.json",
              R"({"id": "gathrin", "display_name": "Gathrin Pro", "family": "vertical"})");
    start();
    ASSERT_EQ(shell->security_token().size(), 43u);
    const auto editions = app::Json::parse(invoke("list_known_editions").value);
    ASSERT_EQ(editions.size(), 7u);
    // Compares every entry, so the test fails if the manifest's edition is not marked as current
    // and also if another one is.
    for (const auto& e : editions) EXPECT_EQ(e["is_current"], e["id"] == "gathrin") << e.dump();
    // The manifest names no accent colour, so the one expected from `current_edition_info` has to
    // be filled in by the shell.
    run({
        {"get_security_token", "{}", true, app::Json(shell->security_token()).dump()},
        {"is_dev_mode", "{}", true, "false"},
        {"switch_edition", R"({"editionId": "durmel"})", false,
         "switch_edition non disponible en mode release"},
        {"current_edition_info", "{}", true,
         R"({"id":"gathrin","display_name":"Gathrin Pro","family":"vertical","accent_color_hex":"#0F3474","is_current":true})"},
        {"app_version", "{}", true, "\"2.1.0\""},
    });
}

TEST_F(SettingsCommandsTest, WindowBehaviour) {
    start();
    // The order matters. Setting the tray flag alone already makes the behaviour "zone". Then
    // "Zone", with its capital, is taken as "quitter" and clears that flag, while the asked flag
    // stays true until it is reset.
    run({
        {"get_minimize_to_tray", "{}", true, "false"},
        {"get_close_behavior", "{}", true, "\"quitter\""},
        {"set_minimize_to_tray", R"({"enabled": true})", true, "null"},
        {"get_minimize_to_tray", "{}", true, "true"},
        {"get_close_behavior", "{}", true, "\"zone\""},
        {"get_close_behavior_asked", "{}", true, "false"},
        {"set_close_behavior_asked", R"({"asked": true})", true, "null"},
        {"get_close_behavior_asked", "{}", true, "true"},
        {"set_close_behavior", R"({"mode": "Zone"})", true, "\"quitter\""},
        {"get_minimize_to_tray", "{}", true, "false"},
        {"get_close_behavior_asked", "{}", true, "true"},
        {"set_close_behavior", R"({"mode": "zone"})", true, "\"zone\""},
        {"get_minimize_to_tray", "{}", true, "true"},
        {"set_close_behavior", R"({"mode": ""})", true, "\"quitter\""},
        {"reset_close_behavior_asked", "{}", true, "null"},
        {"get_close_behavior_asked", "{}", true, "false"},
    });
    EXPECT_TRUE(has_out("[App] Comportement a la fermeture : zone"));
    EXPECT_TRUE(has_out("[App] Comportement a la fermeture : quitter"));

    fs::remove(data() / "ui_state.json");
    fs::create_directories(data() / "ui_state.json");
    // One set of arguments serves all four commands, as each reads only the name it needs, and the
    // reset reads none.
    for (const char* name : {"set_minimize_to_tray", "set_close_behavior_asked", "reset_close_behavior_asked",
                             "set_close_behavior"}) {
        const auto a = invoke(name, R"({"enabled": true, "asked": true, "mode": "zone"})");
        EXPECT_FALSE(a.ok) << name;
        EXPECT_THAT(a.value, ::testing::HasSubstr("not a regular file")) << name;
    }
}

TEST_F(SettingsCommandsTest, NetworkMode) {
    start();
    // `stored` goes into the configuration file as it is; `answer` is the JSON text expected back,
    // quotes included.
    struct Mode {
        const char* stored;
        const char* answer;
    };
    for (const Mode& m : {Mode{"airgap", "\"airgap\""}, Mode{"AIRGAP", "\"standard\""},
                          Mode{"", "\"standard\""}, Mode{"standard", "\"standard\""}}) {
        fake.store.keys.clear();  // the store's language would take precedence over the file
        // The file is rewritten while the shell runs, so each case also checks that the mode is
        // not kept from an earlier call.
        dir.write("local/Corvane/config.json",
                  std::string(R"({"language": "fr", "network_mode": ")") + m.stored + "\"}");
        run({{"get_network_mode", "{}", true, m.answer}});
    }
}

TEST_F(SettingsCommandsTest, ClearLocalCache) {
    start();
    const fs::path cache = data() / "cache";
    run({{"clear_local_cache", "{}", true, "0"}});
    EXPECT_FALSE(fs::exists(cache));  // not created

    fs::create_directories(cache);
    // The answer is 0 as for an absent folder, but this time the folder exists and must still be
    // there afterwards.
    run({{"clear_local_cache", "{}", true, "0"}});
    EXPECT_TRUE(fs::is_directory(cache));

    dir.write("local/Corvane/cache/ten.bin", "0123456789");
    // These 1000 bytes lie one level down: they are deleted, but the expected answer counts only
    // the 10 bytes of ten.bin.
    dir.write("local/Corvane/cache/sub/big.bin", std::string(1000, 'x'));
    const fs::path outside = dir.write("outside/keep.bin", "kept");
    // One link to a folder and one to a file, since a removal that followed either could destroy
    // keep.bin.
    fs::create_symlink(dir.path() / "outside", cache / "dirlink");
    fs::create_symlink(outside, cache / "filelink");
    run({{"clear_local_cache", "{}", true, "10"}});
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_EQ(dir.read("outside/keep.bin"), "kept");  // links are removed, never followed

    // A link in the cache folder's place is not followed either.
    fs::remove_all(cache);
    fs::create_symlink(dir.path() / "outside", cache);
    run({{"clear_local_cache", "{}", true, "0"}});
    EXPECT_EQ(dir.read("outside/keep.bin"), "kept");
    // The link itself also stays: the command returns before removing anything.
    EXPECT_TRUE(fs::is_symlink(cache));
}

TEST_F(SettingsCommandsTest, ClearLocalCacheWithoutLocalAppData) {
    start();
    // Taken away after the start, so the error comes from the command's own lookup of the folder.
    fake.folders.local.reset();
    run({{"clear_local_cache", "{}", false, "LOCALAPPDATA introuvable"}});
}

TEST_F(SettingsCommandsTest, PhreeqcLocation) {
    start();
    // Empty files are enough, because the command checks that a path is a regular file and not
    // that it can be run.
    const fs::path pinned = dir.write("pinned/phreeqc", "");
    const fs::path from_env = dir.write("env/phreeqc", "");
    const fs::path programs = dir.path() / "programs";
    const fs::path x86 = dir.path() / "x86";
    dir.write("x86/phreeqc/bin/phreeqc.exe", "");
    auto args = [](const std::string& pin) { return "{\"epingle\": " + app::Json(pin).dump() + "}"; };
    fake.environment.vars = {{"ProgramFiles", programs.string()}, {"ProgramFiles(x86)", x86.string()}};
    // Only the x86 folder holds a program so far. A pin of spaces counts as none, and a pin on a
    // folder is no regular file, so both end at the x86 path.
    run({
        {"phreeqc_chemin", args(pinned.string()), true, quoted(pinned)},
        {"phreeqc_chemin", args("   "), true, quoted(x86 / "phreeqc" / "bin" / "phreeqc.exe")},
        {"phreeqc_chemin", args((dir.path() / "pinned").string()), true,
         quoted(x86 / "phreeqc" / "bin" / "phreeqc.exe")},
    });
    // This place comes earlier in the search than the x86 one, so adding the file changes the
    // answer.
    dir.write("programs/USGS/phreeqc.exe", "");
    run({{"phreeqc_chemin", R"({"epingle": null})", true, quoted(programs / "USGS" / "phreeqc.exe")}});
    // Added beside the program folders, which still hold files, to show that PHREEQC_EXE goes
    // before them.
    fake.environment.vars.emplace_back("PHREEQC_EXE", from_env.string());
    run({{"phreeqc_chemin", "{}", true, quoted(from_env)}});
    // The assignment drops the program folders as well, so after the blank value no candidate is
    // left.
    fake.environment.vars = {{"PHREEQC_EXE", " "}};
    run({{"phreeqc_chemin", "{}", true, "null"}});
}

TEST_F(SettingsCommandsTest, RelaunchStopsTheBackendThenRestarts) {
    std::vector<std::string> calls;
    services.set_quitting = [&] {
        calls.push_back("quitting");
        return true;  // a quit already under way changes nothing
    };
    services.stop_backend = [&] { calls.push_back("stop_backend"); };
    services.relancer_application = [&] { calls.push_back("relancer_application"); };
    start();
    const auto a = invoke("relaunch_app");
    // Pins the order as well as the calls: a backend stopped after the restart, or not at all,
    // fails here.
    EXPECT_THAT(calls, ::testing::ElementsAre("quitting", "stop_backend", "relancer_application"));
    EXPECT_TRUE(has_out("[Command] relaunch_app"));
    // Only a restart that returns reaches an answer.
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "relaunch_app : la relance de l'application a échoué");
}

// No hook is set, so the command must answer with an error instead of calling an empty function.
TEST_F(SettingsCommandsTest, RelaunchWithoutItsHooks) {
    start();
    run({{"relaunch_app", "{}", false, "la commande relaunch_app n'est pas encore disponible"}});
}

}  // namespace
}  // namespace shell::commands
