// What `zrl_executer` adds to a model run: the same example model built and run by starting
// `zrl build` and `zrl run` directly, against the command (search, private working folder,
// source written, both stages with their streams read, results read back, folder removed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/atomic_file.h"
#include "base/process.h"
#include "base/temp_folder.h"
#include "shell/commands/zrl_commands.h"
#include "shell/platform/fake/fake_platform.h"

namespace {

// Both benchmarks use this one path, directly or through the environment, so they time the same
// program.
const std::string zrl = ZRL_PROGRAM;

std::string example_source() {
    return base::read_whole_file(std::string(PROJECT_SOURCE_ROOT) + "/examples/chromium_reduction.zrl")
        .value();
}

// Waits for the child to end and aborts on a failed spawn, a failed wait or an unsuccessful exit,
// so a broken run cannot pass for a fast one.
void run_or_abort(std::vector<std::string> argv, const std::string& folder) {
    base::SpawnOptions o;
    o.argv = std::move(argv);
    o.working_folder = folder;
    auto child = base::spawn(o);
    if (!child) std::abort();
    auto status = child->wait();
    if (!status || !status->success()) std::abort();
}

void BM_direct_build_and_run(benchmark::State& state) {
    // One folder serves all iterations; its creation and the writing of the source stay outside
    // the timed loop.
    auto folder = base::TempFolder::create("bench-zrl-direct-").value();
    const std::string source = folder.file("modele.zrl");
    if (!base::write_file_atomically(source, example_source())) std::abort();
    for (auto _ : state) {
        // The build must come first: the file it writes is the input of the run below.
        run_or_abort({zrl, "build", "--profile", "core", source, "-o", folder.file("modele.zrlir.json")},
                     folder.path());
        run_or_abort({zrl, "run", folder.file("modele.zrlir.json"), "-o", folder.file("resultats.json")},
                     folder.path());
    }
}
// The work happens in child processes, so wall-clock time is the useful measure; the CPU time of
// this process would miss it.
BENCHMARK(BM_direct_build_and_run)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_zrl_executer(benchmark::State& state) {
    using namespace shell;
    auto data = base::TempFolder::create("bench-zrl-executer-").value();
    platform::fake::FakeEnvironment env;
    // Points the command's search at the same program that the direct benchmark starts.
    env.vars = {{"CORVANE_ZRL_PATH", zrl}, {"PATH", "/usr/bin:/bin"}};
    platform::fake::FakeKnownFolders folders;
    platform::fake::FakeKeyValueStore store;
    commands::PinnedPaths pinned;
    commands::RunningRuns runs;
    commands::ZrlContext ctx{env, folders, store, pinned, runs, nullptr, std::filesystem::path(data.path()),
                             {},  {}};
    const std::string source = example_source();
    // Incremented on each call, so no two runs of this benchmark share a token.
    std::uint64_t token = 1;
    for (auto _ : state) {
        auto r = commands::zrl_executer(ctx, token++, source, "core", std::nullopt, std::nullopt);
        // Both a failure of the command itself and a non-zero code in its answer stop the
        // benchmark.
        if (!r || (*r)["code"] != 0) std::abort();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_zrl_executer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
