// The boot trace: one line per start-up step in boot.log, echoed on the error stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform/clock.h"
#include "shell/platform/console.h"

namespace shell::app {

// "[" + milliseconds right-aligned in 7 columns + " ms] " + message + CR LF.
std::string format_boot_line(std::int64_t milliseconds, std::string_view message);
// The echo of a line: "[BOOT] " and the line without its trailing white space.
std::string boot_echo(std::string_view line);

class BootTrace {
public:
    // `log_path` is asked once, on first use; it makes the folder (failures are ignored).
    BootTrace(platform::Clock& clock, platform::Console& console,
              std::function<std::filesystem::path()> log_path)
        : clock_(clock), console_(console), log_path_(std::move(log_path)) {}

    // Fixes the start instant unless a trace line already fixed it.
    void start(std::chrono::steady_clock::time_point instant);
    // Empties boot.log (creating it).
    void reset_log();
    // Appends one line with a single write; never fails towards the caller.
    void trace(std::string_view message);
    // Both are fixed once, on first use, and safe to ask from any thread.
    const std::filesystem::path& boot_log_path();
    std::chrono::steady_clock::time_point boot_start_instant();

private:
    platform::Clock& clock_;
    platform::Console& console_;
    std::function<std::filesystem::path()> log_path_;
    std::once_flag start_once_;
    std::once_flag path_once_;
    std::chrono::steady_clock::time_point start_;
    std::filesystem::path path_;
};

// LOCALAPPDATA (else the temporary folder) / appdata_subdir / logs / boot.log; creates the
// logs folder.
std::filesystem::path make_boot_log_path(const std::optional<std::filesystem::path>& local_app_data,
                                         const std::filesystem::path& temp_dir,
                                         std::string_view appdata_subdir);

// The process-wide trace that `boot_trace` writes to; installed by the start-up.
void install_boot_trace(BootTrace* trace);
void boot_trace(std::string_view message);

}  // namespace shell::app
