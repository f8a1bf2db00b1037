// Time-driven run of one million steps: 10 reservoirs, 5 first-order transfers, 3 isotope
// systems. Prints process applications per second for a sparse and a dense recording.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/engine_model.h"
#include "zrl/engine/run.h"

namespace {

using namespace zrl;
using bench::bench_graph;

void run_case(const char* label, std::optional<double> sampling) {
    ir::ModelGraph g = bench_graph(sampling);
    const auto start = std::chrono::steady_clock::now();
    ir::RunResults r = engine::run_model(std::move(g), std::nullopt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double applications = 1e6 * 5;
    std::printf("%-28s %8.3f s  %7zu rows  %6.2f M applications/s  %zu diagnostics\n", label, seconds,
                r.rows.size(), applications / seconds / 1e6, r.diagnostics.size());
    for (const auto& d : r.diagnostics) std::printf("  [%s] %s\n", d.code.c_str(), d.message.c_str());
}

}  // namespace

int main() {
    std::printf("time-driven, 1,000,000 steps, 10 reservoirs, 5 processes, 3 isotope systems\n");
    run_case("recording every 1000 s", 1000.0);
    run_case("recording every step", std::nullopt);
    return 0;
}
