/*
 * Derives the default model path from the source path, and tells whether two paths lead to one
 * file. The first works on the text alone and never asks the file system; the second does, and
 * falls back on comparing normalised paths when neither file can be found.
 */
#include "zrl/driver/build_paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace zrl::driver {

std::string lowered_model_path(std::string_view source) {
    // Trailing separators and "." steps name no component of their own.
    std::string_view path = source;
    // Removing one kind of ending can expose the other, hence the loop: "a/./" becomes "a/.", then
    // "a".
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(2);
            // "/." would shrink to nothing and lose the root.
            if (path.empty()) path = "/";
            continue;
        }
        break;
    }
    const size_t slash = path.rfind('/');
    std::string_view folder;
    bool has_folder = false;
    std::string_view last = path;
    if (slash != std::string_view::npos) {
        has_folder = true;
        folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
        last = path.substr(slash + 1);
    }
    std::string stem = "model";
    if (!last.empty() && last != "." && last != "..") {
        // A dot in first place belongs to the name, so ".hidden" stays whole, while "a.b.zrl"
        // loses only its last part.
        const size_t dot = last.rfind('.');
        stem = std::string(dot == 0 || dot == std::string_view::npos ? last : last.substr(0, dot));
    }
    std::string name = stem + ".zrlir.json";
    if (!has_folder || folder.empty()) return name;
    std::string out(folder);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

bool names_same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0;
    const bool b_exists = ::stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // A path that exists cannot be the same file as one that does not.
    if (a_exists != b_exists) return false;
    std::error_code ec;
    const auto na =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec).lexically_normal();
    const auto nb =
        std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec).lexically_normal();
    return na == nb;
}

}  // namespace zrl::driver
