/*
 * Checks Settings and parse_app_config on real files in a temporary folder, with a fake platform
 * standing in for the store, the known folders and the console. Since a load can also write, tests
 * compare not just the returned values but the console lines, the exact file text and the store
 * afterwards. Settings caches nothing, so a test may change a file or the store between two calls
 * and expect the next call to see it. Later tests put FIFOs, links and oversized files where
 * settings belong.
 */
#include "shell/app/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "shell/app/strict_json.h"
#include "shell/app/test_support.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::app {
namespace {

using platform::Hive;
using ::testing::ElementsAre;

// The test framework builds a new fixture for each test, so no files, store values or console
// lines carry over between tests.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.folders.local = dir.path() / "local";
        // The program file itself is not created: only its parent, app, matters, as the folder
        // where installed candidates are looked for.
        fake.folders.program = dir.path() / "app" / "corvane";
    }
    Settings settings() {
        // The result holds references to the members of fake, so later changes to the folders or
        // the store reach it too.
        return Settings(fake.folders, fake.store, fake.console, "Corvane", "Software\\Corvane");
    }
    void registry(std::map<std::string, std::string> values) {
        // The assignment replaces all values of the key, so a NetworkMode from an earlier call
        // does not linger. The "/" here and the "\\" given to Settings have to name the same key
        // in the fake store.
        fake.store.keys[{Hive::current_user, "Software/Corvane"}] = std::move(values);
    }
    std::optional<std::string> registry_language() {
        return fake.store.read_string(Hive::current_user, "Software\\Corvane", "Language");
    }
    std::string user_file() { return dir.read("local/Corvane/config.json"); }

    testing::TempDir dir;
    platform::fake::FakePlatform fake;
};

TEST_F(SettingsTest, RegistryLanguageWinsAndRewritesTheFile) {
    registry({{"Language", "en"}});
    // Both values differ from the expected ones, so anything taken from this file would show.
    dir.write("local/Corvane/config.json", R"({"language": "de", "network_mode": "airgap"})");
    const AppConfig c = settings().load_config();
    EXPECT_EQ(c.language, "en");
    EXPECT_EQ(c.network_mode, "standard");
    // The exact text pins the two-space indent, the field order and the lack of a final newline.
    EXPECT_EQ(user_file(), "{\n  \"language\": \"en\",\n  \"network_mode\": \"standard\"\n}");
    EXPECT_THAT(fake.console.out_lines,
                ElementsAre("[Config] Loaded from registry: language=en", "[Config] Saved language: en"));
    // With NetworkMode present in the store, the "standard" fallback is not used.
    registry({{"Language", "fr"}, {"NetworkMode", "airgap"}});
    EXPECT_EQ(settings().load_config().network_mode, "airgap");
}

TEST_F(SettingsTest, OversizedRegistryLanguageFallsThrough) {
    // 33 bytes is one over the limit and 32 is the longest accepted value. The first load takes
    // the user's file and saves nothing, so the second one differs only by the store.
    registry({{"Language", std::string(33, 'e')}});
    dir.write("local/Corvane/config.json", R"({"language": "en", "network_mode": "airgap"})");
    Settings s = settings();
    EXPECT_EQ(s.load_config().language, "en");
    registry({{"Language", std::string(32, 'e')}});
    EXPECT_EQ(s.load_config().language, std::string(32, 'e'));
}

TEST_F(SettingsTest, KeyWithoutLanguageIsIgnored) {
    registry({{"NetworkMode", "airgap"}});
    // The unknown field must not make the record invalid.
    dir.write("local/Corvane/config.json", R"({"language": "en", "extra": 1})");
    const AppConfig c = settings().load_config();
    EXPECT_EQ(c.language, "en");
    EXPECT_EQ(c.network_mode, "");  // absent in the file: empty, not "standard"
    EXPECT_THAT(fake.console.out_lines, ElementsAre("[Config] Loaded language: en"));
    EXPECT_EQ(registry_language(), std::nullopt);  // nothing saved
}

TEST_F(SettingsTest, InstalledDefaultIsCopiedOnFirstLaunch) {
    dir.write("local/Corvane/config.json", R"({"network_mode": "standard"})");  // no language: unparsable
    // Of the two installed files this one comes first in the candidate order, so the "de" below
    // must not be seen.
    dir.write("app/resources/config.json", R"({"language": "en", "network_mode": "airgap"})");
    dir.write("app/resources/config/config.json", R"({"language": "de"})");
    const AppConfig c = settings().load_config();
    EXPECT_EQ(c.language, "en");
    EXPECT_EQ(c.network_mode, "airgap");
    EXPECT_THAT(fake.console.out_lines, ElementsAre("[Config] Config bundle trouvee: " +
                                                        (dir.path() / "app/resources/config.json").string(),
                                                    "[Config] Premier lancement - config bundle (en)"));
    // The copy is byte for byte: a serialised record would span several lines.
    EXPECT_EQ(user_file(), R"({"language": "en", "network_mode": "airgap"})");
    // Unlike the built-in default, an installed one does not pass through save_config and leaves
    // the store alone.
    EXPECT_EQ(registry_language(), std::nullopt);
}

TEST_F(SettingsTest, InvalidFirstCandidateGivesTheDefaultEvenWithAValidLaterOne) {
    // This is the second candidate and the file below the third; the first, app/config.json, does
    // not exist and is skipped.
    dir.write("app/config/config.json", "{not json");
    dir.write("app/resources/config.json", R"({"language": "en"})");
    const AppConfig c = settings().load_config();
    EXPECT_EQ(c.language, "fr");
    EXPECT_EQ(c.network_mode, "standard");
    EXPECT_THAT(
        fake.console.out_lines,
        ElementsAre("[Config] Config bundle trouvee: " + (dir.path() / "app/config/config.json").string(),
                    "[Config] Aucun config.json, creation du defaut (fr)", "[Config] Saved language: fr"));
    EXPECT_EQ(user_file(), "{\n  \"language\": \"fr\",\n  \"network_mode\": \"standard\"\n}");
    // The default is saved through save_config, which also fills the store.
    EXPECT_EQ(registry_language(), "fr");
}

TEST_F(SettingsTest, ConfigRecordReader) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: valid
    };
    // The messages are compared whole, so a change of wording in the record reader fails here.
    const Case cases[] = {
        {R"({"language": "fr", "network_mode": "airgap"})", nullptr},
        {R"({"language": "fr", "language": "en"})", "duplicate field `language`"},
        {R"({"language": null})", "invalid type: null, expected a string"},
        {R"({"network_mode": "airgap"})", "missing field `language`"},
        {R"("fr")", "invalid type: string \"fr\", expected struct AppConfig"},
    };
    for (const Case& c : cases) {
        const auto r = parse_app_config(c.text);
        EXPECT_EQ(r.has_value(), c.error == nullptr) << c.text;
        // The guard keeps error() from being called on a parsed value, a mismatch the check above
        // has already reported.
        if (!r && c.error) {
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST_F(SettingsTest, SaveFailsOnTheFolderButNotOnTheStore) {
    fake.store.refuse_writes = true;
    EXPECT_TRUE(settings().save_config({"de", "standard"}));
    // The line is printed although the store refused, because the file was written.
    EXPECT_THAT(fake.console.out_lines, ElementsAre("[Config] Saved language: de"));
    // A plain file now stands where the parent folder is expected, so blocked/Corvane cannot be
    // created.
    dir.write("blocked", "");
    fake.folders.local = dir.path() / "blocked";
    const auto r = settings().save_config({"de", "standard"});
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), ::testing::StartsWith("Failed to create config directory: "));
}

TEST_F(SettingsTest, DataFolderFallsBackToRoamingThenCurrentFolder) {
    EXPECT_EQ(settings().config_path(), dir.path() / "local" / "Corvane" / "config.json");
    // Each reset removes one level of the fallback; with neither folder known the path is relative
    // to the current folder.
    fake.folders.local.reset();
    fake.folders.roaming = dir.path() / "roaming";
    EXPECT_EQ(settings().ui_state_path(), dir.path() / "roaming" / "Corvane" / "ui_state.json");
    fake.folders.roaming.reset();
    EXPECT_EQ(settings().config_path(), std::filesystem::path(".") / "Corvane" / "config.json");
}

TEST_F(SettingsTest, UiStateFileForm) {
    UiState s;
    s.close_behavior_asked = true;
    ASSERT_TRUE(settings().save_ui_state(s));
    // The unset close_behavior is written as null, not left out.
    EXPECT_EQ(dir.read("local/Corvane/ui_state.json"),
              "{\n  \"minimize_on_close\": false,\n  \"close_behavior_asked\": true,\n  \"close_behavior\": "
              "null\n}");
    // Damaged text reads as the defaults, and the store_close_behavior_asked call below must still
    // succeed and replace it.
    dir.write("local/Corvane/ui_state.json", "{oops");
    const UiState back = settings().load_ui_state();
    EXPECT_FALSE(back.close_behavior_asked);
    EXPECT_FALSE(back.close_behavior);
    ASSERT_TRUE(settings().store_close_behavior_asked(true));
    EXPECT_TRUE(settings().load_ui_state().close_behavior_asked);
}

// What may stand where a settings file is expected. Each is unreadable: reading it never
// blocks nor runs on without end, and the next save puts a regular file in its place.
struct OddFile {
    const char* name;
    // Creates the odd entry at the given path, whose parent folder must already exist and where
    // nothing may stand yet.
    std::function<void(const std::filesystem::path&)> make;
};
const OddFile odd_files[] = {
    {"FIFO without a writer", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link to an endless device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    {"link to a FIFO",
     [](const auto& p) {
         // The FIFO sits beside the path under another name, so that the settings path itself is a
         // link.
         ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(p.string() + ".fifo", p);
     }},
    {"valid JSON over the size cap",
     [](const auto& p) {
         // The padding alone fills the cap and the rest goes over it. As the text is valid JSON,
         // only its size can reject it: if it were read, the language would be "en".
         base::write_file_atomically(p.string(), R"({"language": "en", "pad": ")" +
                                                     std::string(settings_file_max_bytes, ' ') + "\"}");
     }},
};

bool regular_file(const std::filesystem::path& p) {
    // symlink_status does not follow links, so a link left in place fails the check even when it
    // leads to a regular file.
    return std::filesystem::symlink_status(p).type() == std::filesystem::file_type::regular;
}

TEST_F(SettingsTest, UnreadableConfigTakesTheNextSourceAndIsReplaced) {
    const auto user = dir.path() / "local/Corvane/config.json";
    // The two rounds cover both next sources: the built-in default, then an installed file.
    for (const bool installed : {false, true}) {
        for (const OddFile& odd : odd_files) {
            SCOPED_TRACE(std::string(odd.name) + (installed ? ", installed default" : ", no installed file"));
            // Each round starts from an empty tree: mkfifo and create_symlink fail on an existing
            // path, and a file from the previous round would be read instead.
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directories(user.parent_path());
            if (installed) dir.write("app/config.json", R"({"language": "en", "network_mode": "airgap"})");
            odd.make(user);
            // The default saved in an earlier round put "fr" in the store, which would otherwise
            // answer before any file.
            fake.store.keys.clear();  // no language from the store
            // Emptied so that the last line checked below belongs to this round.
            fake.console = {};
            const AppConfig c = settings().load_config();
            EXPECT_EQ(c.language, installed ? "en" : "fr");
            // The last lines differ because only the built-in default ends in save_config.
            EXPECT_EQ(fake.console.out_lines.back(), installed
                                                         ? "[Config] Premier lancement - config bundle (en)"
                                                         : "[Config] Saved language: fr");
            EXPECT_TRUE(regular_file(user));
            EXPECT_EQ(user_file(), installed
                                       ? R"({"language": "en", "network_mode": "airgap"})"
                                       : "{\n  \"language\": \"fr\",\n  \"network_mode\": \"standard\"\n}");
        }
    }
    // An installed candidate of the same kinds is found, fails its reading, and gives the default.
    for (const OddFile& odd : odd_files) {
        SCOPED_TRACE(odd.name);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path() / "app");
        // The user's folder is not created here, so the load must make it before it can save the
        // default.
        odd.make(dir.path() / "app/config.json");
        fake.store.keys.clear();
        EXPECT_EQ(settings().load_config().language, "fr");
        EXPECT_TRUE(regular_file(user));
    }
}

TEST_F(SettingsTest, UnreadableUiStateGivesTheDefaultsAndIsReplaced) {
    const auto path = dir.path() / "local/Corvane/ui_state.json";
    for (const OddFile& odd : odd_files) {
        SCOPED_TRACE(odd.name);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(path.parent_path());
        odd.make(path);
        // The default minimize_on_close is false, which gives "quitter".
        EXPECT_EQ(settings().effective_close_behavior(), "quitter");
        // Changing one field must work even though the old file could not be read.
        ASSERT_TRUE(settings().store_close_behavior_asked(true));
        EXPECT_TRUE(regular_file(path));
        EXPECT_TRUE(settings().load_ui_state().close_behavior_asked);
    }
}

TEST_F(SettingsTest, EffectiveCloseBehavior) {
    struct Case {
        const char* file;  // nullptr: no file
        const char* behaviour;
    };
    // "Zone" and "tray" are not recognised, so minimize_on_close decides: false gives "quitter",
    // true gives "zone". Where "zone" is given twice over with "quitter", the whole record is
    // dropped, not just one value.
    const Case cases[] = {
        {nullptr, "quitter"},
        {R"({"close_behavior": "zone"})", "zone"},
        {R"({"close_behavior": "quitter", "minimize_on_close": true})", "quitter"},
        {R"({"close_behavior": "Zone", "minimize_on_close": false})", "quitter"},
        {R"({"close_behavior": "tray", "minimize_on_close": true})", "zone"},
        {R"({"close_behavior": null, "minimize_on_close": true})", "zone"},
        {R"({"minimize_on_close": "yes"})", "quitter"},                             // unparsable: defaults
        {R"({"close_behavior": "zone", "close_behavior": "quitter"})", "quitter"},  // given twice: defaults
        {"[]", "quitter"},
    };
    for (const Case& c : cases) {
        // Clears the file of the previous case; removing one that does not exist is no error.
        std::filesystem::remove(dir.path() / "local/Corvane/ui_state.json");
        if (c.file) dir.write("local/Corvane/ui_state.json", c.file);
        EXPECT_EQ(settings().effective_close_behavior(), c.behaviour) << (c.file ? c.file : "no file");
    }
}

}  // namespace
}  // namespace shell::app
