// Editions of the product and add-on modules.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/strict_json.h"
#include "shell/platform/console.h"
#include "shell/platform/environment.h"
#include "shell/platform/known_folders.h"

namespace shell::app {

struct EditionManifest {
    std::string id;
    std::string display_name;
    std::string short_name;
    std::string backend_name;
    std::string appdata_subdir;
    std::string hkcu_key;
    std::string install_dir;
    std::string family;
    std::optional<std::vector<std::string>> modules;
    std::optional<std::vector<std::string>> modules_embarques;
};

struct EditionInfo {
    std::string id;
    std::string display_name;
    std::string family;
    std::string accent_color_hex;
    bool is_current = false;
};

inline constexpr std::string_view default_backend_name = "corvane_backend";
inline constexpr std::string_view default_hkcu_key = "Software\\Corvane";
inline constexpr std::string_view default_display_name = "Corvane";

EditionManifest default_edition_manifest();

// Reads "edition_manifest.json". Besides the JSON rules (a repeated member, a wrong type, a
// missing `id` or `display_name`, trailing content), `appdata_subdir` and `backend_name`
// must be plain file names: they become folder and file names.
std::expected<EditionManifest, std::string> parse_edition_manifest(std::string_view text);

// The edition beside the program (`app_dir` none: the program's folder is unknown), or the
// built-in default with one line on the console.
EditionManifest load_edition_manifest(const std::optional<std::filesystem::path>& app_dir,
                                      platform::Console& console);

std::string backend_exe_name_triple(const EditionManifest& edition);
std::string backend_exe_name(const EditionManifest& edition);

Json serialize_edition_info(const EditionInfo& info);
std::vector<EditionInfo> list_known_editions(std::string_view current_id);
EditionInfo current_edition_info(const EditionManifest& edition);

// The running edition and its add-on modules, each computed once and then read-only.
class Editions {
public:
    Editions(platform::KnownFolders& folders, platform::Environment& environment, platform::Console& console)
        : folders_(folders), environment_(environment), console_(console) {}

    // The first caller loads the edition, concurrent callers wait; read-only afterwards.
    const EditionManifest& ensure_edition_manifest();
    const EditionManifest& manifest() { return ensure_edition_manifest(); }
    const std::string& edition_id() { return manifest().id; }
    const std::string& edition_display_name() { return manifest().display_name; }
    const std::string& edition_appdata_subdir() { return manifest().appdata_subdir; }
    const std::string& edition_hkcu_key() { return manifest().hkcu_key; }
    // The program's folder, or "." when unknown.
    std::filesystem::path app_dir();
    std::optional<std::filesystem::path> complements_root();
    // The add-on module list, scanned on first use.
    const std::vector<std::string>& complements();
    bool module_allowed(std::string_view id);

private:
    std::optional<std::filesystem::path> program_dir();
    std::vector<std::string> scan_complements();

    platform::KnownFolders& folders_;
    platform::Environment& environment_;
    platform::Console& console_;
    std::once_flag manifest_once_;
    std::once_flag complements_once_;
    EditionManifest manifest_;
    std::vector<std::string> complements_;
};

}  // namespace shell::app
