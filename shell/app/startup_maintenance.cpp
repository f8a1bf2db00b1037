/*
 * Finds out whether another instance holds the lock, ends leftover backends, and clears runtime
 * and web view caches once the program's stamp differs from the one in `installation.txt`.
 * Deletions go through `remove_dir_logged`, whose results are gathered into one flag. The new
 * stamp is written only when that flag is still true, so after a partial renewal the next launch
 * starts over.
 */
#include "shell/app/startup_maintenance.h"

#include <array>
#include <fstream>

#include "base/atomic_file.h"
#include "shell/app/boot_trace.h"
#include "shell/app/window_config.h"

namespace shell::app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct CacheFolder {
    std::string_view parent;
    std::string_view folder;
};

// An empty parent puts the folder directly under the web view data folder: {"", "ShaderCache"}
// gives `EBWebView/ShaderCache`. Keep the size equal to the number of entries: a missing one would
// become an empty pair, whose path is the whole data folder, and that would be deleted.
constexpr std::array<CacheFolder, 9> webview_cache_dirs{{
    {"Default", "Cache"},
    {"Default", "Code Cache"},
    {"Default", "GPUCache"},
    {"Default", "DawnCache"},
    {"Default", "DawnGraphiteCache"},
    {"Default", "DawnWebGPUCache"},
    {"", "GrShaderCache"},
    {"", "GraphiteDawnCache"},
    {"", "ShaderCache"},
}};

std::string trim(std::string s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && space(s[i])) ++i;
    return s.substr(i);
}

}  // namespace

LiveInstance detect_live_instance(platform::InstanceLock& lock, std::string_view appdata_subdir,
                                  platform::Clock& clock, platform::Console& console,
                                  std::chrono::seconds allowed_wait) {
    const auto deadline = clock.steady_now() + allowed_wait;
    for (;;) {
        switch (lock.try_acquire(appdata_subdir)) {
            case platform::InstanceLock::Outcome::acquired:
                return LiveInstance::none;
            case platform::InstanceLock::Outcome::failed:
                console.err(
                    "[App] Verrou d'instance indisponible, démarrage sans contrôle d'instance unique");
                return LiveInstance::unknown;
            case platform::InstanceLock::Outcome::held:
                // Tested after the attempt, so even a zero wait tries once. With a wait of 1 s and
                // instant attempts, tries fall at 0, 150, ... 900 and 1050 ms, and the last one
                // gives up.
                if (clock.steady_now() >= deadline) return LiveInstance::alive;
                clock.sleep_for(150ms);
                break;
        }
    }
}

void orphelins(BackendSupervisor& backend) {
    // Without the lock another instance may be running unseen, and its backends could be taken for
    // leftovers.
    if (backend.lock_unknown()) {
        boot_trace("orphelins: verrou d'instance indisponible, nettoyage laissé de côté");
        return;
    }
    const auto ended = backend.end_installation_backends();
    for (const auto& p : ended)
        boot_trace("orphelins: terminé pid=" + std::to_string(p.pid) + " " + p.executable.string());
    if (ended.empty()) boot_trace("orphelins: aucun");
}

std::string installation_stamp(const std::optional<fs::path>& program) {
    std::uintmax_t size = 0;
    long long seconds = 0;
    if (program) {
        std::error_code ec;
        const auto s = fs::file_size(*program, ec);
        std::error_code ec2;
        const auto t = fs::last_write_time(*program, ec2);
        // Both reads must succeed, hence two error codes; otherwise size and time both stay 0 and
        // the stamp ends in "|0|0".
        if (!ec && !ec2) {
            size = s;
            // The epoch of `file_clock` is left to the implementation; the system clock counts
            // from 1970. Earlier times are clamped to 0.
            const auto sys = std::chrono::file_clock::to_sys(t);
            seconds = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
        }
    }
    return std::string(app_version) + "|" + std::to_string(size) + "|" + std::to_string(seconds);
}

fs::path webview_data_dir(const fs::path& local) {
    return local / std::string(app_identifier) / "EBWebView";
}
fs::path webview_storage_dir(const fs::path& local) {
    return webview_data_dir(local) / "Default";
}
fs::path webview_cache_dir(const fs::path& local) {
    return webview_data_dir(local) / "Default" / "Cache";
}

bool remove_dir_logged(const fs::path& folder) {
    std::error_code ec;
    // `symlink_status` looks at a link itself, so a dangling link still counts as present and is
    // removed without following it. A folder already absent counts as success.
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    fs::remove_all(folder, ec);
    if (!ec) return true;
    boot_trace("mise_a_jour: suppression échouée " + folder.string() + " : " + ec.message());
    return false;
}

// The result speaks of the removal only, not of the creation after it.
bool renew_cache_dir(const fs::path& folder) {
    const bool removed = remove_dir_logged(folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    return removed;
}

void mise_a_jour(platform::KnownFolders& folders, std::string_view appdata_subdir, bool other_alive) {
    const auto local = folders.local_app_data();
    if (!local) return;
    const fs::path data = *local / std::string(appdata_subdir);
    const fs::path marker = data / "installation.txt";
    const std::string stamp = installation_stamp(folders.program_path());
    constexpr std::uint64_t max_marker_bytes = 4096;
    // A missing or unreadable marker reads as empty, which never equals a stamp since that holds
    // two "|", so a first run renews.
    if (trim(base::read_small_regular_file(marker.string(), max_marker_bytes).value_or("")) == stamp) return;
    // Leaves the marker untouched, so a later launch still sees the difference.
    if (other_alive) {
        boot_trace("mise_a_jour: autre instance active, renouvellement reporté");
        return;
    }
    boot_trace("mise_a_jour: installation nouvelle, renouvellement des caches");
    bool all = renew_cache_dir(data / "runtime");
    // The call stands left of `&&` so that it runs even after an earlier failure; swapped, one
    // failure would skip the remaining folders.
    all = renew_cache_dir(data / "cache") && all;
    const fs::path web = webview_data_dir(*local);
    std::error_code ec;
    if (!fs::is_directory(web, ec)) {
        boot_trace("mise_a_jour: webview absente de " + web.string());
    } else {
        for (const CacheFolder& c : webview_cache_dirs) {
            const fs::path p = c.parent.empty() ? web / std::string(c.folder)
                                                : web / std::string(c.parent) / std::string(c.folder);
            all = remove_dir_logged(p) && all;
        }
    }
    if (all) {
        fs::create_directories(data, ec);
        (void)base::replace_file(marker.string(), stamp, {.replace_special = true});
        boot_trace("mise_a_jour: caches renouvelés");
    } else {
        boot_trace("mise_a_jour: renouvellement partiel, repris au prochain lancement");
    }
}

}  // namespace shell::app
