// Text and file helpers of the language-tool commands.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::commands {

// The text without the Unicode white space at both of its ends.
std::string_view trim_white_space(std::string_view text);
bool is_blank(std::string_view text);

// Bytes as text, every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path as text, lossily.
std::string path_text(const std::filesystem::path& path);

// Whether a path holds a NUL byte. The system would cut it there and reach another file, so
// such a path names nothing.
inline bool holds_nul_byte(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

// Nanoseconds since 1970-01-01 00:00 UTC; 0 when the clock reads earlier.
std::uint64_t unix_nanos();

// The whole file as UTF-8 text; a symbolic link in the last component is refused.
std::expected<std::string, std::string> read_utf8_file_nofollow(const std::string& path);

// Creates or replaces the file with `content` (mode 0600), never through a symbolic link.
std::expected<void, std::string> write_file_nofollow(const std::string& path, std::string_view content);

}  // namespace shell::commands
