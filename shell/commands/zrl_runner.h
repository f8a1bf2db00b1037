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

    private:
        friend class RunningRuns;
        struct State {
            std::uint64_t token = 0;
            std::atomic<bool> interrupted{false};
        };
        Claim(RunningRuns* runs, std::shared_ptr<State> state) : runs_(runs), state_(std::move(state)) {}
        RunningRuns* runs_ = nullptr;
        std::shared_ptr<State> state_;
    };

    // An inert claim for token 0.
    Claim claim(std::uint64_t token);

    // Ends the process trees registered under `token` and marks the runs that hold it. True
    // when a process or a model run carried the token.
    bool interrupt(std::uint64_t token);

    // The process ids registered under `token`, in registration order.
    std::vector<std::uint32_t> process_ids(std::uint64_t token) const;

    // For run_zrl_process: registers the child, ending it at once when its claim was
    // interrupted; `remove` takes its entry away once it has been waited for (only its own:
    // another run of the same token stays interruptible).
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
};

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

// Runs `program` with `args` in `work_dir` (environment: `zrl_child_environment`), reading
// both streams whole, and blocks until it ends. With a claim of a non-zero token the child
// is registered for interruption while it runs.
std::expected<ZrlProcessOutcome, std::string> run_zrl_process(const std::filesystem::path& program,
                                                              const std::vector<std::string>& args,
                                                              const std::filesystem::path& work_dir,
                                                              platform::Environment& environment,
                                                              RunningRuns& runs,
                                                              const RunningRuns::Claim& claim);

// The private base folder of the working folders: "corvane-zrl" under XDG_RUNTIME_DIR when
// that is an absolute folder, else "zrl-runs" under `data_folder`; mode 0700, owned by us,
// never a symbolic link. Error: "Répertoire de travail : {}".
std::expected<std::string, std::string> zrl_work_base(
    platform::Environment& environment, const std::optional<std::filesystem::path>& data_folder);

// A new working folder "corvane-zrl-<stamp>-XXXXXX" in `base`. With `replace_earlier` the
// folders left there by earlier runs of the same stamp are removed first.
std::expected<base::TempFolder, std::string> make_work_dir(const std::string& base, std::uint64_t stamp,
                                                           bool replace_earlier);

// Writes the source to "modele.zrl" in the folder; error "Écriture de modele.zrl : {}".
std::expected<std::string, std::string> write_model_source(const base::TempFolder& folder,
                                                           std::string_view source);

// Command `zrl_interrompre`.
std::expected<app::Json, std::string> zrl_interrompre(RunningRuns& runs, std::uint64_t jeton);

}  // namespace shell::commands
