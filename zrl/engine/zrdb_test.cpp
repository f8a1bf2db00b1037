/*
 * Checks the database reader against expected entries and messages, then the rules that turn a
 * database name into a path. Tests of the format pass text straight to parse_database_file; those
 * about folders, links and permissions mostly build real files in a fixture folder that is wiped
 * before and after each test. Sample files under testdata serve the rest. The permission test
 * can't work with root's rights, so as root it starts this program again as another user.
 */
#include "zrl/engine/zrdb.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/temp_folder.h"
#include "zrl/engine/database_path.h"

namespace zrl::engine {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(PROJECT_SOURCE_ROOT) / "zrl/engine/testdata";

// Uses EXPECT because ASSERT can't return from a function with a result. After a failed parse the
// database still comes back, so callers check its size or use at() before they read an entry.
IsotopeDatabase parse_ok(std::string_view text) {
    IsotopeDatabase db;
    auto r = parse_database_file(db, "t.zrdb", text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return db;
}

TEST(Zrdb, ReadsFixtureFile) {
    IsotopeDatabase db;
    ASSERT_TRUE(load_database_path(db, kData / "chromium.zrdb"));
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].name, "SRM 979");
    EXPECT_EQ(db.standards[0].ratio, "53Cr/52Cr");
    EXPECT_EQ(db.standards[0].value, 0.113459);
    EXPECT_EQ(db.standards[0].uncertainty, 0.000004);
    EXPECT_EQ(db.standards[0].source, "Reference material sheet (crdb)");
    ASSERT_EQ(db.fractionations.size(), 1u);
    const auto& f = db.fractionations[0];
    EXPECT_EQ(f.database, "crdb");
    // Written as the same arithmetic the reader does, so that both sides round alike and can be
    // compared exactly.
    EXPECT_EQ(f.alpha, -3.5 / 1000.0 + 1.0);
    EXPECT_EQ(f.reactant, "CrO4-2");
    EXPECT_FALSE(f.product);
    EXPECT_EQ(f.temperature_range, (std::pair{273.15, 298.15}));
    EXPECT_EQ(f.ph_range, (std::pair{5.0, 8.0}));
}

// Also shows that an integer value arrives as the double 1.0 and a missing uncertainty as an empty
// optional.
TEST(Zrdb, FileWithoutHeaderIsUnnamed) {
    auto db = parse_ok("[[standard]]\ncitation = \"c\"\nname = \"n\"\nratio = \"a/b\"\nvalue = 1\n");
    ASSERT_EQ(db.standards.size(), 1u);
    EXPECT_EQ(db.standards[0].source, "c (unnamed)");
    EXPECT_EQ(db.standards[0].value, 1.0);
    EXPECT_FALSE(db.standards[0].uncertainty);
}

// There are two ways to have no usable name: database isn't a table at all, or its name isn't a
// text. Neither is an error.
TEST(Zrdb, NameOfWrongTypeIsUnnamed) {
    auto db =
        parse_ok("database = 3\n[[standard]]\ncitation = \"c\"\nname = \"n\"\nratio = \"a/b\"\nvalue = 1\n");
    EXPECT_EQ(db.standards.at(0).source, "c (unnamed)");
    db = parse_ok(
        "[database]\nname = 7\n[[standard]]\ncitation = \"c\"\nname = \"n\"\nratio = \"a/b\"\nvalue = 1\n");
    EXPECT_EQ(db.standards.at(0).source, "c (unnamed)");
}

struct VersionCase {
    std::string_view version;  // TOML value text
    bool accepted;
};

// The major part is compared as text, so 01.0, 1x.0 and .1, whose major part is empty, are
// refused. The unquoted 2 and true pass because a version that isn't a text is not looked at.
TEST(Zrdb, VersionCheck) {
    const VersionCase cases[] = {
        {"\"1\"", true},    {"\"1.0\"", true}, {"\"1.7.3\"", true}, {"2", true},       {"true", true},
        {"\"2.0\"", false}, {"\"\"", false},   {"\"01.0\"", false}, {"\".1\"", false}, {"\"1x.0\"", false},
    };
    for (const auto& c : cases) {
        IsotopeDatabase db;
        const std::string text = "[database]\nname = \"d\"\nzrdb_version = " + std::string(c.version) + "\n";
        auto r = parse_database_file(db, "v.zrdb", text);
        EXPECT_EQ(r.has_value(), c.accepted) << c.version;
        if (!r) {
            EXPECT_EQ(r.error().code, "ZR105");
            // Strips the quotes of the TOML text. Only refused cases should get here, and all of
            // those are quoted.
            const std::string written = std::string(c.version.substr(1, c.version.size() - 2));
            EXPECT_EQ(r.error().message, "v.zrdb: ZRDB format " + written + ", expected 1.x");
        }
    }
}

// Of the six standards, A and C survive. A stays though its uncertainty is a text, since that
// field is optional; B is lost because its required value is one. None of the four fractionation
// elements has all it needs, and the parse still succeeds.
TEST(Zrdb, InvalidElementsAreSkipped) {
    auto db = parse_ok(R"(
standard = [
  { citation = "ok", name = "A", ratio = "x/y", value = 1.5, uncertainty = "big" },
  { name = "no citation", ratio = "x/y", value = 1.0 },
  { citation = "c", name = "B", ratio = "x/y", value = "1.0" },
  { citation = "c", name = 3, ratio = "x/y", value = 1.0 },
  5,
  { citation = "last", name = "C", ratio = "x/y", value = 2, uncertainty = 1 },
]
fractionation = [
  { citation = "no factor", ratio = "x/y", process = "p" },
  { citation = "no ratio", process = "p", alpha = 1.0 },
  { citation = "process not text", ratio = "x/y", process = 1, alpha = 1.0 },
  "text",
]
)");
    ASSERT_EQ(db.standards.size(), 2u);
    EXPECT_EQ(db.standards[0].name, "A");
    EXPECT_FALSE(db.standards[0].uncertainty);
    EXPECT_EQ(db.standards[1].name, "C");
    EXPECT_EQ(db.standards[1].uncertainty, 1.0);
    EXPECT_TRUE(db.fractionations.empty());
}

TEST(Zrdb, ArraysOfWrongTypeGiveNoEntries) {
    auto db = parse_ok("standard = 1\nfractionation = \"x\"\n");
    EXPECT_TRUE(db.empty());
}

struct FactorCase {
    std::string_view keys;
    double alpha;
};

// alpha wins even when written after epsilon, and a factor key of the wrong type gives way to the
// next: alpha = "x" with epsilon = -1.5 gives 0.9985.
TEST(Zrdb, FactorKeys) {
    const FactorCase cases[] = {
        {"alpha = 0.998", 0.998},
        {"alpha = 1", 1.0},
        {"alpha = \"x\"\nepsilon = -1.5", -1.5 / 1000.0 + 1.0},
        {"epsilon = 2\nalpha = 1.5", 1.5},
        {"ln1000alpha = 0", 1.0},
        {"ln1000alpha = -2.5", std::exp(-2.5 / 1000.0)},
        {"epsilon = true\nln1000alpha = 3", std::exp(3.0 / 1000.0)},
    };
    for (const auto& c : cases) {
        auto db = parse_ok("[[fractionation]]\ncitation = \"c\"\nratio = \"x/y\"\nprocess = \"p\"\n" +
                           std::string(c.keys) + "\n");
        ASSERT_EQ(db.fractionations.size(), 1u) << c.keys;
        EXPECT_EQ(db.fractionations[0].alpha, c.alpha) << c.keys;
        EXPECT_EQ(db.fractionations[0].database, "unnamed");
    }
    // The cases repeat the reader's own formula, so this ties it to a plain number.
    EXPECT_NEAR(-1.5 / 1000.0 + 1.0, 0.9985, 1e-15);
}

struct RangeCase {
    std::string_view value;
    std::optional<std::pair<double, double>> range;
};

// Each text is used for both range keys, which must follow the same rule. A text among the first
// two elements, or fewer than two elements, gives no range, but the fractionation entry stays in
// every case.
TEST(Zrdb, Ranges) {
    const RangeCase cases[] = {
        {"[300]", std::nullopt},
        {"[\"a\", \"b\"]", std::nullopt},
        {"[280, 300, 320]", std::pair{280.0, 300.0}},
        {"[280.5, \"x\"]", std::nullopt},
        {"[1, 2.5]", std::pair{1.0, 2.5}},
        {"300", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        auto db = parse_ok(
            "[[fractionation]]\ncitation = \"c\"\nratio = \"x/y\"\nprocess = \"p\"\nalpha = 1\n"
            "temperature_range = " +
            std::string(c.value) + "\nph_range = " + std::string(c.value) + "\n");
        ASSERT_EQ(db.fractionations.size(), 1u) << c.value;
        EXPECT_EQ(db.fractionations[0].temperature_range, c.range) << c.value;
        EXPECT_EQ(db.fractionations[0].ph_range, c.range) << c.value;
    }
}

// A wrong type empties only its own field: product and context come through beside the unusable
// reactant and regime.
TEST(Zrdb, OptionalTextsOfWrongTypeAreAbsent) {
    auto db = parse_ok(
        "[[fractionation]]\ncitation = \"c\"\nratio = \"x/y\"\nprocess = \"p\"\nalpha = 1\n"
        "reactant = 1\nproduct = \"P\"\nregime = false\ncontext = \"natural\"\n");
    ASSERT_EQ(db.fractionations.size(), 1u);
    EXPECT_FALSE(db.fractionations[0].reactant);
    EXPECT_EQ(db.fractionations[0].product, "P");
    EXPECT_FALSE(db.fractionations[0].regime);
    EXPECT_EQ(db.fractionations[0].context, "natural");
}

// The header lacks its closing bracket. The wording after the label comes from the TOML library,
// so the test only asks that there is some.
TEST(Zrdb, InvalidTomlFailsWithLabel) {
    IsotopeDatabase db;
    auto r = parse_database_file(db, "bad.zrdb", "[database\nname = 1\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "ZR105");
    EXPECT_TRUE(r.error().message.starts_with("bad.zrdb: ")) << r.error().message;
    EXPECT_GT(r.error().message.size(), std::string_view("bad.zrdb: ").size());
}

// Entries are appended file by file, so their order in standards shows the order in which the
// files were loaded.
TEST(Zrdb, FolderLoadsZrdbFilesInByteOrder) {
    IsotopeDatabase db;
    ASSERT_TRUE(load_database_path(db, kData / "folder"));
    ASSERT_EQ(db.standards.size(), 2u);
    EXPECT_EQ(db.standards[0].source, "a (A)");
    EXPECT_EQ(db.standards[1].source, "b (b)");
}

// Gives each test an empty folder of its own. The process id and test name in the path keep test
// programs that run side by side apart, and SetUp clears anything already at that path.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zrl-engine-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Creates missing parent folders and writes the bytes unchanged, so a test can put down
    // invalid UTF-8. A failed ASSERT leaves only this function, and the calling test goes on.
    void write(const fs::path& rel, std::string_view text) {
        fs::create_directories((dir_ / rel).parent_path());
        std::FILE* f = std::fopen((dir_ / rel).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    fs::path dir_;
};

using ZrdbFiles = TempFolder;

TEST_F(ZrdbFiles, MissingFileFails) {
    IsotopeDatabase db;
    const fs::path missing = dir_ / "missing.zrdb";
    auto r = load_database_path(db, missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "ZR105");
    // Error 2 is ENOENT. A missing path isn't a folder, so the message comes from the file read.
    EXPECT_EQ(r.error().message, missing.string() + ": No such file or directory (os error 2)");
}

TEST_F(ZrdbFiles, NonUtf8FileFails) {
    // The byte FF occurs nowhere in valid UTF-8, so the file is refused before any TOML is parsed.
    write("bin.zrdb", "name = \"\xff\"\n");
    IsotopeDatabase db;
    auto r = load_database_path(db, dir_ / "bin.zrdb");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "ZR105");
    EXPECT_TRUE(r.error().message.starts_with((dir_ / "bin.zrdb").string() + ": "));
}

// Files load in name order: a is in the database, b stops the load and c is not reached, hence the
// count of 1.
TEST_F(ZrdbFiles, FailureInFolderKeepsEarlierEntries) {
    write("a.zrdb", "[[standard]]\ncitation = \"c\"\nname = \"n\"\nratio = \"a/b\"\nvalue = 1\n");
    write("b.zrdb", "[database]\nzrdb_version = \"2.0\"\n");
    write("c.zrdb", "[[standard]]\ncitation = \"c\"\nname = \"n\"\nratio = \"a/b\"\nvalue = 1\n");
    IsotopeDatabase db;
    auto r = load_database_path(db, dir_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, (dir_ / "b.zrdb").string() + ": ZRDB format 2.0, expected 1.x");
    EXPECT_EQ(db.standards.size(), 1u);
}

TEST_F(ZrdbFiles, ExtensionRules) {
    const std::string entry = "[[standard]]\ncitation = \"c\"\nname = \"n\"\nratio = \"a/b\"\nvalue = 1\n";
    write(".zrdb", entry);  // only dot is the first: no extension
    write("x.zrdb.txt", entry);
    write("y.Zrdb", entry);
    write("sub.zrdb/inner.zrdb", entry);  // a folder taken by its name is read as a folder
    write("plain/inner.zrdb", entry);     // a folder without the extension is not
    IsotopeDatabase db;
    ASSERT_TRUE(load_database_path(db, dir_));
    // One comes from y.Zrdb, as the extension ignores case, and one from sub.zrdb/inner.zrdb.
    EXPECT_EQ(db.standards.size(), 2u);
}

TEST_F(ZrdbFiles, FolderLinkedIntoItselfEnds) {
    // The link needs the zrdb extension or it would not be followed. Each pass through it is one
    // level deeper, until the reader's limit of 16 is exceeded.
    fs::create_directory_symlink(dir_, dir_ / "loop.zrdb");
    IsotopeDatabase db;
    auto r = load_database_path(db, dir_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "ZR105");
    EXPECT_TRUE(r.error().message.ends_with(" cannot be read"));
}

// Runs the current test alone in this test program as the user "nobody", through setpriv, and
// fails when it fails there. Skips when that user, setpriv or a folder it may write cannot be
// had, or when the program cannot be run by it.
void rerun_current_test_as_nobody() {
    const ::passwd* nobody = ::getpwnam("nobody");
    // A nobody with user id 0 would still have root's rights. The skip returns from this function
    // only, which is enough because the caller returns right after it.
    if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "running as root and no user nobody";
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) GTEST_SKIP() << "running as root and the test program cannot be found: " << ec.message();
    // This is the helper from base, not the fixture of the same name. Its folder is handed to the
    // other user so that the rerun can create files there.
    auto folder = base::TempFolder::create("zrdb-nobody-");
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_EQ(::chown(folder->path().c_str(), nobody->pw_uid, nobody->pw_gid), 0)
        << base::os_error_text(errno);

    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                                "--regid=" + std::to_string(nobody->pw_gid),
                                                "--clear-groups"};
    // Runs a command behind the setpriv prefix and waits at most 120 seconds. TMPDIR moves the
    // rerun's temporary folder into the one that user owns.
    auto run = [&](const std::vector<std::string>& command) -> std::expected<base::WaitResult, std::string> {
        base::SpawnOptions o;
        o.argv = as_nobody;
        o.argv.insert(o.argv.end(), command.begin(), command.end());
        o.search_path = true;
        o.working_folder = folder->path();
        o.set_environment = {{"TMPDIR", folder->path()}};
        // An inherited shard setting could leave the single test out of the rerun, and an
        // inherited output setting could overwrite the outer run's report.
        o.unset_environment = {"GTEST_OUTPUT", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX",
                               "GTEST_SHARD_STATUS_FILE"};
        o.stdout_mode = base::Stdio::pipe;
        o.stderr_mode = base::Stdio::pipe;
        auto child = base::spawn(o);
        if (!child) return std::unexpected(child.error());
        return base::wait_with_deadline(*child, {.deadline = std::chrono::seconds(120)});
    };

    // Asks first, as that user, whether the folder is writable and the program executable, so that
    // a limit of the machine becomes a skip and not a failure.
    auto probe = run({"test", "-w", folder->path(), "-a", "-x", self.string()});
    if (!probe || !probe->status.success()) {
        GTEST_SKIP() << "running as root and cannot run this program as nobody: "
                     << (probe ? probe->status.describe() + " " + probe->err.tail : probe.error());
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // The filter names just this test. The rerun isn't root, so it runs the real case and doesn't
    // start a further one.
    auto r = run({self.string(), "--gtest_filter=" + name});
    ASSERT_TRUE(r) << r.error();
    // A skip there would pass without having run the case.
    const bool passed = r->status.success() && r->out.tail.find("[       OK ] " + name) != std::string::npos;
    EXPECT_TRUE(passed) << "as nobody, " << r->status.describe() << ":\n" << r->out.tail << r->err.tail;
}

TEST_F(ZrdbFiles, UnlistableFolderFails) {
    // Root can list a folder whatever its mode, so the failure can't be provoked with root's
    // rights.
    if (::geteuid() == 0) return rerun_current_test_as_nobody();
    fs::create_directory(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::none);
    IsotopeDatabase db;
    auto r = load_database_path(db, dir_ / "locked");
    // Restored before the ASSERT, which may leave the test early, so that TearDown can open and
    // remove the folder.
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, (dir_ / "locked").string() + " cannot be read");
}

// resolve_database_path

TEST(DatabasePath, AbsoluteNameIsUnchanged) {
    EXPECT_EQ(resolve_database_path(fs::path("/base"), "/abs/x.zrdb", {}), fs::path("/abs/x.zrdb"));
}

// The env folder holds a shared.zrdb that a bare name would find, yet a name with a separator
// stays relative to the base. A backslash counts as a separator too and is kept as it stands.
TEST(DatabasePath, RelativePathWithSeparatorIsNeverSearched) {
    const DatabaseSearch search{kData / "env", kData / "near/bin"};
    EXPECT_EQ(resolve_database_path(kData, "sub/shared.zrdb", search), kData / "sub/shared.zrdb");
    EXPECT_EQ(resolve_database_path(kData, "sub\\shared.zrdb", search), kData / "sub\\shared.zrdb");
    EXPECT_EQ(resolve_database_path(std::nullopt, "x/y.zrdb", search), fs::path("x/y.zrdb"));
}

// The second case is a folder: it is found beside the model just as a file is.
TEST(DatabasePath, BareNameBesideModelWins) {
    const DatabaseSearch search{kData / "env", kData / "near/bin"};
    EXPECT_EQ(resolve_database_path(kData, "chromium.zrdb", search), kData / "chromium.zrdb");
    EXPECT_EQ(resolve_database_path(kData, "folder", search), kData / "folder");
}

// Covers the env folder, then a databases folder in the second path or above it, and with no hit
// the base joined with the name. near/bin leads to near/databases through its parent, near leads
// to it directly.
TEST(DatabasePath, FallbackOrder) {
    struct Case {
        const char* name;
        DatabaseSearch search;
        fs::path expected;
    };
    const Case cases[] = {
        {"shared.zrdb", {kData / "env", kData / "near/bin"}, kData / "env/shared.zrdb"},
        {"near.zrdb", {kData / "env", kData / "near/bin"}, kData / "near/databases/near.zrdb"},
        {"near.zrdb", {std::nullopt, kData / "near"}, kData / "near/databases/near.zrdb"},
        {"missing.zrdb", {kData / "env", kData / "near/bin"}, kData / "missing.zrdb"},
        // Only the first databases folder found is searched.
        {"far.zrdb", {std::nullopt, kData / "far/x/y"}, kData / "far.zrdb"},
        {"far.zrdb", {std::nullopt, kData / "far"}, kData / "far/databases/far.zrdb"},
        {"shared.zrdb", {std::nullopt, std::nullopt}, kData / "shared.zrdb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_database_path(kData, c.name, c.search), c.expected) << c.name;
    }
}

TEST(DatabasePath, NoBaseFolderUsesNameAlone) {
    EXPECT_EQ(resolve_database_path(std::nullopt, "zz-not-here.zrdb", DatabaseSearch{}),
              fs::path("zz-not-here.zrdb"));
}

TEST(DatabasePath, ReadsZrlDatabasesFromEnvironment) {
    const char* old = std::getenv("ZRL_DATABASES");
    // Copied because setenv may invalidate the pointer that getenv gave.
    const std::string saved = old ? old : "";
    ::setenv("ZRL_DATABASES", (kData / "env").c_str(), 1);
    // Without a search argument the folders come from the process, so the variable set above is
    // used. EXPECT lets the test go on to restore the variable even if a check fails.
    EXPECT_EQ(resolve_database_path(kData / "folder", "shared.zrdb"), kData / "env/shared.zrdb");
    EXPECT_EQ(process_database_search().env_folder, kData / "env");
    // A variable that was not set before is removed again, not left as an empty text.
    if (old)
        ::setenv("ZRL_DATABASES", saved.c_str(), 1);
    else
        ::unsetenv("ZRL_DATABASES");
}

}  // namespace
}  // namespace zrl::engine

#include <sys/stat.h>
#include <unistd.h>

namespace zrl::engine {
namespace {

// A database must be a regular file: a FIFO would block the run and a device never ends.
TEST(Zrdb, OnlyRegularFilesAreDatabases) {
    const fs::path dir = fs::temp_directory_path() / ("zrdb-kinds-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    // Nothing writes to these pipes, so a reader that opened one and waited for data would hang
    // the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.zrdb").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "folder/in.zrdb").c_str(), 0600), 0);
    // A path named directly needs no zrdb extension, hence /dev/zero. For the folder the message
    // names the pipe inside it, because listing the folder works and the failure comes from
    // loading its entry.
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {dir / "pipe.zrdb", (dir / "pipe.zrdb").string() + ": not a regular file"},
        {dir / "folder", (dir / "folder/in.zrdb").string() + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
    };
    for (const auto& c : cases) {
        IsotopeDatabase db;
        auto r = load_database_path(db, c.path);
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_EQ(r.error().code, "ZR105");
        EXPECT_EQ(r.error().message, c.message);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zrl::engine
