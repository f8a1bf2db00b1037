// Parse and analysis of generated clean models, end to end from the source text: a large
// model (lines per second, goal at least one million) and a small one (goal below 2 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "zrl/sema/analysis.h"
#include "zrl/syntax/parser.h"

namespace {

// A model of about `lines` lines: header blocks, then groups of a reservoir, a process with
// its fractionation and kinetics, their parameters and output variables; MODEL at the end.
std::string make_model(size_t lines, size_t& written) {
    std::string s;
    size_t n = 0;
    auto line = [&](const std::string& text) {
        s += text;
        s += '\n';
        ++n;
    };
    line("TITLE");
    line("    Generated model");
    line("META");
    line("    language 0.5");
    line("    author Bench");
    line("UNITS");
    line("    concentration umol/kgw");
    line("    temperature C");
    line("ISOTOPES");
    line("    ratio 53Cr/52Cr standard SRM979");
    line("STANDARD");
    line("    standard SRM979 0.113459 ratio 53Cr/52Cr");
    line("PARAMETERS");
    const size_t group_lines = 24;
    const size_t groups = lines > 40 ? (lines - 40) / group_lines : 1;
    for (size_t g = 0; g < groups; ++g)
        line("    k" + std::to_string(g) + " = 0.001 * (1 + " + std::to_string(g % 7) + ")");
    for (size_t g = 0; g < groups; ++g) {
        const std::string id = std::to_string(g);
        line("RESERVOIR Tank" + id);
        line("    volume 1000 L");
        line("    temperature 15");
        line("    Cr(VI) 20 umol/kgw");
        line("    Cr(III) 1");
        line("    delta53Cr 0.0");
        line("    parameter local = k" + id + " * 2");
        line("PROCESS Step" + id);
        line("    type reduction");
        line("    from Tank" + id);
        line("    into Tank" + id);
        line("    reactant Cr(VI)");
        line("    product Cr(III)");
        line("    extent 0.5");
        line("    regime kinetic");
        line("FRACTIONATION Step" + id);
        line("    isotope 53Cr/52Cr");
        line("    epsilon -3.4");
        line("KINETICS Step" + id);
        line("    rate first_order");
        line("    constant k" + id);
    }
    line("OUTPUT");
    line("    every 10 d");
    for (size_t g = 0; g < groups; ++g) {
        line("    variable Tank" + std::to_string(g) + ".Cr(VI)");
        line("    variable Tank" + std::to_string(g) + ".delta53Cr");
    }
    line("MODEL Run");
    line("    step 1 d");
    line("    until time > 365 d");
    written = n;
    return s;
}

void run(benchmark::State& state) {
    size_t lines = 0;
    const std::string text = make_model(static_cast<size_t>(state.range(0)), lines);
    size_t diagnostics = 0;
    for (auto _ : state) {
        auto parsed = zrl::syntax::parse_source(text, 0);
        auto analysis = zrl::sema::analyse(parsed.tree, zrl::sema::Profile::Core);
        diagnostics = parsed.diagnostics.size() + analysis.diagnostics.size();
        benchmark::DoNotOptimize(analysis);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["diagnostics"] = static_cast<double>(diagnostics);
}

// The parse alone, to tell the analysis's share.
void parse_only(benchmark::State& state) {
    size_t lines = 0;
    const std::string text = make_model(static_cast<size_t>(state.range(0)), lines);
    for (auto _ : state) benchmark::DoNotOptimize(zrl::syntax::parse_source(text, 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}

// The parse in one piece on the calling thread, as small sources are parsed: what the
// pieces parsed side by side save.
void parse_one_piece(benchmark::State& state) {
    size_t lines = 0;
    const std::string text = make_model(static_cast<size_t>(state.range(0)), lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(zrl::syntax::parse_source(text, 0, zrl::syntax::ParseOptions{1}));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}

// The analysis alone, of a tree parsed once: semantic analysis's share, with the source so
// that the scan for numbers too large to represent runs as it does in `zrl check`.
void analyse_only(benchmark::State& state) {
    size_t lines = 0;
    const std::string text = make_model(static_cast<size_t>(state.range(0)), lines);
    const auto parsed = zrl::syntax::parse_source(text, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(zrl::sema::analyse(parsed.tree, zrl::sema::Profile::Core, text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}

}  // namespace

BENCHMARK(analyse_only)->Name("analyse_only")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_only)->Name("parse_only")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_one_piece)->Name("parse_one_piece")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(run)->Name("check_parse_analyse")->Arg(100000)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
