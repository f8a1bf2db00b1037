#include "base/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
namespace {

std::string os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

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
        if (target.front() != '/' && path.find('/') != std::string::npos) target = folder_of(path) + "/" + target;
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
        return std::unexpected(std::string("the file changed while it was being written; it is left as it is"));
    }
    auto written = write_all(fd, content);
    if (::close(fd) != 0 && written) return std::unexpected(os_error(errno));
    return written;
}

// A regular file or a new one: a temporary file beside it, renamed over it when complete.
std::expected<void, std::string> write_by_rename(const std::string& path, const struct stat* existing,
                                                 std::string_view content) {
    std::string tmpl = folder_of(path) + "/." + name_of(path) + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(os_error(errno));

    auto fail = [&](int err) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return std::unexpected(os_error(err));
    };

    if (existing != nullptr) {
        // The owner first: changing it may clear the set-id bits, which the mode restores.
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())
            (void)::fchown(fd, existing->st_uid, existing->st_gid);
        if (::fchmod(fd, existing->st_mode & 07777) != 0) return fail(errno);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    }

    if (auto written = write_all(fd, content); !written) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return written;
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return std::unexpected(os_error(err));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return std::unexpected(os_error(err));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> replace_file(const std::string& path, std::string_view content, ReplaceRules rules) {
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
        return std::unexpected("the file is read-only (mode " + mode_text(st.st_mode) + "); it is left as it is");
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(os_error(EISDIR));
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(os_error(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace base
