// The syntax-tree JSON of `parse --json` alone, on the 100,000-line model of bench/side-by-side:
// bytes of output per second. Every run builds its document in a fresh buffer, as the command
// does, so fresh pages are paid for too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/parallel.h"
#include "zrl/syntax/parser.h"
#include "zrl/syntax/tree_printer.h"

namespace {

// The generator of bench/side-by-side: header blocks, then groups of a reservoir and a process
// with its fractionation and kinetics, the outputs and the MODEL block.
std::string generated_model(int lines) {
    std::string s =
        "TITLE\n    Generated model\nMETA\n    language 0.5\n    author Bench\n"
        "UNITS\n    concentration umol/kgw\n    temperature C\n"
        "ISOTOPES\n    ratio 53Cr/52Cr standard SRM979\n"
        "STANDARD\n    standard SRM979 0.113459 ratio 53Cr/52Cr\nPARAMETERS\n";
    const int groups = (lines - 40) / 24;
    for (int g = 0; g < groups; ++g)
        s += "    k" + std::to_string(g) + " = 0.001 * (1 + " + std::to_string(g % 7) + ")\n";
    for (int g = 0; g < groups; ++g) {
        const std::string n = std::to_string(g);
        s += "RESERVOIR Tank" + n + "\n    volume 1000 L\n    temperature 15\n    Cr(VI) 20 umol/kgw\n";
        s += "    Cr(III) 1\n    delta53Cr 0.0\n    parameter local = k" + n + " * 2\n";
        s += "PROCESS Step" + n + "\n    type reduction\n    from Tank" + n + "\n    into Tank" + n + "\n";
        s += "    reactant Cr(VI)\n    product Cr(III)\n    extent 0.5\n    regime kinetic\n";
        s += "FRACTIONATION Step" + n + "\n    isotope 53Cr/52Cr\n    epsilon -3.4\n";
        s += "KINETICS Step" + n + "\n    rate first_order\n    constant k" + n + "\n";
    }
    s += "OUTPUT\n    every 10 d\n";
    for (int g = 0; g < groups; ++g) {
        s += "    variable Tank" + std::to_string(g) + ".Cr(VI)\n    variable Tank" + std::to_string(g) +
             ".delta53Cr\n";
    }
    s += "MODEL Run\n    step 1 d\n    until time > 365 d\n";
    return s;
}

zrl::syntax::ParseOutput parsed_model(const std::string& source) {
    zrl::syntax::ParseOutput parsed = zrl::syntax::parse_source(source, 0);
    if (!parsed.diagnostics.empty()) {
        std::fprintf(stderr, "the generated model does not parse cleanly\n");
        std::exit(1);
    }
    return parsed;
}

void TreeJson100k(benchmark::State& state) {
    const std::string source = generated_model(100000);
    const zrl::syntax::ParseOutput parsed = parsed_model(source);
    size_t bytes = 0;
    for (auto _ : state) {
        const base::OutputBuffer json = zrl::syntax::write_syntax_tree_json(parsed.tree, source);
        bytes += json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(TreeJson100k)->Unit(benchmark::kMillisecond);

// The same document in as many slices as the argument, each written on a thread of its own
// (wall-clock time).
void TreeJsonSlices100k(benchmark::State& state) {
    const std::string source = generated_model(100000);
    const zrl::syntax::ParseOutput parsed = parsed_model(source);
    const auto count = static_cast<size_t>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        zrl::syntax::SyntaxTreeJsonSlices slices(parsed.tree, source, count);
        base::run_parallel(count, [&](size_t i) { slices.write(i); });
        for (size_t i = 0; i < count; ++i) bytes += slices.text(i).size();
        benchmark::DoNotOptimize(slices.text(0).data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(TreeJsonSlices100k)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
