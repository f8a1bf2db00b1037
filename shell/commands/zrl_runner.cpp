/*
 * Starts one child process per run, captures both of its output streams, and lets another thread
 * stop it by run token. A run's claim holds the token, while run_zrl_process registers the child,
 * waits for it and takes the entry away again. Entries and claims share one mutex, and processes
 * are killed only after it is let go. Working folders sit in a private base and can name a lock
 * file that their shell keeps locked, so a later clean-up can tell the folders of ended shells
 * from those in use.
 */
#include "shell/commands/zrl_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <limits>
#include <set>

#include "shell/commands/zrl_locator.h"
#include "shell/commands/zrl_text.h"

namespace shell::commands {
namespace fs = std::filesystem;

// Releases the claim held so far before taking the other's, or the old state would stay in the
// list with nobody left to release it.
RunningRuns::Claim& RunningRuns::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        if (runs_ && state_) runs_->release(state_);
        runs_ = std::exchange(other.runs_, nullptr);
        state_ = std::move(other.state_);
    }
    return *this;
}

RunningRuns::Claim::~Claim() {
    // Both are tested because a moved-from claim keeps its runs_ pointer and loses only state_:
    // the defaulted move constructor copies raw pointers.
    if (runs_ && state_) runs_->release(state_);
}

std::uint64_t RunningRuns::Claim::token() const {
    return state_ ? state_->token : 0;
}
bool RunningRuns::Claim::interrupted() const {
    // Reads the atomic without the mutex. add() calls this while holding that mutex, so locking
    // here would deadlock.
    return state_ && state_->interrupted.load();
}

bool RunningRuns::Claim::alone() const {
    if (!runs_ || !state_) return true;
    std::lock_guard lock(runs_->mutex_);
    // The claim's own state is in the list too, so a count of 1 means that no other run has the
    // token.
    return std::count_if(runs_->claims_.begin(), runs_->claims_.end(),
                         [&](const auto& c) { return c->token == state_->token; }) <= 1;
}

// Test and change happen under the mutex that interrupt() takes as well, so one of them comes
// first: either the run sees the interruption and gets false, or interrupt() finds stoppable false
// and does not count this run.
bool RunningRuns::Claim::enter_unstoppable() {
    if (!runs_ || !state_) return true;
    std::lock_guard lock(runs_->mutex_);
    if (state_->interrupted.load()) return false;
    state_->stoppable = false;
    return true;
}

RunningRuns::Claim RunningRuns::claim(std::uint64_t token) {
    if (token == 0) return Claim();
    auto state = std::make_shared<Claim::State>();
    state->token = token;
    std::lock_guard lock(mutex_);
    // Read under the same lock that adds the state: a claim made around interrupt_all() is either
    // in the list it marks or starts out marked.
    if (closed_) state->interrupted.store(true);
    claims_.push_back(state);
    return Claim(this, std::move(state));
}

void RunningRuns::release(const std::shared_ptr<Claim::State>& state) {
    std::lock_guard lock(mutex_);
    // Compares pointers, not tokens, so other claims of the same token stay.
    std::erase(claims_, state);
}

bool RunningRuns::interrupt(std::uint64_t token) {
    if (token == 0) return false;
    // Copied under the lock and ended after it, since walking /proc takes time. The shared
    // pointers keep each Child alive even if remove() drops its entry meanwhile.
    std::vector<std::shared_ptr<base::Child>> children;
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.token == token) children.push_back(e.child);
        for (const auto& c : claims_) {
            if (c->token != token) continue;
            c->interrupted.store(true);
            // An unstoppable run is marked as well but does not make the answer true. One
            // stoppable claim without any process does.
            stopped = stopped || c->stoppable;
        }
    }
    for (const auto& child : children) end_process_tree(*child);
    return stopped || !children.empty();
}

void RunningRuns::interrupt_all() {
    std::vector<std::shared_ptr<base::Child>> children;
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step as the copy: a child added earlier is in the list, and one
        // added later finds closed_ true in add().
        closed_ = true;
        for (const auto& e : entries_) children.push_back(e.child);
        for (const auto& c : claims_) c->interrupted.store(true);
    }
    for (const auto& child : children) end_process_tree(*child);
}

std::vector<std::uint32_t> RunningRuns::process_ids(std::uint64_t token) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> ids;
    // Children without a token are stored under 0, so they must not be listed here.
    if (token == 0) return ids;
    for (const auto& e : entries_)
        if (e.token == token) ids.push_back(e.pid);
    return ids;
}

void RunningRuns::add(const Claim& claim, const std::shared_ptr<base::Child>& child) {
    bool interrupted;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({claim.token(), static_cast<std::uint32_t>(child->pid()), child});
        // Entry and flag are handled under one lock: an earlier interruption is seen here, and a
        // later one finds the entry. Split in two, an interruption in between could miss the
        // child.
        interrupted = closed_ || claim.interrupted();
    }
    if (interrupted) end_process_tree(*child);
}

void RunningRuns::remove(const std::shared_ptr<base::Child>& child) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.child == child; });
}

namespace {

// (pid, parent pid) of every process in /proc.
std::vector<std::pair<pid_t, pid_t>> process_parents() {
    std::vector<std::pair<pid_t, pid_t>> out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return out;
    while (dirent* e = ::readdir(proc)) {
        const char* name = e->d_name;
        // Process folders have numeric names without a leading zero; entries such as "self" are
        // passed over.
        if (name[0] < '1' || name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + name + "/stat");
        std::string line;
        // The process may have ended since readdir named it.
        if (!std::getline(stat, line)) continue;
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        std::size_t close = line.rfind(')');
        // The parent id starts four characters past the last ')': in "42 (a b) S 7 1" a space, S
        // and a space come first, then 7.
        if (close == std::string::npos || close + 4 >= line.size()) continue;
        long ppid = std::strtol(line.c_str() + close + 4, nullptr, 10);
        out.emplace_back(static_cast<pid_t>(std::strtol(name, nullptr, 10)), static_cast<pid_t>(ppid));
    }
    ::closedir(proc);
    return out;
}

constexpr std::string_view owner_file = "owner";
constexpr std::string_view lock_prefix = "corvane-shell-";
constexpr std::string_view lock_suffix = ".lock";

std::int32_t exit_code(const base::ExitStatus& status) {
    // A child ended by signal 9 gives 137.
    return status.signaled ? 128 + status.code : status.code;
}

std::string work_dir_error(const std::string& why) {
    return "Répertoire de travail : " + why;
}

// Makes the folder, or accepts an existing one after checking type and owner and closing its mode.
// Only the last path component is made, so the parent must exist.
std::expected<void, std::string> ensure_private_folder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(base::os_error_text(errno));
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails the directory test instead of
    // being followed.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(base::os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(base::os_error_text(ENOTDIR));
    if (st.st_uid != ::geteuid()) return std::unexpected(base::os_error_text(EPERM));
    // An existing folder may be open to others: 0777 & 077 is not 0, so the mode becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return std::unexpected(base::os_error_text(errno));
    return {};
}

}  // namespace

void end_process_tree(base::Child& child) {
    // Once the child is reaped, its pid may already belong to an unrelated process.
    if (child.reaped()) return;
    // Stopped processes cannot reap their children, so every id found below stays theirs.
    (void)child.kill_group(SIGSTOP);
    std::set<pid_t> tree{child.pid()};
    std::vector<pid_t> descendants;
    // Each round reads /proc afresh, since a process may have forked before its stop took effect.
    // A round that finds nobody new ends the search.
    for (int round = 0; round < 64; ++round) {
        bool grew = false;
        for (const auto& [pid, parent] : process_parents()) {
            // A child listed after its parent is found in the same round, one listed before it in
            // the next. With 10 the parent of 30, 30 the parent of 20 and rising order, the first
            // round takes 30 and the second 20.
            if (!tree.contains(parent) || tree.contains(pid)) continue;
            ::kill(pid, SIGSTOP);
            tree.insert(pid);
            descendants.push_back(pid);
            grew = true;
        }
        if (!grew) break;
    }
    // Last found goes first, so a process is killed before the ancestors it was found through.
    // These single kills reach processes in other groups, which kill_group misses.
    for (auto it = descendants.rbegin(); it != descendants.rend(); ++it) ::kill(*it, SIGKILL);
    (void)child.kill_group(SIGKILL);
}

std::expected<ZrlProcessOutcome, std::string> run_zrl_process(
    const fs::path& program, const std::vector<std::string>& args, const fs::path& work_dir,
    platform::Environment& environment, RunningRuns& runs, const RunningRuns::Claim& claim,
    const std::optional<fs::path>& temp_dir) {
    const std::string start_error = "Lancement d'ZRL impossible : ";
    auto resolved = resolve_program(program, environment);
    if (!resolved) return std::unexpected(start_error + base::os_error_text(ENOENT));
    base::SpawnOptions o;
    o.argv.push_back(resolved->string());
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.working_folder = work_dir.string();
    o.clear_environment = true;
    o.set_environment = zrl_child_environment(environment);
    if (temp_dir) {
        // The shell's own TMPDIR goes first, so that the list holds the name once.
        std::erase_if(o.set_environment, [](const auto& kv) { return kv.first == "TMPDIR"; });
        o.set_environment.emplace_back("TMPDIR", temp_dir->string());
    }
    o.stdin_mode = base::Stdio::inherit;
    o.stdout_mode = base::Stdio::pipe;
    o.stderr_mode = base::Stdio::pipe;
    // This thread waits for the child, so the watcher's parent-death signal outlives it.
    o.end_with_parent = true;
    auto spawned = base::spawn(o);
    if (!spawned) return std::unexpected(start_error + spawned.error());
    // Shared with the registry, because an interruption on another thread may still use the child
    // after its entry is removed.
    auto child = std::make_shared<base::Child>(std::move(*spawned));

    // Must come before the wait, or nothing could interrupt the run while this thread blocks.
    runs.add(claim, child);
    base::WaitOptions w;
    // No limit on what is kept, so each "tail" below is the whole stream.
    w.keep_bytes = std::numeric_limits<std::size_t>::max();
    w.end_group_on_exit = true;
    auto done = base::wait_with_deadline(*child, w);
    // Ahead of the error test, so that a failed wait leaves no entry behind.
    runs.remove(child);
    if (!done) return std::unexpected("Attente d'ZRL impossible : " + done.error());
    return ZrlProcessOutcome{exit_code(done->status), lossy_utf8(done->out.tail), lossy_utf8(done->err.tail)};
}

std::expected<std::string, std::string> zrl_work_base(platform::Environment& environment,
                                                      const std::optional<fs::path>& data_folder) {
    if (auto runtime = environment.get("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && runtime->front() == '/') {
        std::error_code ec;
        if (fs::is_directory(*runtime, ec)) {
            fs::path base = fs::path(*runtime) / "corvane-zrl";
            // A runtime base that cannot be made private is an error, with no second try under the
            // data folder.
            if (auto ok = ensure_private_folder(base); !ok)
                return std::unexpected(work_dir_error(ok.error()));
            return base.string();
        }
    }
    if (!data_folder || data_folder->empty())
        return std::unexpected(work_dir_error(base::os_error_text(ENOENT)));
    std::error_code ec;
    // ensure_private_folder makes one level only, so the parents must exist before it.
    fs::create_directories(*data_folder, ec);
    if (ec) return std::unexpected(work_dir_error(base::os_error_text(ec.value())));
    fs::path base = *data_folder / "zrl-runs";
    if (auto ok = ensure_private_folder(base); !ok) return std::unexpected(work_dir_error(ok.error()));
    return base.string();
}

std::expected<base::TempFolder, std::string> make_work_dir(const std::string& base, std::uint64_t stamp,
                                                           bool replace_earlier,
                                                           const std::optional<std::string>& owner_lock) {
    // The closing dash keeps stamps apart: the prefix for 42 does not match a folder of stamp 421.
    const std::string prefix = "corvane-zrl-" + std::to_string(stamp) + "-";
    if (replace_earlier) {
        if (DIR* dir = ::opendir(base.c_str())) {
            // Names are gathered before any removal, so the listing does not change while readdir
            // walks it.
            std::vector<std::string> earlier;
            while (dirent* e = ::readdir(dir))
                if (std::string_view(e->d_name).starts_with(prefix)) earlier.emplace_back(e->d_name);
            ::closedir(dir);
            for (const auto& name : earlier) (void)base::remove_tree(base + "/" + name);
        }
    }
    auto folder = base::TempFolder::create_in(base, prefix);
    if (!folder) return std::unexpected(work_dir_error(folder.error()));
    if (::mkdir(work_temp_dir(*folder).c_str(), 0700) != 0)
        return std::unexpected(work_dir_error(base::os_error_text(errno)));
    if (owner_lock) {
        // Until this file exists, remove_left_work_dirs passes the folder over, so one still being
        // made is not taken for a left one.
        if (auto ok = write_file_nofollow(folder->file(owner_file), *owner_lock + "\n"); !ok)
            return std::unexpected(work_dir_error(ok.error()));
    }
    return std::move(*folder);
}

std::string work_temp_dir(const base::TempFolder& folder) {
    return folder.file("tmp");
}

std::string keep_work_dir(base::TempFolder& folder) {
    ::rmdir(work_temp_dir(folder).c_str());  // only when empty
    ::unlink(folder.file(owner_file).c_str());
    return folder.keep();
}

WorkFolderOwner::~WorkFolderOwner() {
    for (const Lock& l : locks_) {
        ::unlink((l.base + "/" + l.name).c_str());
        ::close(l.fd);
    }
}

// Returns the lock already held in this base, else makes and locks a new file. The mutex covers
// both steps, so two threads asking for one base get the same name.
std::optional<std::string> WorkFolderOwner::lock_name(const std::string& base) {
    std::lock_guard lock(mutex_);
    for (const Lock& l : locks_)
        if (l.base == base) return l.name;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = base + "/" + std::string(lock_prefix) + "XXXXXX" + std::string(lock_suffix);
        // mkostemps fills in the six X in place and needs the length of what follows them, 5 for
        // ".lock". O_CLOEXEC keeps a started program from inheriting the descriptor and holding
        // the lock after this shell ends.
        const int fd = ::mkostemps(path.data(), static_cast<int>(lock_suffix.size()), O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        // A clean-up may have taken the new file for a dead one before it was locked: then
        // the name no longer leads to it.
        struct stat held {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            std::string name = fs::path(path).filename().string();
            locks_.push_back({base, name, fd});
            return name;
        }
        ::close(fd);
    }
    return std::nullopt;
}

namespace {

bool owned_by_us(const fs::path& path, bool folder) {
    struct stat st {};
    // A symbolic link is judged as itself, so it passes neither as folder nor as regular file.
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
    return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

bool is_lock_name(std::string_view name) {
    // Asks for at least one character between the 14 of the prefix and the 5 of the suffix. The
    // name may come from an owner file, and refusing '/' keeps the path built from it inside the
    // base.
    return name.size() > lock_prefix.size() + lock_suffix.size() && name.starts_with(lock_prefix) &&
           name.ends_with(lock_suffix) && name.find('/') == std::string_view::npos;
}

// Whether the lock `name` in `base` is free or gone: its shell has ended.
bool lock_released(const std::string& base, const std::string& name) {
    const int fd = ::open((base + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Only a missing file counts as gone; after another error, such as no permission, the lock is
    // taken as held and the folder stays.
    if (fd < 0) return errno == ENOENT;
    // flock belongs to the open file, not the process, so a lock this shell itself holds refuses
    // this second descriptor too.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

std::optional<std::string> read_owner(const fs::path& folder) {
    const int fd = ::open((folder / owner_file).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!is_lock_name(text)) return std::nullopt;
    return text;
}

}  // namespace

std::vector<std::string> remove_left_work_dirs(const std::string& base) {
    std::vector<std::string> removed;
    std::vector<std::string> folders;
    std::vector<std::string> locks;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            if (name.starts_with("corvane-zrl-")) folders.emplace_back(name);
            if (is_lock_name(name)) locks.emplace_back(name);
        }
        ::closedir(dir);
    }
    for (const auto& name : folders) {
        const fs::path folder = fs::path(base) / name;
        if (!owned_by_us(folder, true)) continue;
        auto owner = read_owner(folder);
        if (!owner || !lock_released(base, *owner)) continue;
        // Only a removal that succeeded is reported.
        if (base::remove_tree(folder.string())) removed.push_back(folder.string());
    }
    for (const auto& name : locks) {
        const fs::path lock = fs::path(base) / name;
        // This can take a lock file that was just made and not locked yet; lock_name notices that
        // and tries again.
        if (owned_by_us(lock, false) && lock_released(base, name)) ::unlink(lock.c_str());
    }
    return removed;
}

std::expected<std::string, std::string> write_model_source(const base::TempFolder& folder,
                                                           std::string_view source) {
    std::string path = folder.file(model_source_name);
    if (auto ok = write_file_nofollow(path, source); !ok)
        return std::unexpected("Écriture de " + std::string(model_source_name) + " : " + ok.error());
    return path;
}

std::expected<app::Json, std::string> zrl_interrompre(RunningRuns& runs, std::uint64_t jeton) {
    // False is an ordinary answer, as for token 0 or a token nobody holds; no path here returns an
    // error.
    return app::Json(runs.interrupt(jeton));
}

}  // namespace shell::commands
