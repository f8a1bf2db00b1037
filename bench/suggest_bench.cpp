// Cost of a failed look-up's help text over large name tables: a near miss ("did you mean")
// and a far miss ("known: " list), by NameTable and by suggest_name over a plain list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zrl/sema/suggest.h"

namespace {

std::vector<std::string> make_names(size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) names.push_back("Reservoir_" + std::to_string(i * 7919 % 100000));
    return names;
}

void BM_NameTableNearMiss(benchmark::State& state) {
    const auto names = make_names(static_cast<size_t>(state.range(0)));
    zrl::sema::NameTable table;
    for (const auto& n : names) table.add(n);
    for (auto _ : state) benchmark::DoNotOptimize(table.suggest("reservoir_x1"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameTableFarMiss(benchmark::State& state) {
    const auto names = make_names(static_cast<size_t>(state.range(0)));
    zrl::sema::NameTable table;
    for (const auto& n : names) table.add(n);
    for (auto _ : state) benchmark::DoNotOptimize(table.suggest("Ocean"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SuggestNameFarMiss(benchmark::State& state) {
    const auto names = make_names(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zrl::sema::suggest_name("Ocean", names));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_NameTableNearMiss)->Arg(100)->Arg(10000);
BENCHMARK(BM_NameTableFarMiss)->Arg(100)->Arg(10000);
BENCHMARK(BM_SuggestNameFarMiss)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
