/*
 * Trims Unicode white space, turns bytes and paths into valid UTF-8 text, reads the clock, and
 * moves whole files in or out without following a final symbolic link. Trimming works on raw
 * bytes, decoding one character at a time from each end. The file functions return either their
 * result or an error text, and no state is kept between calls.
 */
#include "shell/commands/zrl_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/process.h"
#include "base/utf8.h"

namespace shell::commands {
namespace {

bool white_space_code_point(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the white-space character that starts at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return white_space_code_point(b) ? 1 : 0;
    // A continuation byte gets length 0, so a character is never recognised from its middle.
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    if (!base::is_valid_utf8(s.substr(i, len))) return 0;
    // Keeps the payload bits of the lead byte. For C2 A0 the mask is 0x1F, leaving 0x02, and the
    // next byte makes it (0x02 << 6) | 0x20 = 0xA0.
    char32_t c = b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return white_space_code_point(c) ? len : 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t n = white_space_at(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last character.
        std::size_t first = end - 1;
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80 && end - first < 4)
            --first;
        std::size_t n = white_space_at(text, first);
        // The character must end exactly at `end`. In "a \xA0" the step back lands on the space,
        // whose length 1 does not reach the end, so the stray byte and the space before it stay.
        if (n == 0 || first + n != end) break;
        end = first;
    }
    return text.substr(start, end - start);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

std::string lossy_utf8(std::string_view bytes) {
    return base::to_utf8_lossy(bytes);
}
std::string path_text(const std::filesystem::path& path) {
    return base::to_utf8_lossy(path.native());
}

std::uint64_t unix_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::expected<std::string, std::string> read_utf8_file_nofollow(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::os_error_text(errno));
    std::string text;
    char buf[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            text.append(buf, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return std::unexpected(base::os_error_text(err));
        }
        break;
    }
    ::close(fd);
    // Checked on the whole text, since a character may straddle two reads.
    if (!base::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

std::expected<void, std::string> write_file_nofollow(const std::string& path, std::string_view content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(base::os_error_text(errno));
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return std::unexpected(base::os_error_text(err));
        }
        // A write may be partial: after 4 of 10 bytes the next call sends the remaining 6.
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) return std::unexpected(base::os_error_text(errno));
    return {};
}

}  // namespace shell::commands
