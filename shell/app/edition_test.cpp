/*
 * Tests the manifest reader, its loader with the fallbacks, the edition records sent out as JSON,
 * and the module and add-on decisions of Editions. Parser cases are tables of texts with a
 * fragment of the expected error. Loader and add-on cases lay real files, FIFOs and links in a
 * temporary folder and compare the captured console lines. EditionsTest supplies the folder
 * layout; its tests write their files first and then build an Editions object, which loads nothing
 * until asked.
 */
#include "shell/app/edition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "shell/app/known_editions.h"
#include "shell/app/test_support.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One manifest text and its outcome; error need only be a part of the message, so position details
// may surround it.
struct ManifestCase {
    const char* name;
    const char* text;
    const char* error;  // nullptr: valid
};

TEST(EditionManifest, StrictReader) {
    // The last three rows are well-formed JSON that the reader itself would take: they fail on the
    // file name rules applied afterwards. The rows before them fail on syntax, repeated members,
    // types or missing fields.
    const ManifestCase cases[] = {
        {"minimal", R"({"id": "durmel", "display_name": "Durmel"})", nullptr},
        {"unknown members ignored", R"({"id": "a", "display_name": "A", "colour": [1, {"x": 2}]})", nullptr},
        {"modules null counts as absent", R"({"id": "a", "display_name": "A", "modules": null})", nullptr},
        {"missing display_name", R"({"id": "durmel"})", "missing field `display_name`"},
        {"missing id", R"({"display_name": "Durmel"})", "missing field `id`"},
        {"member given twice", R"({"id": "a", "display_name": "A", "id": "b"})", "duplicate field `id`"},
        {"unknown member given twice", R"({"id": "a", "display_name": "A", "x": 1, "x": 2})",
         "duplicate field `x`"},
        {"wrong type", R"({"id": 7, "display_name": "A"})", "invalid type: integer `7`, expected a string"},
        {"module not a string", R"({"id": "a", "display_name": "A", "modules": ["zrl", 3]})",
         "invalid type: integer `3`, expected a string"},
        {"modules not a list", R"({"id": "a", "display_name": "A", "modules": "zrl"})",
         "invalid type: string \"zrl\", expected a sequence"},
        {"not an object", R"(["id"])", "invalid type: sequence, expected struct EditionManifest"},
        {"trailing content", R"({"id": "a", "display_name": "A"} x)", "syntax error"},
        {"two objects", R"({"id": "a", "display_name": "A"}{})", "syntax error"},
        {"empty", "", "syntax error"},
        {"data folder leaving its parent",
         R"({"id": "a", "display_name": "A", "appdata_subdir": "../../etc"})", "expected a folder name"},
        {"data folder with a separator", R"({"id": "a", "display_name": "A", "appdata_subdir": "x\\y"})",
         "expected a folder name"},
        {"backend name with a path", R"({"id": "a", "display_name": "A", "backend_name": "/bin/sh"})",
         "expected a file name"},
    };
    for (const ManifestCase& c : cases) {
        const auto m = parse_edition_manifest(c.text);
        if (!c.error) {
            EXPECT_TRUE(m.has_value()) << c.name << ": " << (m ? "" : m.error());
        } else {
            // Stops the test here if the text was accepted, since error() may not be called on a
            // result that holds a value.
            ASSERT_FALSE(m.has_value()) << c.name;
            EXPECT_THAT(m.error(), HasSubstr(c.error)) << c.name;
        }
    }
}

TEST(EditionManifest, DefaultsOfAbsentMembers) {
    // Only the two required members and an empty module list are given, so every other value
    // checked below comes from the defaults.
    const auto m = parse_edition_manifest(R"({"id": "halvek", "display_name": "Halvek", "modules": []})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->short_name, "");
    EXPECT_EQ(m->backend_name, "corvane_backend");
    EXPECT_EQ(m->appdata_subdir, "Corvane");
    EXPECT_EQ(m->hkcu_key, "Software\\Corvane");
    EXPECT_EQ(m->install_dir, "Corvane");
    EXPECT_EQ(m->family, "");
    // An empty list must stay present. Read as absent it would lift the filter and allow every
    // module, the opposite of its meaning.
    ASSERT_TRUE(m->modules);
    EXPECT_TRUE(m->modules->empty());
    EXPECT_FALSE(m->modules_embarques);
}

TEST(EditionManifest, LoaderLinesAndFallback) {
    testing::TempDir dir;
    platform::fake::FakeConsole console;
    struct Case {
        const char* name;
        std::optional<const char*> file;  // none: no file
        bool out;                         // the line is on standard output
        const char* line;
        const char* id;
    };
    // Fallbacks report on the error stream and a loaded manifest on standard output. The second
    // row is valid JSON but lacks a required member: the default replaces it as a whole, and its
    // id is not kept.
    const Case cases[] = {
        {"missing", std::nullopt, false,
         "[Edition] edition_manifest.json introuvable, fallback sur Corvane par defaut", "corvane"},
        {"invalid as a whole", R"({"id": "durmel"})", false,
         "[Edition] Parsing JSON echoue : missing field `display_name`, fallback Corvane", "corvane"},
        {"with modules", R"({"id": "durmel", "display_name": "Durmel", "modules": ["a", "b"]})", true,
         "[Edition] Profil charge : Durmel (durmel), 2 modules", "durmel"},
        {"without modules", R"({"id": "fenwald", "display_name": "Fenwald"})", true,
         "[Edition] Profil charge : Fenwald (fenwald), sans liste de modules, menu natif non filtre",
         "fenwald"},
    };
    for (const Case& c : cases) {
        // Drops the lines of the previous case, so that the exact match below sees only what this
        // load printed.
        console = {};
        std::filesystem::remove(dir.path() / "edition_manifest.json");
        if (c.file) dir.write("edition_manifest.json", *c.file);
        const EditionManifest m = load_edition_manifest(dir.path(), console);
        EXPECT_EQ(m.id, c.id) << c.name;
        EXPECT_THAT(c.out ? console.out_lines : console.err_lines, ElementsAre(c.line)) << c.name;
        // The other stream must stay silent, which catches a line sent to both.
        EXPECT_TRUE((c.out ? console.err_lines : console.out_lines).empty()) << c.name;
    }
    // With no program folder there is no path to look at, and the default is used straight away.
    console = {};
    EXPECT_EQ(load_edition_manifest(std::nullopt, console).display_name, "Corvane");
    std::filesystem::remove(dir.path() / "edition_manifest.json");
    // Since the folder exists, the loader gets past its "introuvable" branch and fails in the read
    // step, whose message is a different one.
    dir.write("edition_manifest.json/inner", "");  // a folder: cannot be read as a file
    console = {};
    EXPECT_EQ(load_edition_manifest(dir.path(), console).id, "corvane");
    ASSERT_EQ(console.err_lines.size(), 1u);
    EXPECT_THAT(console.err_lines[0], HasSubstr("[Edition] Lecture "));
    EXPECT_THAT(console.err_lines[0], HasSubstr(", fallback Corvane"));

    // Neither waited on nor read without end: unreadable, so the default edition.
    const std::string path = (dir.path() / "edition_manifest.json").string();
    // Each entry creates something odd at the manifest's path, and why is the exact reason the
    // file reader must give for refusing it.
    struct Odd {
        const char* name;
        std::function<void()> make;
        std::string why;
    } odd[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         "not a regular file (a character device)"},
        {"over the size cap",
         [&] {
             // The text is valid JSON with a padded member. The padding alone fills the cap and
             // the rest goes over it, so size is the only ground for refusal.
             dir.write("edition_manifest.json", R"({"id": "durmel", "display_name": "Durmel", "x": ")" +
                                                    std::string(settings_file_max_bytes, ' ') + "\"}");
         },
         "larger than " + std::to_string(settings_file_max_bytes) + " bytes"},
    };
    for (const Odd& o : odd) {
        // remove_all and not remove, because the first round finds the folder with "inner" left by
        // the step above. For a link it removes the link and not its target.
        std::filesystem::remove_all(path);
        o.make();
        console = {};
        EXPECT_EQ(load_edition_manifest(dir.path(), console).id, "corvane") << o.name;
        EXPECT_THAT(console.err_lines, ElementsAre("[Edition] Lecture " + path + " impossible : " + o.why +
                                                   ", fallback Corvane"))
            << o.name;
    }
}

TEST(EditionInfo, KnownEditionsAndCurrent) {
    const auto list = list_known_editions("durmel");
    ASSERT_EQ(list.size(), 7u);
    // Compares both ways: the matching entry must be flagged and the other six must not.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].is_current, list[i].id == "durmel");
    // Comparing the whole text also pins the order of the members, which follows the assignments
    // in serialize_edition_info.
    EXPECT_EQ(
        to_compact_json(serialize_edition_info(list[1])).value(),
        R"({"id":"corvane_essential","display_name":"Corvane Essential","family":"free","accent_color_hex":"#3B6BC7","is_current":false})");
    for (const auto& e : list_known_editions("unknown")) EXPECT_FALSE(e.is_current);
    // An edition made up from the default shows that id, name and family come from the manifest,
    // while the accent colour stays the fixed one and is_current is true.
    EditionManifest jasmel = default_edition_manifest();
    jasmel.id = "jasmel";
    jasmel.display_name = "Jasmel";
    jasmel.family = "vertical";
    EXPECT_EQ(
        to_compact_json(serialize_edition_info(current_edition_info(jasmel))).value(),
        R"({"id":"jasmel","display_name":"Jasmel","family":"vertical","accent_color_hex":"#0F3474","is_current":true})");
}

// Puts the program in "app" and the local data in "local", both below the temporary folder.
// Neither exists on disk until a test writes a file there.
class EditionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.folders.program = dir.path() / "app" / "corvane";
        fake.folders.local = dir.path() / "local";
    }
    void manifest(const char* text) { dir.write("app/edition_manifest.json", text); }
    // The default root fits a manifest that leaves appdata_subdir out, since the data folder then
    // takes its default name.
    void addon(const std::string& name, const char* text, const char* root = "local/Corvane/complements") {
        dir.write(std::filesystem::path(root) / name / "addon.json", text);
    }
    testing::TempDir dir;
    platform::fake::FakePlatform fake;
};

// Covers the three sources of permission: "zrl" from the module list, "carte" from the embedded
// list, "atlas" and "export" from add-ons.
TEST_F(EditionsTest, ModuleAllowedFollowsListsAndAddons) {
    manifest(
        R"({"id": "durmel", "display_name": "Durmel", "modules": ["zrl"], "modules_embarques": ["carte"]})");
    addon("one", R"({"provides": ["atlas", 3, {"x": 1}, "atlas"]})");
    addon("two", R"({"provides": ["atlas", "export"]})");
    // Cut-off JSON: it must cost one error line and leave the add-ons beside it in effect.
    addon("bad", "{");
    // A plain file in the root has no addon.json below it and is passed over without a message.
    dir.write("local/Corvane/complements/plain.txt", "");
    Editions e(fake.folders, fake.environment, fake.console);
    struct Case {
        const char* id;
        bool allowed;
    };
    // "3" is refused because the number 3 in the provides list is not a string, and "ZRL" because
    // case counts.
    for (const Case c : {Case{"zrl", true}, Case{"carte", true}, Case{"atlas", true}, Case{"export", true},
                         Case{"3", false}, Case{"ZRL", false}, Case{"", false}})
        EXPECT_EQ(e.module_allowed(c.id), c.allowed) << c.id;
    // Sorted in a copy, as the order in which a directory lists its entries is not specified.
    auto ids = e.complements();
    std::sort(ids.begin(), ids.end());
    EXPECT_THAT(ids, ElementsAre("atlas", "export"));
    const auto& out = fake.console.out_lines;
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(out.back(), ::testing::StartsWith("[Complements] modules ouverts : "));
    EXPECT_EQ(std::count(out.back().begin(), out.back().end(), ','), 1);  // atlas named once
    // Several ids above needed the add-ons, yet the broken file is reported once: the scan ran a
    // single time and its result was kept.
    ASSERT_EQ(fake.console.err_lines.size(), 1u);
    EXPECT_THAT(fake.console.err_lines[0], HasSubstr("invalide : "));
}

// The FIFO and the device link are no regular files and vanish silently; the oversized file is
// one, so it is opened and reported. Had the scan tried to read the FIFO, it could have waited for
// a writer without end.
TEST_F(EditionsTest, OddAddonFilesAreSkippedOrUnreadable) {
    manifest(R"({"id": "durmel", "display_name": "Durmel", "modules": []})");
    const auto root = dir.path() / "local/Corvane/complements";
    std::filesystem::create_directories(root / "fifo");
    ASSERT_EQ(::mkfifo((root / "fifo/addon.json").c_str(), 0600), 0);
    std::filesystem::create_directories(root / "zero");
    std::filesystem::create_symlink("/dev/zero", root / "zero/addon.json");
    // Creates the add-on's folder with an empty file, which the padded text then replaces.
    addon("big", "");
    base::write_file_atomically(
        (root / "big/addon.json").string(),
        R"({"provides": ["big"], "x": ")" + std::string(settings_file_max_bytes, ' ') + "\"}");
    addon("good", R"({"provides": ["atlas"]})");
    Editions e(fake.folders, fake.environment, fake.console);
    EXPECT_THAT(e.complements(), ElementsAre("atlas"));
    EXPECT_THAT(fake.console.err_lines, ElementsAre("[Complements] " + (root / "big/addon.json").string() +
                                                    " illisible : larger than " +
                                                    std::to_string(settings_file_max_bytes) + " bytes"));
}

TEST_F(EditionsTest, WithoutModuleListEverythingIsAllowedAndNothingIsScanned) {
    manifest(R"({"id": "corvane", "display_name": "Corvane", "modules": null})");
    // Serves as a tripwire: any scan would meet this broken file and print an error line, so an
    // empty error stream shows that none took place.
    addon("bad", "{");
    Editions e(fake.folders, fake.environment, fake.console);
    EXPECT_TRUE(e.module_allowed("anything"));
    EXPECT_TRUE(fake.console.err_lines.empty());
}

// Here there are neither add-ons nor an embedded list, so nothing is left to allow "zrl". The
// missing complements folder gives an empty list and no failure.
TEST_F(EditionsTest, EmptyModuleListOffersOnlyAddonsAndEmbedded) {
    manifest(R"({"id": "halvek", "display_name": "Halvek", "modules": []})");
    Editions e(fake.folders, fake.environment, fake.console);
    EXPECT_FALSE(e.module_allowed("zrl"));
    EXPECT_TRUE(e.complements().empty());
}

// One Editions object serves all steps, because complements_root looks anew on each call. The
// manifest is kept from the first call, so the data folder's name stays the same throughout.
TEST_F(EditionsTest, ComplementsRootChoice) {
    manifest(R"({"id": "durmel", "display_name": "Durmel", "appdata_subdir": "Durmel"})");
    Editions e(fake.folders, fake.environment, fake.console);
    EXPECT_EQ(e.complements_root(), std::nullopt);
    dir.write("app/complements/a/addon.json", "{}");
    EXPECT_EQ(e.complements_root(), dir.path() / "app" / "complements");
    // Both folders exist from here on, and the one in the user's data wins over the one beside the
    // program.
    dir.write("local/Durmel/complements/b/addon.json", "{}");
    EXPECT_EQ(e.complements_root(), dir.path() / "local" / "Durmel" / "complements");
    // With the local folder unknown the roaming one is consulted. It has no complements yet, so
    // the choice falls back to the program's folder until the next write creates them.
    fake.folders.local.reset();
    fake.folders.roaming = dir.path() / "roaming";
    EXPECT_EQ(e.complements_root(), dir.path() / "app" / "complements");
    dir.write("roaming/Durmel/complements/c/addon.json", "{}");
    EXPECT_EQ(e.complements_root(), dir.path() / "roaming" / "Durmel" / "complements");
    // An override that is not a folder disables add-ons altogether.
    fake.environment.vars.emplace_back("CORVANE_ADDONS_DIR", (dir.path() / "nowhere").string());
    EXPECT_EQ(e.complements_root(), std::nullopt);
    // The roaming folder still exists and would win by the normal order, so this result can only
    // come from the override.
    fake.environment.vars.back().second = (dir.path() / "app" / "complements").string();
    EXPECT_EQ(e.complements_root(), dir.path() / "app" / "complements");
}

TEST(KnownEditions, TableRows) {
    // Pins the first and last rows, so that an entry put before or after them by mistake shows up.
    EXPECT_EQ(KNOWN_EDITIONS.front().id, "corvane");
    EXPECT_EQ(KNOWN_EDITIONS.back().accent_color_hex, "#7C1F2E");
    for (const auto& e : KNOWN_EDITIONS) {
        // Seven characters are "#" and six digits; the next check admits upper-case hex only, so
        // "#0f3474" would fail.
        EXPECT_EQ(e.accent_color_hex.size(), 7u) << e.id;
        EXPECT_EQ(e.accent_color_hex.find_first_not_of("#0123456789ABCDEF"), std::string_view::npos) << e.id;
    }
}

}  // namespace
}  // namespace shell::app
