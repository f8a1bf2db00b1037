// Folders the shell keeps its files in.
#pragma once

#include <filesystem>
#include <optional>

namespace shell::platform {

class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // The per-user local data folder (LOCALAPPDATA when set), if any.
    virtual std::optional<std::filesystem::path> local_app_data() = 0;
    // The per-user roaming data folder (APPDATA when set), if any.
    virtual std::optional<std::filesystem::path> app_data() = 0;
    // The running program's own path, if it can be determined.
    virtual std::optional<std::filesystem::path> program_path() = 0;
    // The folder of the temporary files.
    virtual std::filesystem::path temp_dir() = 0;
};

}  // namespace shell::platform
