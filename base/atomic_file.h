// Replacing a file so that readers see either the old content or the whole new content.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base {

// Writes `content` to a new temporary file in the target's folder, flushes it to disk and
// renames it over `path`. On failure the target is untouched and the temporary file is
// removed; the error text is the system's description of the failure.
std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content);

// Reads a whole file. The error text is the system's description followed by
// " (os error N)".
std::expected<std::string, std::string> read_whole_file(const std::string& path);

}  // namespace base
