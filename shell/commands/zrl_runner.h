// Running `zrl`: one child per run with both streams captured, the registry of running
// model runs by run token and their interruption, and the private per-run working folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/temp_folder.h"
#include "shell/app/strict_json.h"
#include "shell/platform/environment.h"

namespace shell::commands {

inline constexpr std::string_view model_source_name = "modele.zrl";
inline constexpr std::string_view lowered_model_name = "modele.zrlir.json";
inline constexpr std::string_view results_name = "resultats.json";

// The running `zrl` processes by run token (token 0 is never registered), and the model runs
// that hold a token from their start to their answer.
class RunningRuns {
public:
    // A model run's hold on its token. Once the token is interrupted the hold says so, and a
    // child registered under it afterwards is ended at once.
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&&) noexcept = default;
        Claim& operator=(Claim&&) noexcept;
        ~Claim();
        std::uint64_t token() const;
        bool interrupted() const;
        // Whether no other model run holds the same token.
        bool alone() const;
        // From here on nothing of the run can be stopped (a backend request under way, or
        // its last stage over): an interruption no longer counts it. False, and nothing
        // changes, when the run was interrupted already.
        bool enter_unstoppable();

    private:
        friend class RunningRuns;
        struct State {
            std::uint64_t token = 0;
            std::atomic<bool> interrupted{false};
            bool stoppable = true;  // under the list's mutex
        };
        Claim(RunningRuns* runs, std::shared_ptr<State> state) : runs_(runs), state_(std::move(state)) {}
        RunningRuns* runs_ = nullptr;
        std::shared_ptr<State> state_;
    };

    // An inert claim for token 0.
    Claim claim(std::uint64_t token);

    // Ends the process trees registered under `token` and marks the runs that hold it. True
    // when a process was ended or a model run that holds the token was kept from a stage
    // it had not begun.
    bool interrupt(std::uint64_t token);
    // The shell's end: ends every registered process (token 0 included) and marks every
    // run; from now on each new child is ended at once and each new claim starts
    // interrupted.
    void interrupt_all();

    // The process ids registered under `token` (never 0), in registration order.
    std::vector<std::uint32_t> process_ids(std::uint64_t token) const;

    // For run_zrl_process: registers the child (token 0 too, for `interrupt_all`), ending it
    // at once when its claim was interrupted; `remove` takes its entry away once it has been
    // waited for (only its own: another run of the same token stays interruptible).
    void add(const Claim& claim, const std::shared_ptr<base::Child>& child);
    void remove(const std::shared_ptr<base::Child>& child);

private:
    struct Entry {
        std::uint64_t token;
        std::uint32_t pid;
        std::shared_ptr<base::Child> child;
    };
    void release(const std::shared_ptr<Claim::State>& state);
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::shared_ptr<Claim::State>> claims_;
    bool closed_ = false;
};

// This shell's mark on the working folders it makes: a lock file in the working base, held
// for the life of the process, which the file "owner" in each folder names. A folder whose
// lock is free, or gone, belongs to a shell that has ended. Closes and removes its lock
// files when destroyed.
class WorkFolderOwner {
public:
    WorkFolderOwner() = default;
    WorkFolderOwner(const WorkFolderOwner&) = delete;
    WorkFolderOwner& operator=(const WorkFolderOwner&) = delete;
    ~WorkFolderOwner();
    // The name of this shell's lock file in `base`, made and locked on first use; none when
    // it cannot be made.
    std::optional<std::string> lock_name(const std::string& base);

private:
    struct Lock {
        std::string base;
        std::string name;
        int fd;
    };
    std::mutex mutex_;
    std::vector<Lock> locks_;
};

// Removes the working folders in `base` that an ended shell left (their "owner" names a
// lock that is free or gone), and the free lock files; gives the folders removed. A folder
// without "owner" (kept on purpose, or not marked yet) is never touched.
std::vector<std::string> remove_left_work_dirs(const std::string& base);

// Ends a child and all its descendants, also those in other process groups: the tree is
// stopped from the top down, then killed. Does nothing once the child is reaped.
void end_process_tree(base::Child& child);

// The outcome of one run: exit code (128 + the signal number for a child ended by a
// signal) and both streams as text.
struct ZrlProcessOutcome {
    std::int32_t code = 0;
    std::string sortie;
    std::string journal;
};

// Runs `program` with `args` in `work_dir` (environment: `zrl_child_environment`, with
// TMPDIR set to `temp_dir` when given), reading both streams whole, and blocks until it
// ends. The child ends with the shell. With a claim of a non-zero token the child is
// registered for interruption while it runs.
std::expected<ZrlProcessOutcome, std::string> run_zrl_process(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::filesystem::path& work_dir, platform::Environment& environment, RunningRuns& runs,
    const RunningRuns::Claim& claim, const std::optional<std::filesystem::path>& temp_dir = std::nullopt);

// The private base folder of the working folders: "corvane-zrl" under XDG_RUNTIME_DIR when
// that is an absolute folder, else "zrl-runs" under `data_folder`; mode 0700, owned by us,
// never a symbolic link. Error: "Répertoire de travail : {}".
std::expected<std::string, std::string> zrl_work_base(
    platform::Environment& environment, const std::optional<std::filesystem::path>& data_folder);

// A new working folder "corvane-zrl-<stamp>-XXXXXX" in `base`, holding the runs' private
// temporary folder (`work_temp_dir`) and, when `owner_lock` is given, the file "owner"
// that names it. With `replace_earlier` the folders left there by earlier runs of the same
// stamp are removed first.
std::expected<base::TempFolder, std::string> make_work_dir(
    const std::string& base, std::uint64_t stamp, bool replace_earlier,
    const std::optional<std::string>& owner_lock = std::nullopt);
// "<folder>/tmp".
std::string work_temp_dir(const base::TempFolder& folder);
// Leaves the folder to the user: its temporary folder goes when empty, and no owner is
// named any more. Gives its path.
std::string keep_work_dir(base::TempFolder& folder);

// Writes the source to "modele.zrl" in the folder; error "Écriture de modele.zrl : {}".
std::expected<std::string, std::string> write_model_source(const base::TempFolder& folder,
                                                           std::string_view source);

// Command `zrl_interrompre`.
std::expected<app::Json, std::string> zrl_interrompre(RunningRuns& runs, std::uint64_t jeton);

}  // namespace shell::commands
