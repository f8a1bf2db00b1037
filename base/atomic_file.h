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

// Replaces the file that `path` names with `content`, keeping what names it: a symbolic link
// is followed and the file it names is replaced, the link kept; a regular file with more than
// one hard link is rewritten in place, so its names stay one file; otherwise the new content
// replaces it atomically. The mode of a replaced file is kept. A path that names something
// other than a regular file (a folder, a FIFO, a device, a socket) is refused, and nothing
// opened can block.
std::expected<void, std::string> replace_file_keeping_links(const std::string& path, std::string_view content);

// Reads a whole regular file; anything else is refused without being waited on.
std::expected<std::string, std::string> read_regular_file(const std::string& path);

// "a FIFO", "a folder", "a character device", ... for the file type bits of a mode.
std::string file_kind_text(unsigned mode);

}  // namespace base
