// The shell's configuration (language, network mode) and window-behaviour settings.
// Nothing is cached: every operation reads the files (and the store) anew.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/platform/console.h"
#include "shell/platform/key_value_store.h"
#include "shell/platform/known_folders.h"
#include "shell/platform/result.h"

namespace shell::app {

struct AppConfig {
    std::string language;
    std::string network_mode;
};

struct UiState {
    bool minimize_on_close = false;
    bool close_behavior_asked = false;
    std::optional<std::string> close_behavior;
};

std::expected<AppConfig, std::string> parse_app_config(std::string_view text);
std::expected<std::string, std::string> serialize_app_config(const AppConfig& config);
std::expected<UiState, std::string> parse_ui_state(std::string_view text);
std::expected<std::string, std::string> serialize_ui_state(const UiState& state);

class Settings {
public:
    // `appdata_subdir` and `hkcu_key` come from the running edition.
    Settings(platform::KnownFolders& folders, platform::KeyValueStore& store, platform::Console& console,
             std::string appdata_subdir, std::string hkcu_key)
        : folders_(folders),
          store_(store),
          console_(console),
          appdata_subdir_(std::move(appdata_subdir)),
          hkcu_key_(std::move(hkcu_key)) {}

    // LOCALAPPDATA, else APPDATA, else the current folder; then the edition's folder.
    std::filesystem::path data_dir();
    std::filesystem::path config_path();
    std::filesystem::path ui_state_path();

    AppConfig load_config();
    platform::Status save_config(const AppConfig& config);
    std::string app_language();

    UiState load_ui_state();
    platform::Status save_ui_state(const UiState& state);
    // "zone" or "quitter".
    std::string effective_close_behavior();
    platform::Status store_close_behavior_asked(bool asked);

private:
    platform::KnownFolders& folders_;
    platform::KeyValueStore& store_;
    platform::Console& console_;
    std::string appdata_subdir_;
    std::string hkcu_key_;
};

}  // namespace shell::app
