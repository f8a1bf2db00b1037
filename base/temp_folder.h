// Private temporary folders: created with a fresh unpredictable name and mode 0700, and
// removed as a whole tree without ever following a symbolic link planted inside.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base {

// The system's temporary folder: TMPDIR when it is set to an absolute path, else "/tmp".
std::string system_temp_folder();

// Removes a file or a folder with everything below it. Symbolic links are removed, never
// followed, also when `path` itself is one. A missing path is not an error.
std::expected<void, std::string> remove_tree(const std::string& path);

class TempFolder {
public:
    // Creates "<parent>/<prefix>XXXXXX" (six random characters) with mode 0700.
    static std::expected<TempFolder, std::string> create(std::string_view prefix);
    static std::expected<TempFolder, std::string> create_in(const std::string& parent,
                                                            std::string_view prefix);

    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Removes the folder unless it was kept or already removed.
    ~TempFolder();

    const std::string& path() const { return path_; }
    // "<path>/<name>".
    std::string file(std::string_view name) const;
    // Removes the folder now and reports a failure.
    std::expected<void, std::string> remove();
    // Leaves the folder in place when this object goes; returns its path.
    std::string keep();

private:
    explicit TempFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace base
