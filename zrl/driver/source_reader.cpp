/*
 * Reads the input files of the commands, copied into a string or mapped, and refuses those that
 * are too large or not UTF-8. Failures come back as text, which report_read_error turns into a
 * line on standard error and an exit code. A mapped file can shrink under its reader, so
 * stop_cleanly_on_shortened_input has to be called before the mapping is read.
 */
#include "zrl/driver/source_reader.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "base/atomic_file.h"
#include "base/utf8.h"
#include "zrl/diagnostics/span.h"
#include "zrl/driver/output.h"

namespace zrl::driver {
namespace {

constexpr std::string_view kTooLarge = "file is too large: a source must be smaller than 4 GiB";

// The message of a shortened input, made before the handler may need it.
char shortened_message[160];
// The message has no terminating null, so its length is kept beside it.
size_t shortened_length = 0;

void on_bus_error(int) {
    // Only async-signal-safe calls here.
    ssize_t ignored = write(STDERR_FILENO, shortened_message, shortened_length);
    (void)ignored;
    // Returning would repeat the faulting read. Unlike exit, _exit runs no exit handlers and
    // flushes no streams, which a signal handler may not do.
    _exit(2);
}

}  // namespace

std::expected<std::string, std::string> read_source(const std::string& path, std::uint64_t max_bytes) {
    // A regular file is judged by its size before anything is read, anything else (a pipe,
    // a device) while it is read.
    auto text = base::read_file_bounded(path, {.max_bytes = max_bytes});
    if (!text) {
        if (text.error().kind == base::ReadError::Kind::too_large)
            return std::unexpected(std::string(kTooLarge));
        return std::unexpected(std::move(text.error().text));
    }
    if (!base::is_valid_utf8(*text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::move(*text);
}

std::expected<base::FileText, std::string> map_source(const std::string& path, std::uint64_t max_bytes) {
    auto text = base::map_file_bounded(path, {.max_bytes = max_bytes});
    if (!text) {
        if (text.error().kind == base::ReadError::Kind::too_large)
            return std::unexpected(std::string(kTooLarge));
        return std::unexpected(std::move(text.error().text));
    }
    // The check reads the mapped text, so a file that shrinks can raise SIGBUS as early as this.
    if (!base::is_valid_utf8(text->text()))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::move(*text);
}

void stop_cleanly_on_shortened_input(std::string_view command) {
    std::string text = "zrl: the ";
    text += command;
    text += " command stopped: an input file was shortened while it was read\n";
    // A long command name cuts the end of the message instead of overrunning the buffer. The
    // message is complete before the handler is installed below.
    shortened_length = std::min(text.size(), sizeof shortened_message);
    std::copy_n(text.data(), shortened_length, shortened_message);
    struct sigaction action = {};
    action.sa_handler = on_bus_error;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

int report_read_error(std::string_view path, std::string_view reason) {
    std::string line(path);
    line += ": ";
    line += reason;
    line += '\n';
    write_stderr(line);
    return 2;
}

}  // namespace zrl::driver
