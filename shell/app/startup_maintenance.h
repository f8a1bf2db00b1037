// Work done before any window exists: the live-instance check, the clean-up of backends
// left by earlier runs, and the renewal of caches after the installation changed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/backend_supervisor.h"
#include "shell/platform/platform.h"
#include "shell/platform/processes.h"

namespace shell::app {

enum class LiveInstance {
    none,     // this instance holds the lock
    alive,    // another instance holds it
    unknown,  // no lock can be made: another instance may run unseen
};
// Whether another instance holds the lock; retries every 150 ms until `allowed_wait` has
// passed. A lock that cannot be made at all lets this instance run.
LiveInstance detect_live_instance(platform::InstanceLock& lock, std::string_view appdata_subdir,
                                  platform::Clock& clock, platform::Console& console,
                                  std::chrono::seconds allowed_wait);

// Ends this installation's backends left running and traces what it ended; with the lock
// state unknown it ends nothing.
void orphelins(BackendSupervisor& backend);

// version "|" size of the program in bytes "|" its last-write time in seconds since 1970.
std::string installation_stamp(const std::optional<std::filesystem::path>& program);

// The web views' data folder, whose cache folders the renewal empties.
std::filesystem::path webview_data_dir(const std::filesystem::path& local_app_data);
// Where the web views keep their persistent data and their caches.
std::filesystem::path webview_storage_dir(const std::filesystem::path& local_app_data);
std::filesystem::path webview_cache_dir(const std::filesystem::path& local_app_data);

bool remove_dir_logged(const std::filesystem::path& folder);
bool renew_cache_dir(const std::filesystem::path& folder);

void mise_a_jour(platform::KnownFolders& folders, std::string_view appdata_subdir, bool other_instance_alive);

}  // namespace shell::app
