/*
 * Checks the search for zrl with a table of cases, each laid out as files in its own temporary
 * tree, then the pin command, the child environment and the choice of the path to start. A case
 * fills the fake environment, registry store and pins, runs locate_zrl once, and compares the path
 * and the origin text. Every place the search looks at is directed into the tree, so that an
 * installation on the test machine has no influence.
 */
#include "shell/commands/zrl_locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/app/test_support.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::commands {
namespace {

namespace fs = std::filesystem;
using platform::fake::FakeEnvironment;
using platform::fake::FakeKeyValueStore;
using platform::fake::FakeKnownFolders;

// "{T}" in a text stands for the temporary tree.
std::string expand(std::string text, const fs::path& tree) {
    // The search restarts from the front after each replacement, so it ends only because the
    // tree's path does not contain the marker itself.
    for (std::size_t p; (p = text.find("{T}")) != std::string::npos;) text.replace(p, 3, tree.string());
    return text;
}

// Texts that are paths may hold the "{T}" marker, which is expanded when the case runs, since the
// tree does not exist when the table is built.
struct LocateCase {
    const char* name;
    std::vector<const char*> files;  // created under the tree; "x/" makes a folder
    std::vector<std::pair<const char*, const char*>> env;
    std::optional<const char*> pinned_exe;
    std::optional<const char*> pinned_root;
    std::optional<const char*> registry_path;
    std::optional<const char*> expected;  // none: nothing found
    // Not looked at when nothing is expected to be found.
    const char* origin;
};

// GoogleTest finds this by its name and argument type and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << c.name;
}

class LocateZrl : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateZrl, FindsTheFirstCandidateInOrder) {
    const LocateCase& c = GetParam();
    app::testing::TempDir tree;
    for (const char* f : c.files) {
        std::string rel = f;
        if (rel.ends_with("/"))
            fs::create_directories(tree.path() / rel);
        else if (rel.ends_with(".sh"))
            ::chmod(tree.write(rel.substr(0, rel.size() - 3), "#!/bin/sh\nexit 2\n").c_str(), 0755);
        else
            tree.write(rel, "");
    }
    FakeEnvironment env;
    // These defaults point at folders inside the tree that exist only if the case creates them.
    // They are set before the case's own variables, so that a case can replace PATH.
    env.vars = {{"PATH", (tree.path() / "empty-path").string()}, {"HOME", (tree.path() / "home").string()}};
    for (const auto& [k, v] : c.env) (void)env.set(k, expand(v, tree.path()));
    FakeKnownFolders folders;
    folders.local = tree.path() / "local";
    folders.program = tree.path() / "app" / "corvane";
    FakeKeyValueStore store;
    // A case without a registry text leaves the store without the key, which the search must take
    // as no candidate. The key and value names are spelled out here, so a change of them in the
    // search shows as a failure.
    if (c.registry_path) {
        ASSERT_TRUE(store.create_key(platform::Hive::local_machine, "SOFTWARE\\Corvane\\ZRL\\Cli"));
        ASSERT_TRUE(store.write_string(platform::Hive::local_machine, "SOFTWARE\\Corvane\\ZRL\\Cli", "Path",
                                       expand(*c.registry_path, tree.path())));
    }
    PinnedPaths pinned;
    // Goes through pin_path rather than the slot's own setter, because the blank pin case relies
    // on blank text emptying the slot.
    if (c.pinned_exe) pin_path(pinned.executable, expand(*c.pinned_exe, tree.path()));
    if (c.pinned_root) pin_path(pinned.root, expand(*c.pinned_root, tree.path()));
    // The last member replaces the default system folders with two in the tree; their order is the
    // order of the search.
    ZrlSearch search{env, folders, store, pinned, {tree.path() / "usr-local-bin", tree.path() / "usr-bin"}};

    auto found = locate_zrl(search);
    if (!c.expected) {
        EXPECT_FALSE(found) << found->chemin;
        // Leaves before the checks below, which dereference the result.
        return;
    }
    ASSERT_TRUE(found);
    // A tool found through PATH comes back as the bare name "zrl", which holds no marker and
    // passes through unchanged.
    EXPECT_EQ(found->chemin.string(), expand(*c.expected, tree.path()));
    EXPECT_EQ(found->origine, c.origin);
}

// After the files and variables, the columns are pinned program, pinned root, registry text,
// expected path and origin. In PinnedFolderHidesEnvironment the pin fills the first place, so
// CORVANE_ZRL_PATH is not read although its file exists; the pin names a folder, so the search
// moves on to ZRL_HOME and finds the program in its bin. Pins and variables keep their spaces, as
// "{T}/tools/zrl " shows, while the registry text is trimmed. The function at the end supplies the
// test names, which GoogleTest needs to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Locations, LocateZrl,
    ::testing::Values(
        LocateCase{"EnvironmentPath",
                   {"tools/zrl"},
                   {{"CORVANE_ZRL_PATH", "{T}/tools/zrl"}},
                   {},
                   {},
                   {},
                   "{T}/tools/zrl",
                   "chemin épinglé"},
        LocateCase{"PinnedFolderHidesEnvironment",
                   {"tools/zrl", "pinned/", "home-root/bin/zrl"},
                   {{"CORVANE_ZRL_PATH", "{T}/tools/zrl"}, {"ZRL_HOME", "{T}/home-root"}},
                   "{T}/pinned",
                   {},
                   {},
                   "{T}/home-root/bin/zrl",
                   "ZRL_HOME"},
        LocateCase{"BlankPinIsEmptySlot",
                   {"tools/zrl"},
                   {{"CORVANE_ZRL_PATH", "{T}/tools/zrl"}},
                   "  \t ",
                   {},
                   {},
                   "{T}/tools/zrl",
                   "chemin épinglé"},
        LocateCase{"PinnedTextKeepsItsSpaces",
                   {"tools/zrl "},
                   {},
                   "{T}/tools/zrl ",
                   {},
                   {},
                   "{T}/tools/zrl ",
                   "chemin épinglé"},
        LocateCase{"BlankEnvironmentIsUnset",
                   {"home-root/zrl"},
                   {{"CORVANE_ZRL_PATH", " "}, {"ZRL_HOME", "{T}/home-root"}},
                   {},
                   {},
                   {},
                   "{T}/home-root/zrl",
                   "ZRL_HOME"},
        LocateCase{"EnvironmentNotUtf8IsUnset",
                   {"home-root/zrl"},
                   {{"CORVANE_ZRL_PATH", "{T}/\xff"}, {"ZRL_HOME", "{T}/home-root"}},
                   {},
                   {},
                   {},
                   "{T}/home-root/zrl",
                   "ZRL_HOME"},
        LocateCase{"HomeRootBeforeItsBin",
                   {"home-root/zrl", "home-root/bin/zrl"},
                   {{"ZRL_HOME", "{T}/home-root"}},
                   {},
                   {},
                   {},
                   "{T}/home-root/zrl",
                   "ZRL_HOME"},
        LocateCase{"PinnedRootHidesZrlHome",
                   {"home-root/zrl", "other/bin/zrl"},
                   {{"ZRL_HOME", "{T}/home-root"}},
                   {},
                   "{T}/other",
                   {},
                   "{T}/other/bin/zrl",
                   "ZRL_HOME"},
        LocateCase{"UserInstallBeforeRegistry",
                   {"local/Corvane/tools/zrl/zrl", "reg/zrl"},
                   {},
                   {},
                   {},
                   "{T}/reg/zrl",
                   "{T}/local/Corvane/tools/zrl/zrl",
                   "installation utilisateur"},
        LocateCase{"RegistryNamesTheFile",
                   {"reg/zrl"},
                   {},
                   {},
                   {},
                   "{T}/reg/zrl",
                   "{T}/reg/zrl",
                   "registre (ZRL\\Cli)"},
        LocateCase{"RegistryNamesTheFolder",
                   {"reg/zrl"},
                   {},
                   {},
                   {},
                   "  {T}/reg \n",
                   "{T}/reg/zrl",
                   "registre (ZRL\\Cli)"},
        LocateCase{"SecondSystemFolder", {"usr-bin/zrl"}, {}, {}, {}, {}, "{T}/usr-bin/zrl", "Program Files"},
        LocateCase{"UserLocalBin",
                   {"home/.local/bin/zrl"},
                   {},
                   {},
                   {},
                   {},
                   "{T}/home/.local/bin/zrl",
                   "Program Files"},
        LocateCase{"BundledResources",
                   {"app/resources/binaries/zrl/zrl", "app/zrl"},
                   {},
                   {},
                   {},
                   {},
                   "{T}/app/resources/binaries/zrl/zrl",
                   "livré avec Corvane"},
        LocateCase{"BundledBeside", {"app/zrl"}, {}, {}, {}, {}, "{T}/app/zrl", "livré avec Corvane"},
        LocateCase{"FolderNamedZrlIsNoFile", {"usr-bin/zrl/"}, {}, {}, {}, {}, {}, ""},
        LocateCase{"SearchPathWhateverTheExitCode",
                   {"on-path/zrl.sh"},
                   {{"PATH", "{T}/empty:{T}/on-path"}},
                   {},
                   {},
                   {},
                   "zrl",
                   "PATH"},
        LocateCase{"Nowhere", {}, {}, {}, {}, {}, {}, ""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(PinnedPaths, EpinglerWritesBothSlotsAndAnswersNull) {
    PinnedPaths pinned;
    // Both slots start filled, so the test can tell a slot that was emptied from one that was left
    // alone.
    pinned.executable.set("/a");
    pinned.root.set("/b");
    auto answer = zrl_epingler(pinned, "/x/zrl", std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(pinned.executable.get(), "/x/zrl");
    // The missing root empties its slot: each call states both pins afresh instead of updating the
    // one that is given.
    EXPECT_EQ(pinned.root.get(), std::nullopt);
    (void)zrl_epingler(pinned, std::nullopt, std::nullopt);
    EXPECT_EQ(pinned.executable.get(), std::nullopt);
}

// ZRL_HOME shares the prefix and must stay, so the name is matched whole. Comparing vectors also
// requires the remaining variables to keep their order.
TEST(ZrlChildEnvironment, DropsZrlEngineOnly) {
    FakeEnvironment env;
    env.vars = {{"A", "1"}, {"ZRL_ENGINE", "x"}, {"ZRL_HOME", "/h"}};
    EXPECT_EQ(zrl_child_environment(env),
              (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"ZRL_HOME", "/h"}}));
}

}  // namespace
}  // namespace shell::commands

namespace shell::commands {
namespace {

// Three locations, three outcomes: the name found through PATH stays bare for a later lookup, the
// same name found as a file becomes "./zrl", and a path that already holds a slash is left as it
// is.
TEST(RunnableProgram, ABareNameFoundOnDiskIsNotLookedUpOnThePath) {
    EXPECT_EQ(runnable_program({"zrl", "PATH", true}), "zrl");
    EXPECT_EQ(runnable_program({"zrl", "chemin épinglé", false}), "./zrl");
    EXPECT_EQ(runnable_program({"tools/zrl", "chemin épinglé", false}), "tools/zrl");
}

}  // namespace
}  // namespace shell::commands
