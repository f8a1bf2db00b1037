// Linux implementations of the non-window platform services.
#pragma once

#include <mutex>

#include "shell/platform/platform.h"

namespace shell::platform::linux {

class StdioConsole final : public Console {
public:
    void out(std::string_view line) override;
    void err(std::string_view line) override;

private:
    std::mutex mutex_;
};

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point steady_now() override;
    std::chrono::system_clock::time_point system_now() override;
    void sleep_for(std::chrono::milliseconds d) override;
};

// getenv/setenv behind one lock; other threads must not change the environment directly.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) override;
    Status set(std::string_view name, std::string_view value) override;
    Status unset(std::string_view name) override;
    std::vector<std::pair<std::string, std::string>> snapshot() override;

private:
    std::mutex mutex_;
};

// getrandom(2).
class SystemRandom final : public RandomSource {
public:
    Status fill(std::span<std::byte> out) override;
};

// The Windows-named variables when set, else the XDG base directories.
class XdgKnownFolders final : public KnownFolders {
public:
    explicit XdgKnownFolders(Environment& env) : env_(env) {}
    std::optional<std::filesystem::path> local_app_data() override;
    std::optional<std::filesystem::path> app_data() override;
    std::optional<std::filesystem::path> program_path() override;
    std::filesystem::path temp_dir() override;

private:
    Environment& env_;
};

// Keys are folders, values are files "<name>.value" holding the text, under
// $XDG_CONFIG_HOME/corvane/registry (current user) and the first of $XDG_CONFIG_DIRS
// (/etc/xdg) + corvane/registry (local machine). Writes replace files atomically.
class FileKeyValueStore final : public KeyValueStore {
public:
    explicit FileKeyValueStore(Environment& env);
    bool key_exists(Hive hive, std::string_view key) override;
    std::optional<std::string> read_string(Hive hive, std::string_view key, std::string_view name) override;
    Status create_key(Hive hive, std::string_view key) override;
    Status write_string(Hive hive, std::string_view key, std::string_view name,
                        std::string_view value) override;

private:
    std::expected<std::filesystem::path, std::string> key_folder(Hive hive, std::string_view key) const;
    std::filesystem::path user_root_;
    std::filesystem::path machine_root_;
};

}  // namespace shell::platform::linux
