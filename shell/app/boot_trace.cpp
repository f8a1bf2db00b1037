/*
 * Turns start-up messages into timed lines, appends them to a log file and echoes them on the
 * console. The free function boot_trace forwards to the installed BootTrace, if there is one; its
 * trace method measures from a start instant, formats the line, writes it and echoes it. Start
 * instant and log path are each fixed behind a once flag, by whichever caller comes first.
 */
#include "shell/app/boot_trace.h"

#include <atomic>
#include <cstdio>
#include <system_error>

namespace shell::app {

namespace fs = std::filesystem;

std::string format_boot_line(std::int64_t milliseconds, std::string_view message) {
    std::string number = std::to_string(milliseconds);
    std::string line = "[";
    // A number of seven or more digits gets no padding and widens the line; the test also keeps 7
    // - size from wrapping below zero.
    if (number.size() < 7) line.append(7 - number.size(), ' ');
    line += number;
    line += " ms] ";
    line += message;
    line += "\r\n";
    return line;
}

std::string boot_echo(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r' ||
                       line[end - 1] == '\n' || line[end - 1] == '\v' || line[end - 1] == '\f'))
        --end;
    return "[BOOT] " + std::string(line.substr(0, end));
}

void BootTrace::start(std::chrono::steady_clock::time_point instant) {
    std::call_once(start_once_, [&] { start_ = instant; });
}

std::chrono::steady_clock::time_point BootTrace::boot_start_instant() {
    std::call_once(start_once_, [&] { start_ = clock_.steady_now(); });
    return start_;
}

const fs::path& BootTrace::boot_log_path() {
    std::call_once(path_once_, [&] { path_ = log_path_(); });
    return path_;
}

void BootTrace::reset_log() {
    if (std::FILE* f = std::fopen(boot_log_path().c_str(), "wb")) std::fclose(f);
}

void BootTrace::trace(std::string_view message) {
    // Fetched before the clock is read again: in the other order a first call could subtract a
    // later start and go negative.
    const auto start = boot_start_instant();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steady_now() - start).count();
    const std::string line = format_boot_line(elapsed, message);
    if (std::FILE* f = std::fopen(boot_log_path().c_str(), "ab")) {
        // One unbuffered write, so that lines of different threads never mix.
        std::setvbuf(f, nullptr, _IONBF, 0);
        (void)std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    console_.err(boot_echo(line));
}

fs::path make_boot_log_path(const std::optional<fs::path>& local_app_data, const fs::path& temp_dir,
                            std::string_view appdata_subdir) {
    const fs::path logs = local_app_data.value_or(temp_dir) / appdata_subdir / "logs";
    std::error_code ec;
    fs::create_directories(logs, ec);
    return logs / "boot.log";
}

namespace {
std::atomic<BootTrace*> installed{nullptr};
}

void install_boot_trace(BootTrace* trace) {
    installed.store(trace);
}

void boot_trace(std::string_view message) {
    // Loading once into t keeps the test and the call on the same pointer. Only the pointer is
    // stored, so the object must outlive its installation.
    if (BootTrace* t = installed.load()) t->trace(message);
}

}  // namespace shell::app
