/*
 * Creates uniquely named folders and removes whole trees, with TempFolder as the owner of one such
 * path. remove_tree walks depth first over a stack of open directories and works relative to their
 * descriptors, so a link inside the tree is removed and its target left alone. It carries on past
 * entries that it cannot remove and reports the first error at the end. An empty path in a
 * TempFolder means that it owns nothing, and moving, keep and remove all rely on that.
 */
#include "base/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/process.h"

namespace base {
namespace {

// Deeper trees are refused rather than holding one descriptor per level without bound.
constexpr std::size_t max_depth = 256;

struct Level {
    DIR* dir;
    std::string name;  // the folder's name in its parent
};

int open_folder_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens a sub-folder for removal; a folder without search or read permission is given them
// first (it belongs to us: it lies inside a folder we created).
int open_for_removal(int parent, const char* name) {
    int fd = open_folder_at(parent, name);
    if (fd < 0 && errno == EACCES) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            ::fchmodat(parent, name, 0700, AT_SYMLINK_NOFOLLOW) == 0) {
            fd = open_folder_at(parent, name);
        } else {
            // The calls above may have changed errno; the caller should see why the open failed.
            errno = EACCES;
        }
    }
    return fd;
}

}  // namespace

std::string system_temp_folder() {
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && env[0] == '/') {
        std::string dir(env);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    return "/tmp";
}

std::expected<void, std::string> remove_tree(const std::string& path) {
    // unlink would answer ENOENT for an empty path, which counts as success below.
    if (path.empty()) return std::unexpected(os_error_text(EINVAL));
    // A path that is not a folder (a file, or a link to anything) is removed as it is.
    if (::unlink(path.c_str()) == 0) return {};
    if (errno == ENOENT) return {};
    // Linux answers EISDIR for a folder and POSIX names EPERM, so either one leads on to the walk.
    if (errno != EISDIR && errno != EPERM) return std::unexpected(os_error_text(errno));

    int root = open_for_removal(AT_FDCWD, path.c_str());
    if (root < 0) return std::unexpected(os_error_text(errno));
    std::vector<Level> stack;
    DIR* d = ::fdopendir(root);
    if (d == nullptr) {
        int err = errno;
        ::close(root);
        return std::unexpected(os_error_text(err));
    }
    stack.push_back({d, path});

    int failure = 0;
    while (!stack.empty()) {
        Level& top = stack.back();
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        errno = 0;
        dirent* entry = ::readdir(top.dir);
        if (entry == nullptr) {
            if (errno != 0 && failure == 0) failure = errno;
            std::string name = std::move(top.name);
            ::closedir(top.dir);
            stack.pop_back();
            // A finished folder is removed through its parent's descriptor, and the root by its
            // path. For /tmp/a holding b, first "b" goes relative to a, then "/tmp/a" itself.
            int parent = stack.empty() ? AT_FDCWD : ::dirfd(stack.back().dir);
            if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && failure == 0)
                failure = errno;
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        int here = ::dirfd(top.dir);
        if (::unlinkat(here, name, 0) == 0 || errno == ENOENT) continue;
        if (errno != EISDIR && errno != EPERM) {
            if (failure == 0) failure = errno;
            continue;
        }
        // The root counts as a level. A refused folder also makes its ancestors fail as not empty,
        // but ELOOP came first and is kept.
        if (stack.size() >= max_depth) {
            if (failure == 0) failure = ELOOP;
            continue;
        }
        int sub = open_for_removal(here, name);
        if (sub < 0) {
            if (failure == 0) failure = errno;
            continue;
        }
        DIR* subdir = ::fdopendir(sub);
        if (subdir == nullptr) {
            if (failure == 0) failure = errno;
            ::close(sub);
            continue;
        }
        // The push may move the stack's elements, so top is not used after it and is taken afresh
        // on each round.
        stack.push_back({subdir, name});
    }
    if (failure != 0) return std::unexpected(os_error_text(failure));
    return {};
}

std::expected<TempFolder, std::string> TempFolder::create(std::string_view prefix) {
    return create_in(system_temp_folder(), prefix);
}

std::expected<TempFolder, std::string> TempFolder::create_in(const std::string& parent,
                                                             std::string_view prefix) {
    std::string tmpl = parent;
    if (tmpl.empty() || tmpl.back() != '/') tmpl += '/';
    tmpl.append(prefix);
    tmpl += "XXXXXX";
    // mkdtemp creates the folder with mode 0700 whatever the umask.
    if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(os_error_text(errno));
    // mkdtemp has replaced the six X's in place, so tmpl now holds the real name.
    return TempFolder(std::move(tmpl));
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from string has no specified content; clearing it keeps two objects from removing
    // the same folder.
    other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    // Assigning an object to itself would otherwise delete the folder that it holds.
    if (this != &other) {
        (void)remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFolder::~TempFolder() {
    (void)remove();
}

std::string TempFolder::file(std::string_view name) const {
    std::string p = path_;
    p += '/';
    p.append(name);
    return p;
}

std::expected<void, std::string> TempFolder::remove() {
    if (path_.empty()) return {};
    auto r = remove_tree(path_);
    // The path is dropped even when removal failed, so a later call, or the destructor, does
    // nothing and does not try again.
    path_.clear();
    return r;
}

// Gives up ownership: the destructor then leaves the folder in place, and removing it is up to the
// caller.
std::string TempFolder::keep() {
    std::string p = std::move(path_);
    path_.clear();
    return p;
}

}  // namespace base
