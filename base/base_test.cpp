/*
 * Checks the text, digest, decimal and file helpers of `base` against tables of literal inputs and
 * against real files, links, FIFOs, sockets and devices. Most file tests share a fixture whose
 * folder is named after the process id; its `SetUp` empties that folder, so a test that loops over
 * cases can call it again for a fresh start. Where a FIFO is really read or written, a thread
 * holds the other end, since opening one end waits for the other. Tests that kill a writer or give
 * up the superuser's rights do so in a forked child, which must leave through `_exit` so that it
 * never runs the fixture's clean-up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "base/atomic_file.h"
#include "base/sha256.h"
#include "base/utf8.h"

namespace base {
namespace {

// The rejected rows each break a rule on their own. C0 AF and E0 80 AF both spell U+002F, which
// fits in one byte; ED A0 80 decodes to U+D800, the first surrogate; F4 90 80 80 decodes to
// 0x110000, one past the last code point.
TEST(Utf8, Table) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA9", true},           // é
        {"\xE2\x80\xB0", true},       // per-mille sign
        {"\xF0\x9F\x98\x80", true},   // emoji
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

// ASCII runs are skipped many bytes at a time: a fault at any offset, within a chunk, across
// a chunk's edge or in the tail, is still found.
TEST(Utf8, FaultAtEveryOffsetOfAsciiRuns) {
    // 53 is no multiple of 8, 16 or 32, so chunks of such a size leave a tail: 3 * 16 + 5, for
    // example.
    const std::string ascii(53, 'a');
    EXPECT_TRUE(is_valid_utf8(ascii));
    for (std::string_view bad : {"\x80", "\xC3", "\xE2\x80", "\xED\xA0\x80"}) {
        // The bound is inclusive, so the last round appends the fault. There a cut sequence meets
        // the end of the text, while at every other offset it meets an 'a', which is no
        // continuation byte.
        for (size_t at = 0; at <= ascii.size(); ++at) {
            std::string text = ascii;
            text.insert(at, bad);
            EXPECT_FALSE(is_valid_utf8(text)) << at;
            // The control for the same offset: a validator that simply turned down every byte
            // above 0x7F would pass the check above but fail here.
            std::string good = ascii;
            good.insert(at, "\xC3\xA9");
            EXPECT_TRUE(is_valid_utf8(good)) << at;
        }
    }
}

// EF BF BD is U+FFFD in UTF-8. A cut sequence that could still have become valid counts as one
// fault: E2 80 gives one replacement. In ED A0 80 the second byte may not follow ED, so ED stands
// alone and the two stray continuation bytes are replaced one by one, three in all; F4 90 80 80
// gives four in the same way.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    struct Case {
        // A \x escape swallows all the hexadecimal digits after it, so a text with FF followed by
        // the letter b has to be written as two adjoining literals. An x is no such digit and
        // needs no split.
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x80", "\xEF\xBF\xBD"},  // truncated: one replacement
        {"\xE2\x80x", "\xEF\xBF\xBDx"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8_lossy(c.text), c.expected) << c.text;
        // The output has to be valid whatever the input was, including the rows whose input is
        // not.
        EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.text)));
    }
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto missing = sha256_hex_of_file("/nonexistent-folder-xyz/f");
    ASSERT_FALSE(missing.has_value());
    // The whole text is compared, so this pins the form shared with the file functions: the
    // system's description, then the number in brackets. ENOENT is 2.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("atomic-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string target = (dir / "out.txt").string();
    // The first call takes the path for a missing file, the second the one for an existing regular
    // file, so both ways into the rename are covered.
    ASSERT_TRUE(write_file_atomically(target, "first").has_value());
    ASSERT_TRUE(write_file_atomically(target, "second").has_value());
    EXPECT_EQ(read_whole_file(target).value(), "second");
    size_t entries = 0;
    // The iterator leaves out "." and ".." but reports other names that begin with a dot, so a
    // leftover ".out.txt.tmp-" file would raise the count to 2.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u);
    fs::remove_all(dir);
}

TEST(AtomicFile, FailureLeavesNoFile) {
    // The folder itself is missing, so opening a temporary file in it fails with ENOENT. That is
    // not one of the errors that lead to a named temporary file, and it comes straight back to the
    // caller.
    auto r = write_file_atomically("/nonexistent-folder-xyz/out.txt", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos);
    auto rd = read_whole_file("/nonexistent-folder-xyz/out.txt");
    ASSERT_FALSE(rd.has_value());
    EXPECT_EQ(rd.error(), "No such file or directory (os error 2)");
}

// The names that pointed at a replaced file still do, and its mode stays.
TEST(AtomicFile, ReplaceKeepsLinksAndMode) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("replace-test-" + std::to_string(::getpid()));
    // The fixture further down uses the same folder name. That works because both empty the folder
    // before use and tests in one process run one after the other.
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    // ASSERT_TRUE returns from the function it stands in, here the lambda: a failed write is
    // recorded, but the test itself goes on.
    auto write = [](const fs::path& p, const char* text) {
        ASSERT_TRUE(write_file_atomically(p.string(), text));
    };
    write(dir / "sub" / "real.txt", "old");
    ::chmod((dir / "sub" / "real.txt").c_str(), 0640);
    // The link texts are relative and count from the folder of the link, not from the working
    // directory. Replacing link2.txt therefore goes through link.txt to sub/real.txt.
    fs::create_symlink("sub/real.txt", dir / "link.txt");
    fs::create_symlink("link.txt", dir / "link2.txt");
    write(dir / "hard.txt", "old old old");
    fs::create_hard_link(dir / "hard.txt", dir / "hard2.txt");
    fs::create_symlink("absent.txt", dir / "dangling.txt");

    ASSERT_TRUE(replace_file_keeping_links((dir / "link2.txt").string(), "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.txt"));
    EXPECT_EQ(read_whole_file((dir / "sub" / "real.txt").string()).value(), "new");
    // These three bits are 0640, the mode set above. The temporary file starts as 0600, so the
    // group's read bit is there only if the old mode was copied.
    EXPECT_EQ(fs::status(dir / "sub" / "real.txt").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    EXPECT_FALSE(replace_file_keeping_links((dir / "hard.txt").string(), "new"));  // would split its names
    // Read through the other name: had the file been replaced, hard2.txt would still show the old
    // text, so the link count below is what tells a split apart.
    EXPECT_EQ(read_whole_file((dir / "hard2.txt").string()).value(), "old old old");
    EXPECT_EQ(fs::hard_link_count(dir / "hard.txt"), 2u);

    // The end of a link chain may be missing. The file is then created under the name the link
    // holds, and the link is not overwritten.
    ASSERT_TRUE(replace_file_keeping_links((dir / "dangling.txt").string(), "made"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(read_whole_file((dir / "absent.txt").string()).value(), "made");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Refused {
        const char* name;
        const char* kind;
    };
    // The two kinds reach the same text by different ways in `read_regular_file`. The FIFO is
    // turned down by its type before it is opened; the folder is opened and fails with EISDIR, and
    // a second `stat` then supplies the kind.
    for (const Refused& r : {Refused{"fifo", "a FIFO"}, Refused{"sub", "a folder"}}) {
        const std::string p = (dir / r.name).string();
        const std::string why = p + " is not a regular file (" + r.kind + ")";
        EXPECT_EQ(replace_file_keeping_links(p, "x").error(), why);
        EXPECT_EQ(read_regular_file(p).error(), why);  // a FIFO without a writer does not block
    }
    EXPECT_EQ(read_regular_file((dir / "link.txt").string()).value(), "new");
    EXPECT_EQ(read_regular_file((dir / "none").string()).error(), "No such file or directory (os error 2)");

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    // Two links, hard.txt and hard2.txt, dangling.txt and absent.txt, the FIFO and sub make eight.
    // The iterator does not descend, so sub counts once whatever it holds.
    EXPECT_EQ(entries, 8u);  // no temporary left
    fs::remove_all(dir);
}

}  // namespace
}  // namespace base

#include "base/decimal.h"

namespace base {
namespace {

// Values are compared exactly, not within a tolerance. 9007199254740993 is 2^53 + 1, midway
// between the doubles 2^53 and 2^53 + 2, and the tie goes to the even one, 2^53. The rows around
// the limits take in the smallest subnormal, the largest finite double, an overflow to infinity
// and an underflow to zero.
TEST(Decimal, NearestAndOutOfRange) {
    struct Case {
        std::string_view text;
        double value;
    } cases[] = {
        {"0", 0.0},
        {"12", 12.0},
        {"0.1", 0.1},
        {"2.5e-3", 0.0025},
        {"6.02e23", 6.02e23},
        {"1e999", std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"4.9406564584124654e-324", 5e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        // Halfway cases a naive digit-by-digit reading gets wrong.
        {"9007199254740993", 9007199254740992.0},
        {"2.2250738585072011e-308", 2.225073858507201e-308},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_to_double(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace base

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace base {
namespace {

namespace fs = std::filesystem;

// The members are public because the lambdas in the case tables reach them through a
// `ReplaceFileTest&`. A test body belongs to a derived class, which could not use protected
// members through a reference to its base.
class ReplaceFileTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("replace-test-" + std::to_string(::getpid()));
        // Clearing first makes a repeated call start from an empty folder, and also removes what
        // an earlier process with the same id may have left.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // `remove_all` deletes a symbolic link itself and does not follow it, so links to /dev/zero
    // made by a test leave the device alone.
    void TearDown() override { fs::remove_all(dir_); }

    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // The mode is set with `chmod` afterwards, because a new file gets 0666 less the umask, which
    // depends on who runs the test. A failed assertion leaves only this helper, not the calling
    // test.
    void put(const std::string& name, const std::string& text, mode_t mode = 0644) const {
        ASSERT_TRUE(write_file_atomically(at(name), text).has_value());
        ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
    }
    // Sorted, since a folder is listed in no fixed order and callers compare whole lists. Hidden
    // names are included, entries of subfolders are not.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

// Follows links and keeps the permission and set-id bits without the file type. If `stat` fails,
// the failure is recorded and the result is 0.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A socket file at `path`, left behind once its descriptor is closed.
void bind_unix_socket(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // `sun_path` is a short fixed array, so the path has to fit in it together with its final NUL;
    // `snprintf` never writes past the array.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
}

// Each case prepares the folder, replaces `target` with "new" and checks what it names.
TEST_F(ReplaceFileTest, KindsOfTarget) {
    struct Case {
        const char* name;
        std::function<void(ReplaceFileTest&)> prepare;
        // Joined to the test folder unless it begins with a slash. It is a `std::string` so that
        // it can carry a NUL: the last row passes the length, 5 + 1 + 5 = 11, since a plain
        // literal would end at "a.txt", a file that does exist there.
        std::string target;
        ReplaceRules rules;
        std::string error;  // a part of the refusal, empty when the write succeeds
        std::function<void(ReplaceFileTest&)> verify;
    };
    // The two device rows show that content goes into the device itself: /dev/null is still a
    // character device afterwards, and /dev/full fails every write with ENOSPC, 28, which comes
    // back as the error.
    const Case cases[] = {
        {"regular file keeps its mode",
         [](auto& t) { t.put("f", "old", 0640); },
         "f",
         {},
         "",
         [](auto& t) {
             EXPECT_EQ(read_whole_file(t.at("f")).value(), "new");
             EXPECT_EQ(mode_of(t.at("f")), 0640u);
         }},
        {"new file",
         [](auto&) {},
         "f",
         {},
         "",
         [](auto& t) { EXPECT_EQ(read_whole_file(t.at("f")).value(), "new"); }},
        {"symbolic link chain is followed and kept",
         [](auto& t) {
             fs::create_directories(t.dir_ / "real");
             t.put("real/f", "old", 0600);
             fs::create_symlink("real/f", t.dir_ / "link1");
             // This link holds an absolute path while link1 holds a relative one, so one chain
             // covers both ways in which `follow_links` forms the next path.
             fs::create_symlink(t.at("link1"), t.dir_ / "link2");
         },
         "link2",
         {},
         "",
         [](auto& t) {
             EXPECT_TRUE(fs::is_symlink(t.dir_ / "link1"));
             EXPECT_TRUE(fs::is_symlink(t.dir_ / "link2"));
             EXPECT_EQ(read_whole_file(t.at("real/f")).value(), "new");
             EXPECT_EQ(mode_of(t.at("real/f")), 0600u);
             EXPECT_EQ(t.names(), (std::vector<std::string>{"link1", "link2", "real"}));
         }},
        {"dangling link creates the file it names",
         [](auto& t) { fs::create_symlink("made", t.dir_ / "link"); },
         "link",
         {},
         "",
         [](auto& t) {
             EXPECT_TRUE(fs::is_symlink(t.dir_ / "link"));
             EXPECT_EQ(read_whole_file(t.at("made")).value(), "new");
         }},
        {"link loop",
         [](auto& t) {
             // The two links point at each other, so `stat` fails and the check for devices is
             // passed over. `follow_links` then gives up after its fixed number of hops with
             // ELOOP, which is 40 on Linux.
             fs::create_symlink("b", t.dir_ / "a");
             fs::create_symlink("a", t.dir_ / "b");
         },
         "a",
         {},
         "(os error 40)",
         [](auto&) {}},
        {"read-only file refused on request",
         [](auto& t) { t.put("f", "old", 0444); },
         "f",
         {.refuse_read_only = true},
         "read-only (mode 0444)",
         [](auto& t) { EXPECT_EQ(read_whole_file(t.at("f")).value(), "old"); }},
        {"read-only file replaced otherwise, mode kept",
         [](auto& t) { t.put("f", "old", 0444); },
         "f",
         {},
         "",
         [](auto& t) {
             // A rename needs write permission on the folder, not on the old file. The new file
             // also takes mode 0444 before its content is written, which works because the
             // descriptor was already open for writing.
             EXPECT_EQ(read_whole_file(t.at("f")).value(), "new");
             EXPECT_EQ(mode_of(t.at("f")), 0444u);
         }},
        {"hard link is not split",
         [](auto& t) {
             t.put("f", "old");
             fs::create_hard_link(t.dir_ / "f", t.dir_ / "g");
         },
         "f",
         {},
         "2 hard links",
         [](auto& t) {
             EXPECT_EQ(read_whole_file(t.at("f")).value(), "old");
             EXPECT_EQ(fs::hard_link_count(t.dir_ / "g"), 2u);
         }},
        {"folder refused",
         [](auto& t) { fs::create_directories(t.dir_ / "d"); },
         "d",
         {},
         "this is a folder",
         [](auto&) {}},
        {"socket refused",
         [](auto& t) { bind_unix_socket(t.at("sock")); },
         "sock",
         {},
         "this is a socket",
         [](auto& t) { EXPECT_EQ(fs::status(t.dir_ / "sock").type(), fs::file_type::socket); }},
        {"null device written directly",
         [](auto&) {},
         "/dev/null",
         {},
         "",
         [](auto&) { EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character); }},
        {"full device reports the write error", [](auto&) {}, "/dev/full", {}, "(os error 28)", [](auto&) {}},
        {"FIFO replaced by a regular file on request",
         [](auto& t) { ASSERT_EQ(::mkfifo(t.at("pipe").c_str(), 0600), 0); },
         "pipe",
         {.replace_special = true},
         "",
         [](auto& t) {
             // `symlink_status` looks at the name itself. The text is read only after that, as
             // reading a FIFO that was still there would wait for a writer.
             EXPECT_EQ(fs::symlink_status(t.dir_ / "pipe").type(), fs::file_type::regular);
             EXPECT_EQ(read_whole_file(t.at("pipe")).value(), "new");
         }},
        {"link to a device replaced by a regular file on request",
         [](auto& t) { fs::create_symlink("/dev/zero", t.dir_ / "zero"); },
         "zero",
         {.replace_special = true},
         "",
         [](auto& t) {
             // With `replace_special` the rename goes to the path as given, not to the end of its
             // links, so the link gives way to a regular file and the device it named stays as it
             // was.
             EXPECT_EQ(fs::symlink_status(t.dir_ / "zero").type(), fs::file_type::regular);
             EXPECT_EQ(read_whole_file(t.at("zero")).value(), "new");
             EXPECT_EQ(fs::status("/dev/zero").type(), fs::file_type::character);
         }},
        {"socket replaced on request",
         [](auto& t) { bind_unix_socket(t.at("sock")); },
         "sock",
         {.replace_special = true},
         "",
         [](auto& t) { EXPECT_EQ(read_whole_file(t.at("sock")).value(), "new"); }},
        {"folder still refused on request",
         [](auto& t) { fs::create_directories(t.dir_ / "d"); },
         "d",
         {.replace_special = true},
         "this is a folder",
         [](auto& t) { EXPECT_TRUE(fs::is_directory(t.dir_ / "d")); }},
        {"path with a NUL byte names nothing",
         [](auto& t) { t.put("a.txt", "old"); },
         std::string("a.txt\0.json", 11),
         {},
         "the path holds a NUL byte",
         [](auto& t) { EXPECT_EQ(read_whole_file(t.at("a.txt")).value(), "old"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows reuse names such as "f", "d" and "sock", so each one needs an empty folder of its
        // own.
        SetUp();
        c.prepare(*this);
        const std::string target = c.target.starts_with('/') ? c.target : at(c.target);
        auto r = replace_file(target, "new", c.rules);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the check fails, which is also the only
            // case in which `error()` may be called.
            EXPECT_TRUE(r.has_value()) << r.error();
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
        c.verify(*this);
        // Temporary names begin with a dot and the cases create no such name, so any hidden entry
        // here is a leftover.
        for (const auto& n : names()) EXPECT_FALSE(n.starts_with(".")) << n;
    }
}

TEST_F(ReplaceFileTest, FifoIsWrittenDirectly) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    std::string got;
    // The reader needs its own thread: each side's open waits for the other, so calling both in
    // turn would hang at the first one.
    std::thread reader([&] { got = read_whole_file(at("pipe")).value_or("<error>"); });
    auto r = replace_file(at("pipe"), "new");
    // Joining comes before `got` is looked at, as the thread writes to it. The reader finishes
    // because `replace_file` closes its end, which it sees as the end of the file.
    reader.join();
    EXPECT_TRUE(r.has_value());
    EXPECT_EQ(got, "new");
    EXPECT_EQ(fs::status(dir_ / "pipe").type(), fs::file_type::fifo);
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

}  // namespace
}  // namespace base

#include <fcntl.h>
#include <sys/wait.h>

#include <csignal>

namespace base {
namespace {

// Whether process `pid` holds a file of `folder` open (unnamed ones included).
bool holds_file_in(pid_t pid, const std::string& folder) {
    // The error code overloads let a process that has gone, or a descriptor closed between listing
    // and reading, count as no match instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto target = fs::read_symlink(e.path(), ec);
        // An unnamed file still shows a path inside its folder here. The added slash keeps out the
        // folder itself and any sibling whose name merely starts the same.
        if (!ec && target.string().starts_with(folder + "/")) return true;
    }
    return false;
}

// A writer killed at some moment leaves the old or the whole new file, and nothing else.
TEST_F(ReplaceFileTest, KilledWriterLeavesNothingBehind) {
    // Without unnamed files the writer falls back to a named one, which only its destructor
    // removes, and SIGKILL runs no destructors. The promise tested here does not hold there, so
    // the test is skipped.
    const int probe = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "this file system has no unnamed files";
    ::close(probe);
    // 96 MiB, enough for writing and flushing to take a while, so that the delays can fall at
    // different stages. Built before the fork, so the child need not spend time on it.
    const std::string big(std::size_t{96} << 20, 'n');
    struct Case {
        const char* name;
        int delay_ms;  // -1: as soon as the writer holds its temporary file
    } cases[] = {
        {"while writing", -1}, {"at once", 0}, {"after 3 ms", 3}, {"after 15 ms", 15}, {"after 40 ms", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("f", "old");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // `_exit` ends the child on the spot. Returning would carry on with the tests in a
            // second process and let `TearDown` delete the folder under the parent.
            _exit(replace_file(at("f"), big).has_value() ? 0 : 1);
        }
        if (c.delay_ms < 0) {
            // The limit keeps the poll from running for ever if the writer fails, or finishes
            // before its file is seen.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!holds_file_in(pid, dir_.string()) && std::chrono::steady_clock::now() < until) {
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Checked only after `waitpid`, when the child is gone and can no longer rename anything.
        EXPECT_EQ(names(), std::vector<std::string>{"f"});
        const std::string text = read_whole_file(at("f")).value_or("<missing>");
        // A plain condition with the size streamed keeps a failure from printing 96 MiB of text.
        EXPECT_TRUE(text == "old" || text == big) << text.size();
        if (c.delay_ms < 0) {
            // In this case the kill follows the first sight of the temporary file and is expected
            // to land before the content is written, flushed and renamed.
            EXPECT_EQ(text, "old");
        }
    }
}

}  // namespace
}  // namespace base

namespace base {
namespace {

TEST_F(ReplaceFileTest, BoundedReading) {
    using Kind = ReadError::Kind;
    put("small", "12345");
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // Both readers run on each row. A size equal to the cap passes: 5 bytes fit a cap of 5 and not
    // one of 4. /dev/zero has no size to judge, so it is read until a chunk no longer fits under
    // the cap. /dev/null passes even a cap of 0, because its first read already reports the end.
    struct Case {
        const char* name;
        std::string path;
        ReadLimits limits;
        std::optional<Kind> error;  // absent: read
        std::size_t size = 0;
    } cases[] = {
        {"regular within the cap", at("small"), {.max_bytes = 5}, std::nullopt, 5},
        {"regular over the cap", at("small"), {.max_bytes = 4}, Kind::too_large},
        {"endless device over the cap", "/dev/zero", {.max_bytes = 1 << 20}, Kind::too_large},
        {"empty device", "/dev/null", {.max_bytes = 0}, std::nullopt, 0},
        {"FIFO when only regular files do", at("pipe"), {.regular_only = true}, Kind::not_regular},
        {"device when only regular files do", "/dev/zero", {.regular_only = true}, Kind::not_regular},
        {"folder", dir_.string(), {}, Kind::system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_file_bounded(c.path, c.limits);
        auto m = map_file_bounded(c.path, c.limits);
        if (!c.error) {
            ASSERT_TRUE(r.has_value()) << r.error().text;
            EXPECT_EQ(r->size(), c.size);
            ASSERT_TRUE(m.has_value()) << m.error().text;
            // A regular file comes from a mapping here and the rest from the fallback that reads;
            // the text has to be the same either way.
            EXPECT_EQ(m->text(), *r);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, *c.error) << r.error().text;
            ASSERT_FALSE(m.has_value());
            EXPECT_EQ(m.error().kind, *c.error);
            EXPECT_EQ(m.error().text, r.error().text);
        }
    }
    // A FIFO with a writer is read like any stream, under the cap.
    std::thread writer([&] { (void)replace_file(at("pipe"), std::string(100, 'x')); });
    // Without `regular_only` the open waits for the writer thread. A FIFO has no size to refuse
    // by, so the cap acts during reading: 100 bytes have come in and only 99 are allowed.
    auto r = read_file_bounded(at("pipe"), {.max_bytes = 99});
    writer.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::too_large);
}

// What a program reads of its own: regular files under a cap, and nothing that could block
// or run on without end.
TEST_F(ReplaceFileTest, SmallRegularFiles) {
    put("small", "12345");
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero");
    fs::create_symlink("pipe", dir_ / "to-pipe");
    // The folder row gets the system's text, not "not a regular file": `open_bounded` lets folders
    // past its type check and reports EISDIR, 21. In the last row a system call would stop at the
    // NUL and read "small", so the refusal has to come before any call.
    struct Case {
        const char* name;
        std::string path;
        std::string expected;  // the text, or "error: " and the error's text
        std::uint64_t cap = 5;
    } cases[] = {
        {"within the cap", at("small"), "12345"},
        {"over the cap", at("small"), "error: larger than 4 bytes", 4},
        {"FIFO without a writer", at("pipe"), "error: not a regular file (a FIFO)"},
        {"link to a FIFO", at("to-pipe"), "error: not a regular file (a FIFO)"},
        {"link to an endless device", at("zero"), "error: not a regular file (a character device)"},
        {"folder", dir_.string(), "error: Is a directory (os error 21)"},
        {"missing", at("none"), "error: No such file or directory (os error 2)"},
        {"NUL byte", at("small") + std::string("\0x", 2), "error: the path holds a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_small_regular_file(c.path, c.cap);
        // Text and error are folded into one string, so a read that should have failed shows up as
        // a mismatch with its content.
        EXPECT_EQ(r ? *r : "error: " + r.error(), c.expected);
    }
}

// A file that the owner's mode lets be written, but that this process cannot open for
// writing, is left alone on request; without the rule it is replaced by rename.
TEST_F(ReplaceFileTest, UnwritableFileRefusedOnRequest) {
    // Mode bits do not hold back the superuser, so in that case the child changes to another user,
    // for whom 0644 gives no write access. An ordinary user stays the owner and needs 0444 to be
    // kept out.
    put("f", "old", ::geteuid() == 0 ? 0644 : 0444);
    // Replacing needs write permission on the folder, which the other user gets only through this
    // mode.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    // A child is used because giving up the superuser's rights cannot be undone and would affect
    // the later tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Failures recorded by the test macros would stay in the child's memory, so each step has its
    // own exit status: 10 for the change of user, 11 for the refusal, 12 for the old content, 13
    // for the final replacement. The group is changed first, since after `setuid` the process may
    // no longer do so.
    if (pid == 0) {
        // As the superuser, the file is tried as another user, who may still rename in the folder.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
        auto refused = replace_file(at("f"), "new", {.refuse_unwritable = true});
        if (refused ||
            refused.error().find("cannot be opened for writing: Permission denied") == std::string::npos)
            _exit(11);
        if (read_whole_file(at("f")).value_or("") != "old") _exit(12);
        // The same file without the rule: the rename succeeds although the file cannot be opened.
        // The child may be unable to hand the new file to its old owner, and `write_by_rename`
        // goes on regardless.
        _exit(replace_file(at("f"), "new").has_value() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit status means something only if the child ended by itself, so one killed by a signal
    // is caught here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_whole_file(at("f")).value(), "new");
}

// A mapped text and a read one (short enough to sit inside its string) both keep their
// content through moves.
TEST_F(ReplaceFileTest, FileTextMoves) {
    put("small", "12345");
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    std::thread writer([&] { (void)replace_file(at("pipe"), "abc"); });
    auto piped = map_file_bounded(at("pipe"), {});
    writer.join();
    auto mapped = map_file_bounded(at("small"), {});
    ASSERT_TRUE(piped.has_value() && mapped.has_value());
    // A short string keeps its characters inside the object, so after the move `a` must view its
    // own copy. The view carried over from `piped` would point into the old object.
    FileText a(std::move(*piped));
    FileText b(std::move(*mapped));
    EXPECT_EQ(a.text(), "abc");
    EXPECT_EQ(b.text(), "12345");
    // `std::swap` makes one move construction and two move assignments, so the mapping and the
    // string each change owner through both kinds of move.
    std::swap(a, b);
    EXPECT_EQ(a.text(), "12345");
    EXPECT_EQ(b.text(), "abc");
    // The mapping that `a` holds has to be released before its view changes, because `unmap` takes
    // the length from the view.
    a = FileText(std::string("x"));
    EXPECT_EQ(a.text(), "x");
}

}  // namespace
}  // namespace base
