// Finding the `zrl` executable: pinned slots, environment, user and system installs, the
// registry store, the shell's own folder, and last the search path.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/strict_json.h"
#include "shell/platform/environment.h"
#include "shell/platform/key_value_store.h"
#include "shell/platform/known_folders.h"

namespace shell::commands {

inline constexpr std::string_view zrl_file_name = "zrl";

// One pinned text, guarded by its own lock.
class PinnedSlot {
public:
    std::optional<std::string> get() const;
    void set(std::optional<std::string> text);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

// Pinned executable path and installation root; in memory only, empty at start.
struct PinnedPaths {
    PinnedSlot executable;
    PinnedSlot root;
};

struct ZrlLocation {
    std::filesystem::path chemin;
    std::string origine;
    bool on_search_path = false;  // the bare name, found through PATH
};

// The program to start for a location: a bare name found on disk is taken in the current
// folder, as the search tested it; only the search-path location is looked up on PATH.
std::filesystem::path runnable_program(const ZrlLocation& location);

// What the search reads.
struct ZrlSearch {
    platform::Environment& environment;
    platform::KnownFolders& folders;
    platform::KeyValueStore& store;
    const PinnedPaths& pinned;
    // The system-wide program folders, before the user's ~/.local/bin.
    std::vector<std::filesystem::path> system_program_folders = {"/usr/local/bin", "/usr/bin"};
};

// The slot's text when it is not blank; else the variable's value when it is set, UTF-8 and
// not blank; else none. The text is handed back untrimmed.
std::optional<std::string> pinned_or_env_candidate(const PinnedSlot& slot, platform::Environment& environment,
                                                   std::string_view variable);

// Stores the text unchanged when it is present and not blank; otherwise empties the slot.
void pin_path(PinnedSlot& slot, const std::optional<std::string>& text);

// The installation root of the search (pinned root, else ZRL_HOME).
std::optional<std::string> zrl_root(const ZrlSearch& search);

// The first candidate that names an existing file (links followed), else the bare name when
// it can be started through the search path with "--version".
std::optional<ZrlLocation> locate_zrl(const ZrlSearch& search);

// Where a program path leads: itself when it holds a "/", else the first executable file of
// that name on the PATH of `environment`.
std::optional<std::filesystem::path> resolve_program(const std::filesystem::path& program,
                                                     platform::Environment& environment);

// The environment of every `zrl` the shell starts: the shell's own without ZRL_ENGINE.
std::vector<std::pair<std::string, std::string>> zrl_child_environment(platform::Environment& environment);

// Command `zrl_epingler`: writes both slots (absent, null or blank empties) and answers null.
std::expected<app::Json, std::string> zrl_epingler(PinnedPaths& pinned,
                                                   const std::optional<std::string>& chemin,
                                                   const std::optional<std::string>& racine);

}  // namespace shell::commands
