/*
 * Redirects descriptor 1 to a file, writes through write_stdout, restores the descriptor and
 * compares the file's bytes with the joined pieces. The small writes around each case show whether
 * buffered and direct output keep their order.
 */
#include "zrl/driver/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/temp_folder.h"

namespace zrl::driver {
namespace {

// Pieces written as one text come out in order, whether stdio buffers them (small) or they go
// straight to the descriptor (64 KiB and more), after what stdio already held.
TEST(Output, PiecesComeOutInOrder) {
    const std::string big(70000, 'b');
    const std::string mid(40000, 'm');
    // The views point into big, mid and literals, which all outlive the loop. The two middle cases
    // straddle the limit: 40000 + 25535 = 65535 bytes stay with stdio, 40000 + 25536 = 65536 go
    // direct.
    const struct {
        const char* name;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"none", {}},
        {"small", {"{", "", "a", "bc", "}\n"}},
        {"just under the direct size", {mid, std::string_view(big).substr(0, 65535 - mid.size())}},
        {"at the direct size", {mid, std::string_view(big).substr(0, 65536 - mid.size())}},
        {"large, with empty pieces", {"", big, "", "x", mid, big, ""}},
    };
    auto dir = base::TempFolder::create("zrl-output-");
    ASSERT_TRUE(dir) << dir.error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir->file("out");
        // Empties stdio first, or earlier test output would land in the file.
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(saved, 0);
        ASSERT_GE(fd, 0);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        write_stdout("before ");
        write_stdout(c.pieces);
        write_stdout(" after");
        // " after" is still in stdio's buffer and must reach the file before the descriptor is
        // switched back.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);

        std::string expected = "before ";
        for (std::string_view p : c.pieces) expected += p;
        expected += " after";
        std::ifstream in(path, std::ios::binary);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str().size(), expected.size());
        // A plain comparison keeps a failure from printing up to 180014 bytes.
        EXPECT_TRUE(got.str() == expected);
    }
}

}  // namespace
}  // namespace zrl::driver
