/*
 * Builds an ordered list of places where zrl may be, takes the first that is an existing file, and
 * tries the bare name on PATH when none is. Pins and environment are read afresh by each search,
 * so a change counts from the next one. The location found carries the text of its origin;
 * runnable_program makes it fit to start, and resolve_program does the PATH lookup for the probe.
 */
#include "shell/commands/zrl_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/process.h"
#include "base/utf8.h"
#include "shell/commands/zrl_text.h"

namespace shell::commands {
namespace fs = std::filesystem;
namespace {

struct Candidate {
    fs::path path;
    std::string_view origin;
};

// Origin texts, in the order of the search.
constexpr std::string_view origin_pinned = "chemin épinglé";
// Also reported for a pinned root, because zrl_root merges the pin and the variable into one
// value.
constexpr std::string_view origin_home = "ZRL_HOME";
constexpr std::string_view origin_user = "installation utilisateur";
constexpr std::string_view origin_registry = "registre (ZRL\\Cli)";
// Covers the system program folders and the user's ~/.local/bin alike.
constexpr std::string_view origin_programs = "Program Files";
constexpr std::string_view origin_bundled = "livré avec Corvane";
constexpr std::string_view origin_search_path = "PATH";

constexpr std::string_view registry_key = "SOFTWARE\\Corvane\\ZRL\\Cli";
constexpr std::string_view registry_value = "Path";

// Follows links; a folder, a missing or an unreadable path fails.
bool is_file(const fs::path& path) {
    struct stat st {};
    // The NUL test has to come before stat, which would read the path only up to that byte and so
    // test another file.
    return !path.empty() && !holds_nul_byte(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const fs::path& path) {
    return is_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// Only lists paths, in order of precedence. One that leads nowhere raises no error; the search
// simply goes on to the next, even after a bad pin.
std::vector<Candidate> candidates(const ZrlSearch& s) {
    std::vector<Candidate> out;
    const fs::path name(zrl_file_name);
    if (auto exe = pinned_or_env_candidate(s.pinned.executable, s.environment, "CORVANE_ZRL_PATH"))
        out.push_back({fs::path(*exe), origin_pinned});
    if (auto root = zrl_root(s)) {
        out.push_back({fs::path(*root) / name, origin_home});
        out.push_back({fs::path(*root) / "bin" / name, origin_home});
    }
    if (auto local = s.folders.local_app_data())
        out.push_back({*local / "Corvane" / "tools" / "zrl" / name, origin_user});
    // The stored text may name the program or its folder: with "  /opt/reg \n" the trimmed path is
    // taken when it is a file, else "/opt/reg/zrl" is tried.
    if (auto stored = s.store.read_string(platform::Hive::local_machine, registry_key, registry_value)) {
        fs::path p(std::string(trim_white_space(*stored)));
        out.push_back({is_file(p) ? p : p / name, origin_registry});
    }
    for (const auto& folder : s.system_program_folders) out.push_back({folder / name, origin_programs});
    // A relative HOME is skipped, since it would depend on the current folder.
    if (auto home = s.environment.get("HOME"); home && !home->empty() && home->front() == '/')
        out.push_back({fs::path(*home) / ".local" / "bin" / name, origin_programs});
    // Stays the current folder when the program's own path is unknown. The last, empty entry of
    // the list below stands for the program's folder itself.
    fs::path app(".");
    if (auto program = s.folders.program_path(); program && program->has_parent_path())
        app = program->parent_path();
    for (const fs::path& sub : {fs::path("binaries") / "zrl", fs::path("resources") / "binaries" / "zrl",
                                fs::path("zrl"), fs::path()})
        out.push_back({(sub.empty() ? app : app / sub) / name, origin_bundled});
    return out;
}

// The bare name answers when it can be started and awaited, whatever its exit code.
bool search_path_probe(platform::Environment& environment) {
    // Resolved here against the given environment, so its PATH decides and not that of the
    // process.
    auto program = resolve_program(fs::path(zrl_file_name), environment);
    if (!program) return false;
    base::SpawnOptions o;
    o.argv = {program->string(), "--version"};
    o.clear_environment = true;
    o.set_environment = zrl_child_environment(environment);
    o.end_with_parent = true;  // awaited on this thread
    auto child = base::spawn(o);
    if (!child) return false;
    return child->wait().has_value();
}

}  // namespace

std::optional<std::string> PinnedSlot::get() const {
    // The text is copied out under the lock, so a caller's copy stays valid when another thread
    // pins something else.
    std::lock_guard lock(mutex_);
    return text_;
}

void PinnedSlot::set(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

std::optional<std::string> pinned_or_env_candidate(const PinnedSlot& slot, platform::Environment& environment,
                                                   std::string_view variable) {
    if (auto pinned = slot.get(); pinned && !is_blank(*pinned)) return pinned;
    auto value = environment.get(variable);
    if (value && base::is_valid_utf8(*value) && !is_blank(*value)) return value;
    return std::nullopt;
}

void pin_path(PinnedSlot& slot, const std::optional<std::string>& text) {
    if (text && !is_blank(*text))
        slot.set(*text);
    else
        slot.set(std::nullopt);
}

std::optional<std::string> zrl_root(const ZrlSearch& search) {
    return pinned_or_env_candidate(search.pinned.root, search.environment, "ZRL_HOME");
}

std::optional<ZrlLocation> locate_zrl(const ZrlSearch& search) {
    // Existence alone decides here; the execute permission is tested on the PATH lookup.
    for (const auto& c : candidates(search))
        if (is_file(c.path)) return ZrlLocation{c.path, std::string(c.origin)};
    if (search_path_probe(search.environment))
        return ZrlLocation{fs::path(zrl_file_name), std::string(origin_search_path), true};
    return std::nullopt;
}

fs::path runnable_program(const ZrlLocation& location) {
    if (location.on_search_path || location.chemin.native().find('/') != std::string::npos)
        return location.chemin;
    // The slash this adds makes resolve_program return the path as it is instead of searching
    // PATH.
    return fs::path(".") / location.chemin;
}

std::optional<fs::path> resolve_program(const fs::path& program, platform::Environment& environment) {
    if (program.native().find('/') != std::string::npos) return program;
    std::string path = environment.get("PATH").value_or("/bin:/usr/bin");
    std::size_t start = 0;
    // An empty entry means the current folder: "/a::/b" tries /a/zrl, ./zrl and /b/zrl. An unset
    // PATH takes the default above, while an empty one is a single empty entry.
    for (;;) {
        std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        if (is_executable_file(candidate)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

std::vector<std::pair<std::string, std::string>> zrl_child_environment(platform::Environment& environment) {
    auto vars = environment.snapshot();
    std::erase_if(vars, [](const auto& kv) { return kv.first == "ZRL_ENGINE"; });
    return vars;
}

std::expected<app::Json, std::string> zrl_epingler(PinnedPaths& pinned,
                                                   const std::optional<std::string>& chemin,
                                                   const std::optional<std::string>& racine) {
    // The paths are not checked here; a wrong one shows at the next search, which passes over it.
    pin_path(pinned.executable, chemin);
    pin_path(pinned.root, racine);
    return app::Json(nullptr);
}

}  // namespace shell::commands
