/*
 * Exercises the instance lock, the loopback HTTP client and the process calls against real files,
 * sockets and /proc. Two lock objects in one process play two runs of the program: the first
 * acquires and listens, the second is turned away and hands its arguments over. The socket tests
 * bind port 0 and read back the port the kernel chose, so no fixed port has to be free. Failures
 * are checked down to their text where the callers see that text.
 */
#include "shell/platform/linux/linux_processes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "base/temp_folder.h"

namespace shell::platform::linux {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// In a folder whose socket path fits an address, and in one whose path is too long for it.
TEST(FileInstanceLock, OneHolderAndHandOverToIt) {
    auto dir = base::TempFolder::create("corvane-lock-").value();
    const std::filesystem::path short_folder(dir.path());
    // A Unix socket address holds 108 bytes of path on Linux, so 120 letters in one component
    // already exceed it, while staying under the 255 bytes a file name may have.
    const std::filesystem::path long_folder = short_folder / std::string(120, 'd');
    std::filesystem::create_directories(long_folder);
    for (const auto& where : {short_folder, long_folder}) {
        SCOPED_TRACE(where.string());
        FileInstanceLock first(where, "/unused");
        // flock conflicts between two separate opens of a file even inside one process, so a
        // second object is enough to meet a held lock.
        FileInstanceLock second(where, "/unused");
        EXPECT_EQ(first.try_acquire("Corvane"), InstanceLock::Outcome::acquired);
        EXPECT_EQ(first.lock_path(), where / "Corvane-instance-vivante.lock");
        EXPECT_EQ(second.try_acquire("Corvane"), InstanceLock::Outcome::held);

        // Nobody listens yet: the hand-over fails within its limit.
        EXPECT_FALSE(second.hand_over({"a"}, "/w", 500ms));

        // bind(2) refuses a Unix socket path that already exists, so listen has to cope with this
        // leftover file to succeed.
        std::ofstream(first.socket_path()) << "left by a dead run";
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> got;
        std::string folder;
        bool take = true;
        // hand_over blocks the test's thread until it has an answer, so this callback runs on
        // another one; hence the mutex around the shared locals.
        ASSERT_TRUE(first.listen([&](std::vector<std::string> args, std::string f) {
            std::lock_guard lock(m);
            got = std::move(args);
            folder = std::move(f);
            cv.notify_all();
            return take;
        }));
        // The empty argument, the space and the non-ASCII letter show that the argument boundaries
        // and bytes survive: three go in and the same three come out.
        auto handed = second.hand_over({"--x", "", "é y"}, "/home/u", 2s);
        ASSERT_TRUE(handed) << handed.error();
        // Two levels of result: the outer one says whether the exchange worked, the inner bool is
        // what the callback returned.
        EXPECT_TRUE(*handed);
        {
            std::unique_lock lock(m);
            // The folder is the last value set under the lock, so once it is non-empty the
            // arguments are there too; the predicate also covers a notification sent before this
            // wait began.
            ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !folder.empty(); }));
            EXPECT_THAT(got, ElementsAre("--x", "", "é y"));
            EXPECT_EQ(folder, "/home/u");
            take = false;  // a shell on its way out declines
        }
        handed = second.hand_over({}, "/home/v", 2s);
        ASSERT_TRUE(handed) << handed.error();
        // A refusal is a normal answer, not an error: the outer result still holds a value.
        EXPECT_FALSE(*handed);
    }
}

// Nothing can be opened below a plain file, and this must come out as failed, not as held, or a
// broken folder would pass for another live run.
TEST(FileInstanceLock, FolderThatCannotHoldALockFails) {
    auto dir = base::TempFolder::create("corvane-lock-").value();
    const std::string file = dir.file("plain-file");
    std::ofstream(file) << "x";
    FileInstanceLock lock(std::filesystem::path(file), "/unused");
    EXPECT_EQ(lock.try_acquire("Corvane"), InstanceLock::Outcome::failed);
}

TEST(LoopbackHttp, ProbeTellsAListeningPortFromAClosedOne) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes connections into the backlog without an accept, so the probe and the
    // post below both connect though nobody serves them.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const auto port = ntohs(addr.sin_port);
    LoopbackHttp http;
    EXPECT_TRUE(http.probe(port, 300ms));
    // Connected but never answered: the overall limit ends the request, not the read time-out.
    auto answer = http.post(port, "/api/shutdown", {}, HttpTimeouts{2s, 60s, 2s, 300ms});
    EXPECT_EQ(answer.error(), "the request took longer than 300 ms");
    ::close(fd);
    EXPECT_FALSE(http.probe(port, 300ms));
    EXPECT_FALSE(http.get(port, "/api/ready", HttpTimeouts{}));
}

// A socket on [::1]:`port` (0: any), bound with SO_REUSEADDR when asked; -1 when it cannot bind.
int bind_ipv6(std::uint16_t port, bool reuse_address) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // The option counts at the time of bind, so it must be set before it.
    if (reuse_address) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t port_of(int fd) {
    sockaddr_in6 addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin6_port);
}

TEST(LoopbackHttp, TheHeldIpv6LoopbackRefusesConnectionsAndOtherListeners) {
    // Finds a free port and tells whether IPv6 loopback exists at all; the socket is closed again
    // so that the hold can take the same port.
    const int probe = bind_ipv6(0, false);
    if (probe < 0) GTEST_SKIP() << "no IPv6 loopback here";
    const std::uint16_t port = port_of(probe);
    ::close(probe);

    LoopbackHttp http;
    ASSERT_EQ(http.hold_ipv6_loopback(port), LocalHttp::Hold::held);
    EXPECT_EQ(http.hold_ipv6_loopback(port), LocalHttp::Hold::held);  // already
    // Nobody else binds it, with address reuse or without; connections are refused.
    EXPECT_EQ(bind_ipv6(port, false), -1);
    EXPECT_EQ(bind_ipv6(port, true), -1);
    // A different object owns no held descriptor, so it meets the port as a stranger would, unlike
    // the repeated call above.
    EXPECT_EQ(LoopbackHttp().hold_ipv6_loopback(port), LocalHttp::Hold::in_use);
    const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    EXPECT_NE(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A port bound by a socket that does not listen answers with a reset, so the client fails at
    // once instead of running into a time-out.
    EXPECT_EQ(errno, ECONNREFUSED);
    ::close(client);

    // A listener that was there first keeps it.
    const int other = bind_ipv6(0, true);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::listen(other, 4), 0);
    EXPECT_EQ(LoopbackHttp().hold_ipv6_loopback(port_of(other)), LocalHttp::Hold::in_use);
    ::close(other);
}

TEST(LinuxProcesses, StartFailuresGiveTheSystemsText) {
    auto dir = base::TempFolder::create("corvane-proc-").value();
    const std::string plain = dir.file("not-executable");
    std::ofstream(plain) << "x";
    LinuxProcesses processes("/proc/self/exe");
    BackendLaunch launch;
    launch.program = dir.path();  // a folder bearing the name
    // Executing a folder gives EACCES (13), as does a file without any execute bit; a missing path
    // gives ENOENT (2). The error must reach the caller from start_backend itself.
    EXPECT_EQ(processes.start_backend(launch).error(), "Permission denied (os error 13)");
    launch.program = plain;
    EXPECT_EQ(processes.start_backend(launch).error(), "Permission denied (os error 13)");
    launch.program = dir.file("missing");
    EXPECT_EQ(processes.start_backend(launch).error(), "No such file or directory (os error 2)");
}

TEST(LinuxProcesses, ListsItself) {
    LinuxProcesses processes("/proc/self/exe");
    auto table = processes.list();
    ASSERT_TRUE(table);
    const auto self = std::find_if(table->begin(), table->end(),
                                   [&](const ProcessEntry& p) { return p.pid == processes.self_pid(); });
    // Stops the test here when the process is not listed, since the checks below dereference the
    // iterator.
    ASSERT_NE(self, table->end());
    EXPECT_EQ(self->uid, processes.self_uid());
    EXPECT_EQ(self->executable, std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace shell::platform::linux
