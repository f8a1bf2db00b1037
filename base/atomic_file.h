// Replacing a file so that readers see either the old content or the whole new content.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// What `replace_file` refuses beyond its fixed rules.
struct ReplaceRules {
    // Refuse a regular file whose owner has no write bit in its mode (0444 and the like).
    // Judged by the mode alone, since the superuser may write anything.
    bool refuse_read_only = false;
    // Refuse a regular file that this process could not open for writing (no permission, an
    // immutable file, a read-only file system, a program being run).
    bool refuse_unwritable = false;
    // A character device, FIFO, socket or block device that the path names (through its
    // links) is not written into: the path's own name is replaced by a new regular file.
    bool replace_special = false;
};

// Replaces what `path` names with `content`:
// - a symbolic link is followed (through every link of a chain) and the file it names is
//   replaced; the link stays a link;
// - a regular file gets a new file in its folder, written unnamed (O_TMPFILE), flushed to
//   disk, given a name only when complete and renamed over it at once, so a reader sees the
//   old or the whole new content and a process killed meanwhile leaves nothing behind (a
//   file system without unnamed files gets a named temporary file instead); its mode is
//   kept, and its owner and group where the system allows; a regular file with more than
//   one hard link is refused, since a new file would split it from its other names;
// - a missing file is created the same way with mode 0666 less the umask;
// - an existing character device or FIFO (/dev/null, /dev/stdout, a named pipe) is opened
//   and written directly;
// - anything else (a folder, a socket, a block device) is refused.
// A path holding a NUL byte names nothing and is refused ("the path holds a NUL byte"), as
// by every function here that takes a path.
// On failure a replaced file is untouched and nothing is left beside it. The error text is
// the system's description with " (os error N)", or the reason of a refusal.
std::expected<void, std::string> replace_file(const std::string& path, std::string_view content,
                                              ReplaceRules rules = {});

// `replace_file` with the default rules.
std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content);

// Reads a whole file. The error text is the system's description followed by
// " (os error N)".
std::expected<std::string, std::string> read_whole_file(const std::string& path);

struct ReadLimits {
    // The most bytes a file may hold; more is refused, by its size before reading when it
    // is a regular file and while reading otherwise (a pipe, a device, /dev/zero).
    std::uint64_t max_bytes = UINT64_MAX;
    // Refuse anything but a regular file (without blocking on a FIFO that has no writer).
    bool regular_only = false;
};

struct ReadError {
    enum class Kind : std::uint8_t { system, too_large, not_regular };
    Kind kind = Kind::system;
    std::string text;  // the system's description with " (os error N)", or "not a regular file"
};

// Reads a whole file within `limits`.
std::expected<std::string, ReadError> read_file_bounded(const std::string& path, ReadLimits limits);

// The whole content of a file, read-only. A regular file is mapped (its pages come straight
// from the page cache, neither copied nor faulted into fresh memory, which for a file of
// megabytes is most of the cost of reading it); anything else is read into a string. A
// mapped file that another process shortens while it is mapped ends this one with SIGBUS,
// so keep one only for as long as its text is being read.
class FileText {
public:
    FileText() = default;
    explicit FileText(std::string text) : text_(std::move(text)), view_(text_) {}
    FileText(const void* mapping, std::size_t size);
    FileText(FileText&& other) noexcept;
    FileText& operator=(FileText&& other) noexcept;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText();

    std::string_view text() const { return view_; }

private:
    void unmap();

    const void* mapping_ = nullptr;  // with view_ over it, when mapped
    std::string text_;               // the content, when read
    std::string_view view_;
};

// `read_file_bounded` that maps a regular file instead of copying it; the same errors.
std::expected<FileText, ReadError> map_file_bounded(const std::string& path, ReadLimits limits);

// `replace_file` for a regular file only: a path that names, through its links, something
// other than a regular file (a folder, a FIFO, a device, a socket) is refused with
// "<path> is not a regular file (a FIFO)" and the like, and nothing opened can block.
std::expected<void, std::string> replace_file_keeping_links(const std::string& path, std::string_view content,
                                                            ReplaceRules rules = {});

// Reads a whole regular file; anything else is refused without being waited on.
std::expected<std::string, std::string> read_regular_file(const std::string& path);

// Reads a file that a program keeps for itself (settings, manifests, stored values): a
// regular file of at most `max_bytes`. Nothing else is opened (a FIFO, a device), nothing
// blocks, and a file that grows while it is read is held to the cap. The error texts are the
// system's, "not a regular file (a FIFO)" and the like, or "larger than N bytes".
std::expected<std::string, std::string> read_small_regular_file(const std::string& path,
                                                                std::uint64_t max_bytes);

// "a FIFO", "a folder", "a character device", ... for the file type bits of a mode.
std::string file_kind_text(unsigned mode);

}  // namespace base
