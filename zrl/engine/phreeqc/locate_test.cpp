/*
 * Checks the search orders of the locator against a temporary folder tree and a controlled
 * environment. The fixture supplies an executable, a database folder beside it and a model folder,
 * and each test adds or removes files to make one place win over another. Most expectations
 * compare paths, because the same file name can exist in several places. Tests may change PATH and
 * the other two variables freely, since the fixture puts them back.
 */
#include "zrl/engine/phreeqc/locate.h"

#include <unistd.h>

#include "zrl/engine/phreeqc/phreeqc_test_support.h"

namespace zrl::engine {
namespace {

namespace fs = std::filesystem;
using Locate = testing::PhreeqcTree;

TEST_F(Locate, ExecutableFromTheEnvironment) {
    EXPECT_EQ(find_phreeqc_executable(), exe);
    auto found = locate_phreeqc_executable();
    ASSERT_TRUE(found.has_value());
    // A path from the environment is used directly, so no search of PATH is asked for later.
    EXPECT_FALSE(found->searched);
}

TEST_F(Locate, ProbeRunsWhenTheEnvironmentNamesNothingUsable) {
    // A folder on PATH holding "phreeqc.exe" only: the second probe finds it.
    fs::create_directories(root + "/path");
    // Only the second name exists at first, so finding it shows that a failed first probe does not
    // end the search.
    fs::create_symlink(testing::standin_path(), root + "/path/phreeqc.exe");
    ::setenv("PATH", (root + "/path").c_str(), 1);
    // The three values are a file that does not exist, a folder, and bytes that are not valid
    // UTF-8. Each must be passed over in favour of the probe.
    for (std::string value : {root + "/missing", root + "/bin", std::string("\xFF\xFE")}) {
        ::setenv("ZRL_PHREEQC", value.c_str(), 1);
        auto found = locate_phreeqc_executable();
        ASSERT_TRUE(found.has_value()) << value;
        EXPECT_EQ(found->path, "phreeqc.exe");
        EXPECT_TRUE(found->searched);
    }
    // With both names on PATH the one without the suffix wins, as it is tried first. ZRL_PHREEQC
    // still holds the last unusable value here.
    fs::create_symlink(testing::standin_path(), root + "/path/phreeqc");
    EXPECT_EQ(find_phreeqc_executable(), "phreeqc");
    ::setenv("PATH", (root + "/model").c_str(), 1);
    // PATH now names a folder with neither program, so both probes fail.
    EXPECT_EQ(find_phreeqc_executable(), std::nullopt);
}

TEST_F(Locate, DatabaseFolderPlaces) {
    fs::create_directories(root + "/a/b/c/d/e/f");
    // Nothing named "database" exists yet in e, d, c or b.
    EXPECT_EQ(find_phreeqc_database_folder(root + "/a/b/c/d/e/phreeqc"), std::nullopt);
    fs::create_directories(root + "/a/b/database");
    // Parent e, then d, c and b: b is the fourth and last place.
    EXPECT_EQ(find_phreeqc_database_folder(root + "/a/b/c/d/e/phreeqc"), fs::path(root + "/a/b/database"));
    // One level deeper the places are f, e, d and c, which leaves b out of reach.
    EXPECT_EQ(find_phreeqc_database_folder(root + "/a/b/c/d/e/f/phreeqc"), std::nullopt);
    EXPECT_EQ(find_phreeqc_database_folder(exe), fs::path(root + "/bin/database"));
    // A file named database does not count; the nearest folder does.
    write(root + "/a/b/c/database", "x");
    // The search passes d, where there is nothing, and c, where the name belongs to a file, and
    // stops at b.
    EXPECT_EQ(find_phreeqc_database_folder(root + "/a/b/c/d/phreeqc"), fs::path(root + "/a/b/database"));
    fs::create_directories(root + "/a/b/c/d/database");
    EXPECT_EQ(find_phreeqc_database_folder(root + "/a/b/c/d/phreeqc"), fs::path(root + "/a/b/c/d/database"));
}

TEST_F(Locate, BareNameLooksInTheCurrentFolder) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The current folder belongs to the whole process, so it is put back before the results are
    // compared.
    ASSERT_EQ(::chdir(root.c_str()), 0);
    auto without = find_phreeqc_database_folder("phreeqc");
    fs::create_directory(root + "/database");
    auto with = find_phreeqc_database_folder("phreeqc");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(without, std::nullopt);
    // The answer stays relative to the folder that was current during the call.
    EXPECT_EQ(with, fs::path("database"));
}

TEST_F(Locate, ResolvingAgainstTheModelFolder) {
    EXPECT_EQ(resolve_against_model_dir(fs::path(model), "/abs/in.pqi"), fs::path("/abs/in.pqi"));
    EXPECT_EQ(resolve_against_model_dir(fs::path(model), "sub/in.pqi"), fs::path(model + "/sub/in.pqi"));
    // A relative model folder is joined first, and the result is then completed from the current
    // folder.
    EXPECT_EQ(resolve_against_model_dir(fs::path("rel"), "in.pqi"), fs::current_path() / "rel/in.pqi");
    EXPECT_EQ(resolve_against_model_dir(std::nullopt, "in.pqi"), fs::current_path() / "in.pqi");
}

TEST_F(Locate, DatabaseChoice) {
    // The same name in both folders shows which is preferred: the database folder wins, and the
    // model folder is used once that copy is removed. "./llnl.dat" contains a slash, so it is not
    // bare and goes straight to the model folder.
    write(root + "/bin/database/llnl.dat", "beside the executable");
    write(model + "/llnl.dat", "beside the model");
    write(model + "/own.dat", "own");
    write(model + "/env.dat", "env");
    const std::optional<fs::path> dir = fs::path(model);
    struct Case {
        std::optional<std::string> named;
        std::optional<std::string> env;
        // Paths below the root that are deleted just before the call.
        std::vector<std::string> remove;
        std::string expected;  // a path, or the failure "code: message"
    } cases[] = {
        {"llnl.dat", std::nullopt, {}, root + "/bin/database/llnl.dat"},
        {"llnl.dat", std::nullopt, {"/bin/database/llnl.dat"}, model + "/llnl.dat"},
        {"own.dat", std::nullopt, {}, model + "/own.dat"},
        {"./llnl.dat", std::nullopt, {}, model + "/./llnl.dat"},
        {"missing.dat", std::nullopt, {}, "ZR402: " + model + "/missing.dat does not exist"},
        {"sub\\x.dat", std::nullopt, {}, "ZR402: " + model + "/sub\\x.dat does not exist"},
        {std::nullopt, std::nullopt, {}, root + "/bin/database/phreeqc.dat"},
        {std::nullopt, model + "/env.dat", {}, model + "/env.dat"},
        {std::nullopt, model + "/gone.dat", {}, root + "/bin/database/phreeqc.dat"},
        {std::nullopt,
         model + "/gone.dat",
         {"/bin/database/phreeqc.dat"},
         "ZR401: no PHREEQC database found near " + exe +
             "; name one in the model or set ZRL_PHREEQC_DATABASE"},
    };
    for (const auto& c : cases) {
        // Both files are written again for each case, because an earlier case may have removed
        // one.
        write(root + "/bin/database/llnl.dat", "beside the executable");
        write(root + "/bin/database/phreeqc.dat", "default");
        for (const auto& r : c.remove) fs::remove(root + r);
        if (c.env) {
            ::setenv("ZRL_PHREEQC_DATABASE", c.env->c_str(), 1);
        } else {
            ::unsetenv("ZRL_PHREEQC_DATABASE");
        }
        auto chosen = choose_phreeqc_database(c.named, exe, dir);
        // Success and failure become one string, so a single comparison covers both outcomes.
        std::string got = chosen ? chosen->string() : chosen.error().code + ": " + chosen.error().message;
        EXPECT_EQ(got, c.expected) << c.named.value_or("(none)") << " / " << c.env.value_or("(none)");
    }
}

}  // namespace
}  // namespace zrl::engine
