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

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content) {
    std::string tmpl = folder_of(path) + "/." ;
    const auto slash = path.rfind('/');
    tmpl += (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(os_error(errno));

    auto fail = [&](int err) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return std::unexpected(os_error(err));
    };

    // Keep the permissions of a file being replaced; new files get the usual 0666 & ~umask.
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return std::unexpected(os_error(err));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return std::unexpected(os_error(err));
    }
    return {};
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

namespace {

constexpr int max_link_hops = 40;

// The path with every symbolic link at its end followed; a missing final target is kept as
// the path to create.
std::expected<std::string, std::string> follow_links(std::string path) {
    for (int hops = 0; hops < max_link_hops; ++hops) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            return std::unexpected(os_error(errno));
        }
        if (!S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return std::unexpected(os_error(errno));
        target.resize(static_cast<size_t>(n));
        path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
    }
    return std::unexpected(os_error(ELOOP));
}

std::expected<void, std::string> write_all(int fd, std::string_view content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

std::string not_regular(const std::string& path, mode_t mode) {
    return path + " is not a regular file (" + file_kind_text(mode) + ")";
}

}  // namespace

std::string file_kind_text(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        case S_IFLNK: return "a symbolic link";
        default: return "an unknown kind of file";
    }
}

std::expected<void, std::string> replace_file_keeping_links(const std::string& path, std::string_view content) {
    auto target = follow_links(path);
    if (!target) return std::unexpected(target.error());
    struct stat st{};
    if (::lstat(target->c_str(), &st) != 0) {
        if (errno != ENOENT) return std::unexpected(os_error(errno));
        return write_file_atomically(*target, content);
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(path, st.st_mode));
    if (st.st_nlink <= 1) return write_file_atomically(*target, content);

    // Hard-linked: rewrite in place, the new content being complete before the first byte.
    int fd = ::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat opened{};
    if (::fstat(fd, &opened) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(os_error(err));
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return std::unexpected(not_regular(path, opened.st_mode));
    }
    auto w = write_all(fd, content);
    if (w && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) w = std::unexpected(os_error(errno));
    if (w && ::fsync(fd) != 0) w = std::unexpected(os_error(errno));
    if (::close(fd) != 0 && w) w = std::unexpected(os_error(errno));
    return w;
}

std::expected<std::string, std::string> read_regular_file(const std::string& path) {
    // Non-blocking open: a FIFO without a writer must not hold the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(os_error(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(not_regular(path, st.st_mode));
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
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
