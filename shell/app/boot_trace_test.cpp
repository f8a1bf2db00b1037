/*
 * Checks the line format, the timing and the file handling of the boot trace with a fake clock, a
 * fake console and a temporary folder. The clock moves only where a test advances it, so the
 * expected milliseconds are exact.
 */
#include "shell/app/boot_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app/test_support.h"
#include "shell/platform/fake/fake_platform.h"

namespace shell::app {
namespace {

TEST(BootTrace, LineFormat) {
    struct Case {
        std::int64_t ms;
        const char* message;
        const char* line;
        const char* echo;
    };
    // The rows cover padding, a number of exactly seven digits, one of eight that widens the
    // column, and trailing blanks, which stay in the line but not in its echo.
    const Case cases[] = {
        {0, "boot_trace_init", "[      0 ms] boot_trace_init\r\n", "[BOOT] [      0 ms] boot_trace_init"},
        {42, "x", "[     42 ms] x\r\n", "[BOOT] [     42 ms] x"},
        {1234567, "y", "[1234567 ms] y\r\n", "[BOOT] [1234567 ms] y"},
        {12345678, "z", "[12345678 ms] z\r\n", "[BOOT] [12345678 ms] z"},
        {5, "trailing  ", "[      5 ms] trailing  \r\n", "[BOOT] [      5 ms] trailing"},
        {5, "", "[      5 ms] \r\n", "[BOOT] [      5 ms]"},
    };
    for (const Case& c : cases) {
        const std::string line = format_boot_line(c.ms, c.message);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(boot_echo(line), c.echo);
    }
}

TEST(BootTrace, AppendsAfterAFreshStart) {
    testing::TempDir dir;
    platform::fake::FakeClock clock;
    platform::fake::FakeConsole console;
    // Left over from an earlier run; reset_log has to remove it before the first line is appended.
    dir.write("logs/boot.log", "old run\r\n");
    BootTrace trace(clock, console, [&] { return make_boot_log_path(dir.path(), "/nonexistent", "."); });
    trace.start(clock.steady_now());
    // Durations are cut, not rounded: 41,999 microseconds print as 41 ms, and 1,001 more make
    // exactly 43,000, hence 43 ms.
    clock.advance(std::chrono::microseconds(41'999));
    trace.reset_log();
    trace.trace("boot_trace_init");
    clock.advance(std::chrono::microseconds(1'001));
    trace.trace("ends with spaces  ");
    EXPECT_EQ(dir.read("logs/boot.log"),
              "[     41 ms] boot_trace_init\r\n[     43 ms] ends with spaces  \r\n");
    EXPECT_THAT(console.err_lines, ::testing::ElementsAre("[BOOT] [     41 ms] boot_trace_init",
                                                          "[BOOT] [     43 ms] ends with spaces"));
    // A later start does not move the instant that is fixed already.
    trace.start(clock.steady_now());
    trace.trace("x");
    EXPECT_EQ(console.err_lines.back(), "[BOOT] [     43 ms] x");
}

TEST(BootTrace, FirstTraceFixesTheStartAndALostLogStillEchoes) {
    testing::TempDir dir;
    dir.write("file", "");
    platform::fake::FakeClock clock;
    platform::fake::FakeConsole console;
    // The log's folder cannot be made: only the echo remains.
    BootTrace trace(clock, console,
                    [&] { return make_boot_log_path(dir.path() / "file", "/tmp", "Corvane"); });
    // Time before the first trace does not count, as no start was given: "early" fixes the instant
    // itself and prints 0 ms.
    clock.advance(std::chrono::seconds(10));
    trace.trace("early");
    // Must be ignored. Were it accepted, the next line would show 7 - 1000 = -993 ms instead of 7.
    trace.start(clock.steady_now() + std::chrono::seconds(1));
    clock.advance(std::chrono::milliseconds(7));
    trace.trace("later");
    EXPECT_THAT(console.err_lines,
                ::testing::ElementsAre("[BOOT] [      0 ms] early", "[BOOT] [      7 ms] later"));
}

TEST(BootTrace, LogPathUsesTheTemporaryFolderWithoutLocalData) {
    testing::TempDir dir;
    EXPECT_EQ(make_boot_log_path(std::nullopt, dir.path(), "Durmel"),
              dir.path() / "Durmel" / "logs" / "boot.log");
    // Asking for the path is enough to create the folder; no line has been written here.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Durmel" / "logs"));
}

}  // namespace
}  // namespace shell::app
