// Console, clock, environment, random bytes, known folders and the file-backed store.
#include "shell/platform/linux/system_services.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/atomic_file.h"
#include "base/utf8.h"

// Declared at global scope because an extern inside the namespace would name a different variable
// from the C library's.
extern char** environ;

namespace shell::platform::linux {

namespace fs = std::filesystem;

// One lock covers the text, the newline and the flush, so lines from several threads don't mix;
// err() takes the same lock. The length is passed on, so the view needs no terminating zero.
void StdioConsole::out(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StdioConsole::err(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::chrono::steady_clock::time_point SystemClock::steady_now() {
    return std::chrono::steady_clock::now();
}
std::chrono::system_clock::time_point SystemClock::system_now() {
    return std::chrono::system_clock::now();
}
void SystemClock::sleep_for(std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
}

// The value is copied while the lock is held, since a later setenv may overwrite or free the
// storage getenv points to. A variable set to nothing gives "", and an unset one gives nullopt.
std::optional<std::string> ProcessEnvironment::get(std::string_view name) {
    std::lock_guard lock(mutex_);
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

Status ProcessEnvironment::set(std::string_view name, std::string_view value) {
    std::lock_guard lock(mutex_);
    // The final 1 lets setenv overwrite an existing value. It refuses a name that is empty or
    // holds '='.
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

Status ProcessEnvironment::unset(std::string_view name) {
    std::lock_guard lock(mutex_);
    // Removing a variable that isn't set succeeds.
    if (::unsetenv(std::string(name).c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

std::vector<std::pair<std::string, std::string>> ProcessEnvironment::snapshot() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    // The array ends with a null pointer, and environ itself may be null once the environment has
    // been cleared.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // The split is at the first '=', so "A=b=c" gives the name "A" and the value "b=c". An
        // entry without '=' is left out.
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

Status SystemRandom::fill(std::span<std::byte> out) {
    std::size_t done = 0;
    // getrandom may return fewer bytes than asked. If 100000 are wanted and the first call gives
    // 60000, the next asks for 40000 at offset 60000. An empty span succeeds without a call.
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            // A signal arrived before any bytes were delivered, so the same request is made again;
            // other errors end the fill, perhaps with part of the buffer written.
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

// Unset, empty and relative values all give nullopt, which lets callers fall through to their next
// choice.
std::optional<fs::path> absolute_env(Environment& env, std::string_view name) {
    auto v = env.get(name);
    if (!v || v->empty()) return std::nullopt;
    fs::path p(*v);
    if (!p.is_absolute()) return std::nullopt;  // XDG: relative values are ignored
    return p;
}

}  // namespace

std::optional<fs::path> XdgKnownFolders::local_app_data() {
    // The Windows-named variable is used as it stands; the absolute-path test applies to the XDG
    // and HOME fallbacks.
    if (auto v = env_.get("LOCALAPPDATA"); v && !v->empty()) return fs::path(*v);
    if (auto p = absolute_env(env_, "XDG_DATA_HOME")) return p;
    if (auto home = absolute_env(env_, "HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> XdgKnownFolders::app_data() {
    if (auto v = env_.get("APPDATA"); v && !v->empty()) return fs::path(*v);
    if (auto p = absolute_env(env_, "XDG_CONFIG_HOME")) return p;
    if (auto home = absolute_env(env_, "HOME")) return *home / ".config";
    return std::nullopt;
}

std::optional<fs::path> XdgKnownFolders::program_path() {
    std::error_code ec;
    // The link names the running executable whatever the working directory or argv[0]. The
    // error_code form reports failure without throwing.
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

fs::path XdgKnownFolders::temp_dir() {
    // The first non-empty name wins, so TMPDIR counts only when TMP and TEMP give nothing. The
    // folder isn't checked for existence.
    for (const char* name : {"TMP", "TEMP", "TMPDIR"})
        if (auto v = env_.get(name); v && !v->empty()) return fs::path(*v);
    return fs::path("/tmp");
}

// Both roots are worked out once here, so later changes to the environment don't move the store.
// With neither variable usable, user_root_ stays empty and key_folder() refuses that hive.
FileKeyValueStore::FileKeyValueStore(Environment& env) {
    if (auto p = absolute_env(env, "XDG_CONFIG_HOME"))
        user_root_ = *p / "corvane" / "registry";
    else if (auto home = absolute_env(env, "HOME"))
        user_root_ = *home / ".config" / "corvane" / "registry";
    std::string dirs = env.get("XDG_CONFIG_DIRS").value_or("");
    // Without a colon, find gives npos and substr takes the whole text. "/etc/a:/etc/b" gives
    // "/etc/a"; an empty or relative first entry falls back to /etc/xdg, so machine_root_ is never
    // empty.
    std::string first = dirs.substr(0, dirs.find(':'));
    machine_root_ = (first.empty() || first.front() != '/' ? fs::path("/etc/xdg") : fs::path(first)) /
                    "corvane" / "registry";
}

std::expected<fs::path, std::string> FileKeyValueStore::key_folder(Hive hive, std::string_view key) const {
    const fs::path& root = hive == Hive::current_user ? user_root_ : machine_root_;
    if (root.empty())
        return std::unexpected(std::string("no folder for the user's settings (HOME is not set)"));
    auto parts = key_path_components(key);
    if (!parts) return std::unexpected(parts.error());
    fs::path folder = root;
    // Appending an absolute path would replace the folder built so far, so staying under the root
    // depends on key_path_components giving plain relative names.
    for (const auto& p : *parts) folder /= p;
    return folder;
}

bool FileKeyValueStore::key_exists(Hive hive, std::string_view key) {
    auto folder = key_folder(hive, key);
    std::error_code ec;
    // A bad key, a missing root and a folder that can't be examined all answer false.
    return folder && fs::is_directory(*folder, ec);
}

std::optional<std::string> FileKeyValueStore::read_string(Hive hive, std::string_view key,
                                                          std::string_view name) {
    auto folder = key_folder(hive, key);
    if (!folder) return std::nullopt;
    // A value is a small regular file; anything else, or a larger one, reads as no value.
    constexpr std::uint64_t max_value_bytes = std::uint64_t{64} << 10;
    // The name is encoded so that a slash in it can't lead to another folder. write_string() must
    // build the file name the same way, or values would not be found again.
    auto text = base::read_small_regular_file((*folder / (encode_key_component(name) + ".value")).string(),
                                              max_value_bytes);
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return *text;
}

Status FileKeyValueStore::create_key(Hive hive, std::string_view key) {
    auto folder = key_folder(hive, key);
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    // Missing parents are made too, and a key that already exists counts as success.
    fs::create_directories(*folder, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

Status FileKeyValueStore::write_string(Hive hive, std::string_view key, std::string_view name,
                                       std::string_view value) {
    auto folder = key_folder(hive, key);
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    // Writing doesn't create the key; callers run create_key() first.
    if (!fs::is_directory(*folder, ec)) return std::unexpected(std::string("the key does not exist"));
    // With replace_special, a FIFO or link standing at the value's path gives way to a regular
    // file.
    return base::replace_file((*folder / (encode_key_component(name) + ".value")).string(), value,
                              {.replace_special = true});
}

}  // namespace shell::platform::linux
