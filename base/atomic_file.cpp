#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace base {
namespace {

std::string os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// The system cuts a path at its first NUL byte, so a path holding one would name another file.
bool holds_nul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}
constexpr const char* nul_in_path = "the path holds a NUL byte";

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string mode_text(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

// The kind of a file that is neither regular, a character device nor a FIFO.
const char* other_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "of an unknown kind";
}

// The path a chain of symbolic links ends at (the path itself when it is no link). The
// end need not exist.
std::expected<std::string, std::string> follow_links(std::string path) {
    constexpr int kMaxLinks = 40;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0) return std::unexpected(os_error(errno));
            if (static_cast<size_t>(n) < target.size()) {
                target.resize(static_cast<size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.empty()) return std::unexpected(os_error(ENOENT));
        if (target.front() != '/' && path.find('/') != std::string::npos)
            target = folder_of(path) + "/" + target;
        path = std::move(target);
    }
    return std::unexpected(os_error(ELOOP));
}

std::expected<void, std::string> write_all(int fd, std::string_view content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

// A character device or FIFO: opened and written as it is.
std::expected<void, std::string> write_in_place(const std::string& path, std::string_view content) {
    int fd;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return std::unexpected(os_error(errno));
    // What was opened is what was judged: a file put there meanwhile is not written.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        return std::unexpected(
            std::string("the file changed while it was being written; it is left as it is"));
    }
    auto written = write_all(fd, content);
    if (::close(fd) != 0 && written) return std::unexpected(os_error(errno));
    return written;
}

// Six random characters for a temporary name.
std::string random_suffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto seed =
            static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string out;
    for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
    return out;
}

// The file being written: unnamed (O_TMPFILE) where the file system allows, so that a
// process killed while writing leaves nothing behind, else named beside the target.
struct TempFile {
    int fd = -1;
    std::string name;  // set once the file has a name in the folder

    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!name.empty()) ::unlink(name.c_str());
    }
};

std::expected<void, std::string> open_temp(TempFile& tmp, const std::string& folder,
                                           const std::string& stem) {
    tmp.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (tmp.fd >= 0) return {};
    // Only a file system without unnamed files falls back to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(os_error(errno));
    std::string tmpl = stem + "XXXXXX";
    tmp.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (tmp.fd < 0) return std::unexpected(os_error(errno));
    tmp.name = std::move(tmpl);
    return {};
}

// Gives an unnamed file a name in its folder; a named one has it already.
std::expected<void, std::string> name_temp(TempFile& tmp, const std::string& stem) {
    if (!tmp.name.empty()) return {};
    const std::string self = "/proc/self/fd/" + std::to_string(tmp.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + random_suffix();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tmp.name = std::move(name);
            return {};
        }
        if (errno != EEXIST) return std::unexpected(os_error(errno));
    }
    return std::unexpected(os_error(EEXIST));
}

// A regular file or a new one: a temporary file beside it, renamed over it when complete.
std::expected<void, std::string> write_by_rename(const std::string& path, const struct stat* existing,
                                                 std::string_view content) {
    const std::string stem = folder_of(path) + "/." + name_of(path) + ".tmp-";
    TempFile tmp;
    if (auto opened = open_temp(tmp, folder_of(path), stem); !opened) return opened;

    if (existing != nullptr) {
        // The owner first: changing it may clear the set-id bits, which the mode restores.
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())
            (void)::fchown(tmp.fd, existing->st_uid, existing->st_gid);
        if (::fchmod(tmp.fd, existing->st_mode & 07777) != 0) return std::unexpected(os_error(errno));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(tmp.fd, 0666 & ~mask) != 0) return std::unexpected(os_error(errno));
    }

    if (auto written = write_all(tmp.fd, content); !written) return written;
    if (::fsync(tmp.fd) != 0) return std::unexpected(os_error(errno));
    // Named only now that it is complete, and renamed at once.
    if (auto named = name_temp(tmp, stem); !named) return named;
    if (::rename(tmp.name.c_str(), path.c_str()) != 0) return std::unexpected(os_error(errno));
    tmp.name.clear();
    const int fd = std::exchange(tmp.fd, -1);
    if (::close(fd) != 0) return std::unexpected(os_error(errno));
    return {};
}

}  // namespace

std::expected<void, std::string> replace_file(const std::string& path, std::string_view content,
                                              ReplaceRules rules) {
    if (holds_nul(path)) return std::unexpected(std::string(nul_in_path));
    // A device or FIFO is opened through the path itself: the links of /dev/stdout and
    // /proc/self/fd/N name a pipe or terminal that no path reaches otherwise.
    struct stat resolved {};
    if (::stat(path.c_str(), &resolved) == 0 && !S_ISREG(resolved.st_mode) && !S_ISDIR(resolved.st_mode)) {
        if (rules.replace_special) return write_by_rename(path, nullptr, content);
        if (S_ISCHR(resolved.st_mode) || S_ISFIFO(resolved.st_mode)) return write_in_place(path, content);
    }
    auto target = follow_links(path);
    if (!target) return std::unexpected(std::move(target.error()));
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0) {
        if (errno != ENOENT) return std::unexpected(os_error(errno));
        return write_by_rename(*target, nullptr, content);
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return write_in_place(*target, content);
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(std::string("this is ") + other_kind(st.st_mode) +
                               ", not a regular file; it is left as it is");
    }
    if (rules.refuse_read_only && (st.st_mode & S_IWUSR) == 0) {
        return std::unexpected("the file is read-only (mode " + mode_text(st.st_mode) +
                               "); it is left as it is");
    }
    if (rules.refuse_unwritable) {
        // Opened as a truncation would open it, without truncating: nothing is changed.
        const int fd = ::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return std::unexpected("the file cannot be opened for writing: " + os_error(errno) +
                                   "; it is left as it is");
        ::close(fd);
    }
    if (st.st_nlink > 1) {
        return std::unexpected("the file has " + std::to_string(st.st_nlink) +
                               " hard links and a new file would split it from its other names; it is left "
                               "as it is");
    }
    return write_by_rename(*target, &st, content);
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content) {
    return replace_file(path, content);
}

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
    auto text = read_file_bounded(path, {});
    if (!text) return std::unexpected(std::move(text.error().text));
    return std::move(*text);
}

namespace {

// An open file whose kind and size passed the limits.
struct OpenFile {
    int fd = -1;
    struct stat st {};
};

std::unexpected<ReadError> system_error(int err) {
    return std::unexpected(ReadError{ReadError::Kind::system, os_error(err)});
}
std::unexpected<ReadError> too_large() {
    return std::unexpected(ReadError{ReadError::Kind::too_large, "the file is too large"});
}

std::expected<OpenFile, ReadError> open_bounded(const std::string& path, ReadLimits limits) {
    if (holds_nul(path)) return std::unexpected(ReadError{ReadError::Kind::system, nul_in_path});
    if (limits.regular_only) {
        // Judged before it is opened: opening a device may already act on it.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return std::unexpected(ReadError{ReadError::Kind::not_regular, "not a regular file"});
    }
    // Opening a FIFO blocks until it has a writer, unless it is opened without blocking.
    OpenFile f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (limits.regular_only ? O_NONBLOCK : 0));
    if (f.fd < 0) return system_error(errno);
    if (::fstat(f.fd, &f.st) != 0) {
        const int err = errno;
        ::close(f.fd);
        return system_error(err);
    }
    if (S_ISDIR(f.st.st_mode)) {
        ::close(f.fd);
        return system_error(EISDIR);
    }
    if (limits.regular_only && !S_ISREG(f.st.st_mode)) {
        ::close(f.fd);
        return std::unexpected(ReadError{ReadError::Kind::not_regular, "not a regular file"});
    }
    if (limits.regular_only) ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    if (S_ISREG(f.st.st_mode) && static_cast<std::uint64_t>(f.st.st_size) > limits.max_bytes) {
        ::close(f.fd);
        return too_large();
    }
    return f;
}

// Reads the open file to its end and closes it.
std::expected<std::string, ReadError> read_open(const OpenFile& f, ReadLimits limits) {
    std::string out;
    if (S_ISREG(f.st.st_mode) && f.st.st_size > 0) out.reserve(static_cast<size_t>(f.st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(f.fd);
            return system_error(err);
        }
        if (n == 0) break;
        // A file that grows, or one with no size of its own, is held to the cap as it is read.
        if (static_cast<std::uint64_t>(n) > limits.max_bytes - out.size()) {
            ::close(f.fd);
            return too_large();
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(f.fd);
    return out;
}

}  // namespace

std::expected<std::string, ReadError> read_file_bounded(const std::string& path, ReadLimits limits) {
    auto f = open_bounded(path, limits);
    if (!f) return std::unexpected(std::move(f.error()));
    return read_open(*f, limits);
}

FileText::FileText(const void* mapping, std::size_t size)
    : mapping_(mapping), view_(static_cast<const char*>(mapping), size) {}

FileText::FileText(FileText&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), text_(std::move(other.text_)) {
    view_ = mapping_ != nullptr ? other.view_ : std::string_view(text_);
    other.view_ = {};
}

FileText& FileText::operator=(FileText&& other) noexcept {
    if (this != &other) {
        unmap();
        mapping_ = std::exchange(other.mapping_, nullptr);
        text_ = std::move(other.text_);
        view_ = mapping_ != nullptr ? other.view_ : std::string_view(text_);
        other.view_ = {};
    }
    return *this;
}

FileText::~FileText() {
    unmap();
}

void FileText::unmap() {
    if (mapping_ != nullptr) ::munmap(const_cast<void*>(mapping_), view_.size());
    mapping_ = nullptr;
    view_ = {};
}

std::expected<FileText, ReadError> map_file_bounded(const std::string& path, ReadLimits limits) {
    auto f = open_bounded(path, limits);
    if (!f) return std::unexpected(std::move(f.error()));
    if (S_ISREG(f->st.st_mode) && f->st.st_size > 0) {
        const auto size = static_cast<size_t>(f->st.st_size);
        // Populated at once: one call instead of a fault every few pages as the text is read.
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, f->fd, 0);
        if (p != MAP_FAILED) {
            ::close(f->fd);
            return FileText(p, size);
        }
    }
    // Not mappable (a pipe, a device, an empty or a special file): read like any stream.
    auto text = read_open(*f, limits);
    if (!text) return std::unexpected(std::move(text.error()));
    return FileText(std::move(*text));
}

namespace {

std::string not_regular(const std::string& path, mode_t mode) {
    return path + " is not a regular file (" + file_kind_text(mode) + ")";
}

}  // namespace

std::string file_kind_text(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a FIFO";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "an unknown kind of file";
    }
}

std::expected<void, std::string> replace_file_keeping_links(const std::string& path, std::string_view content,
                                                            ReplaceRules rules) {
    if (holds_nul(path)) return std::unexpected(std::string(nul_in_path));
    auto target = follow_links(path);
    if (!target) return std::unexpected(target.error());
    struct stat st {};
    if (::lstat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::unexpected(not_regular(path, st.st_mode));
    return replace_file(path, content, rules);
}

std::expected<std::string, std::string> read_regular_file(const std::string& path) {
    auto text = read_file_bounded(path, ReadLimits{.regular_only = true});
    if (text) return std::move(*text);
    // A folder fails its read before it is judged: name the kind either way.
    struct stat st {};
    if (!holds_nul(path) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::unexpected(not_regular(path, st.st_mode));
    return std::unexpected(std::move(text.error().text));
}

std::expected<std::string, std::string> read_small_regular_file(const std::string& path,
                                                                std::uint64_t max_bytes) {
    auto text = read_file_bounded(path, ReadLimits{.max_bytes = max_bytes, .regular_only = true});
    if (text) return std::move(*text);
    switch (text.error().kind) {
        case ReadError::Kind::too_large:
            return std::unexpected("larger than " + std::to_string(max_bytes) + " bytes");
        case ReadError::Kind::not_regular: {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0)
                return std::unexpected("not a regular file (" + file_kind_text(st.st_mode) + ")");
            return std::unexpected(std::string("not a regular file"));
        }
        case ReadError::Kind::system:
            break;
    }
    return std::unexpected(std::move(text.error().text));
}

}  // namespace base
