/*
 * Reads and writes two small JSON files, the configuration and the window-behaviour state, in the
 * edition's data folder. Loading the configuration tries the key-value store, the user's file, an
 * installed default and a built-in one in turn, and what comes from the store or is built in goes
 * back out through save_config. The window state has its file alone and otherwise takes default
 * values. Changing one of its fields is a load, an edit and a save of the whole record.
 */
#include "shell/app/settings.h"

#include <system_error>

#include "base/atomic_file.h"
#include "shell/app/strict_json.h"

namespace shell::app {

namespace fs = std::filesystem;
using platform::Hive;

namespace {

// A settings file is read only when it is a regular file of a settings file's size.
std::expected<std::string, std::string> read_settings_file(const fs::path& path) {
    return base::read_small_regular_file(path.string(), settings_file_max_bytes);
}

// Saving replaces the file by rename, also when a FIFO or a device stands in its place.
std::expected<void, std::string> write_settings_file(const fs::path& path, std::string_view text) {
    return base::replace_file(path.string(), text, {.replace_special = true});
}

}  // namespace

std::expected<AppConfig, std::string> parse_app_config(std::string_view text) {
    auto json = parse_strict_json(text);
    if (!json) return std::unexpected(json.error());
    AppConfig c;
    RecordReader r(*json, "AppConfig");
    // The && chain stops at the first bad field, so the error is about that one. Only language is
    // required: an absent network_mode stays empty and does not become "standard".
    r.text("language", c.language, true) && r.text("network_mode", c.network_mode, false);
    if (!r.ok()) return std::unexpected(r.error());
    return c;
}

std::expected<std::string, std::string> serialize_app_config(const AppConfig& c) {
    Json j = Json::object();
    j["language"] = c.language;
    j["network_mode"] = c.network_mode;
    return to_pretty_json(j);
}

std::expected<UiState, std::string> parse_ui_state(std::string_view text) {
    auto json = parse_strict_json(text);
    if (!json) return std::unexpected(json.error());
    UiState s;
    RecordReader r(*json, "UiState");
    // A field left out keeps its UiState default, while one of the wrong type fails the whole
    // record.
    r.boolean("minimize_on_close", s.minimize_on_close) &&
        r.boolean("close_behavior_asked", s.close_behavior_asked) &&
        r.optional_text("close_behavior", s.close_behavior);
    if (!r.ok()) return std::unexpected(r.error());
    return s;
}

std::expected<std::string, std::string> serialize_ui_state(const UiState& s) {
    Json j = Json::object();
    j["minimize_on_close"] = s.minimize_on_close;
    j["close_behavior_asked"] = s.close_behavior_asked;
    j["close_behavior"] = s.close_behavior ? Json(*s.close_behavior) : Json(nullptr);
    return to_pretty_json(j);
}

fs::path Settings::data_dir() {
    auto base = folders_.local_app_data();
    if (!base) base = folders_.app_data();
    return base.value_or(fs::path(".")) / appdata_subdir_;
}

fs::path Settings::config_path() {
    return data_dir() / "config.json";
}
fs::path Settings::ui_state_path() {
    // Derived from config_path() so that both files stay in one folder.
    return config_path().replace_filename("ui_state.json");
}

AppConfig Settings::load_config() {
    // 1. The store, when its key holds a language; a value longer than any language tag is
    // not one.
    constexpr std::size_t max_language_bytes = 32;
    // A key without a Language, or with one of 33 bytes or more, falls through to the user's file.
    if (store_.key_exists(Hive::current_user, hkcu_key_)) {
        if (auto language = store_.read_string(Hive::current_user, hkcu_key_, "Language");
            language && language->size() <= max_language_bytes) {
            // The pair comes from the store alone: nothing of the user's file is merged in.
            AppConfig c{
                *language,
                store_.read_string(Hive::current_user, hkcu_key_, "NetworkMode").value_or("standard")};
            // The save that follows rewrites the user's file to match the store; the load succeeds
            // even if it fails.
            console_.out("[Config] Loaded from registry: language=" + c.language);
            (void)save_config(c);
            return c;
        }
    }
    // 2. The user's file.
    if (auto text = read_settings_file(config_path())) {
        // A file that cannot be read or parsed is passed over without a console line.
        if (auto c = parse_app_config(*text)) {
            console_.out("[Config] Loaded language: " + c->language);
            return *c;
        }
    }
    // 3. The first installed candidate that exists, and only that one.
    if (auto program = folders_.program_path(); program && program->has_parent_path()) {
        const fs::path dir = program->parent_path();
        const fs::path candidates[] = {dir / "config.json", dir / "config" / "config.json",
                                       dir / "resources" / "config.json",
                                       dir / "resources" / "config" / "config.json"};
        for (const fs::path& candidate : candidates) {
            std::error_code ec;
            // With an error code exists() does not throw, and a path it cannot check counts as
            // absent.
            if (!fs::exists(candidate, ec)) continue;
            console_.out("[Config] Config bundle trouvee: " + candidate.string());
            auto text = read_settings_file(candidate);
            auto c = text ? parse_app_config(*text) : std::unexpected(text.error());
            if (c) {
                console_.out("[Config] Premier lancement - config bundle (" + c->language + ")");
                // The text is copied as it stands, so formatting and unknown fields survive, and
                // the store is not written.
                fs::create_directories(data_dir(), ec);
                (void)write_settings_file(config_path(), *text);
                return *c;
            }
            // An invalid first find ends the search: a valid resources/config.json does not make
            // up for a broken config/config.json.
            break;
        }
    }
    // 4. The default.
    console_.out("[Config] Aucun config.json, creation du defaut (fr)");
    // Saving the default also puts "fr" in the store, which then answers first at the next load.
    AppConfig c{"fr", "standard"};
    (void)save_config(c);
    return c;
}

platform::Status Settings::save_config(const AppConfig& c) {
    std::error_code ec;
    fs::create_directories(config_path().parent_path(), ec);
    if (ec) return std::unexpected("Failed to create config directory: " + ec.message());
    auto json = serialize_app_config(c);
    if (!json) return std::unexpected("Failed to serialize config: " + json.error());
    // The file goes first: when it cannot be written, the store is left untouched.
    if (auto w = write_settings_file(config_path(), *json); !w)
        return std::unexpected("Failed to write config: " + w.error());
    // The store is best effort: its failures never fail the save.
    if (auto k = store_.create_key(Hive::current_user, hkcu_key_); k)
        (void)store_.write_string(Hive::current_user, hkcu_key_, "Language", c.language);
    console_.out("[Config] Saved language: " + c.language);
    return {};
}

std::string Settings::app_language() {
    // This is a full load, with its console lines and possible writes.
    return load_config().language;
}

UiState Settings::load_ui_state() {
    auto text = read_settings_file(ui_state_path());
    if (!text) return UiState{};
    return parse_ui_state(*text).value_or(UiState{});
}

platform::Status Settings::save_ui_state(const UiState& s) {
    std::error_code ec;
    fs::create_directories(ui_state_path().parent_path(), ec);
    auto json = serialize_ui_state(s);
    if (!json) return std::unexpected(json.error());
    return write_settings_file(ui_state_path(), *json);
}

std::string Settings::effective_close_behavior() {
    const UiState s = load_ui_state();
    // An explicit choice wins over minimize_on_close. The comparison is exact, so an unset value
    // or "Zone" counts as no choice.
    if (s.close_behavior == "zone") return "zone";
    if (s.close_behavior == "quitter") return "quitter";
    return s.minimize_on_close ? "zone" : "quitter";
}

platform::Status Settings::store_close_behavior_asked(bool asked) {
    // Loading first keeps the other two fields; over an unreadable file they restart from their
    // defaults.
    UiState s = load_ui_state();
    s.close_behavior_asked = asked;
    return save_ui_state(s);
}

}  // namespace shell::app
