// Throughput of the model reader on a large model file, measured beside a general JSON
// parser building its document tree from the same text.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "zrl/ir/model_file.h"
#include "zrl/ir/model_read.h"

namespace {

using namespace zrl::ir;

// Builds a repeatable expression from the seed. law(4, 1) takes 4 % 4 = 0, a negate of law(2, 0),
// and 2 % 3 = 2 makes that leaf the constant 2 * 0.125 + 0.001 = 0.251. The seed must not be
// negative, since the remainders would then be negative too.
Expr law(int seed, int depth) {
    if (depth == 0)
        return (seed % 3 == 0) ? Expr::parameter(static_cast<Index>(seed % 50))
                               : Expr::constant(seed * 0.125 + 1e-3);
    if (seed % 4 == 0) return Expr::unary(UnaryOp::negate, law(seed / 2, depth - 1));
    if (seed % 4 == 1) return Expr::call(MathFunction::exp, {law(seed + 1, depth - 1)});
    // Seeds grow fastest through seed * 7 + 3. From the largest start used here, 1999 with depth
    // 4, they stay below five million, well within int; much deeper trees could overflow it.
    return Expr::binary(static_cast<BinaryOp>(seed % 5), law(seed + 1, depth - 1),
                        law(seed * 7 + 3, depth - 1));
}

// A model of a few megabytes: many parameters with expressions, reservoirs with pools and
// compositions, processes with fractionations and kinetics, samples with series.
const std::string& large_model() {
    // The static is filled on the first call and then shared, so both benchmarks parse the very
    // same bytes and the model is generated once.
    static const std::string text = [] {
        ModelGraph g;
        g.meta.title = "Benchmark model";
        g.provenance.ir_version = "1.4";
        g.provenance.databases.push_back({"isotopes.zrdb", "/data/isotopes.zrdb", std::string(64, 'a')});
        for (int i = 0; i < 2000; ++i) {
            g.parameters.push_back(
                {static_cast<Index>(i), "k_" + std::to_string(i), "R" + std::to_string(i % 20), law(i, 4)});
        }
        for (int i = 0; i < 200; ++i)
            g.species.push_back({static_cast<Index>(i), "Cr(" + std::to_string(i) + ")", "Cr"});
        for (int i = 0; i < 50; ++i) {
            g.isotopes.push_back({static_cast<Index>(i), "delta53Cr", "Cr", 53, 52,
                                  Standard{"NIST SRM 979", 0.113386, 1e-6}, true});
        }
        for (int i = 0; i < 500; ++i) {
            Reservoir r{static_cast<Index>(i),
                        "reservoir " + std::to_string(i),
                        Extent(ExtentVolume{1.5 * i}),
                        298.15,
                        {},
                        {1, 2, 3}};
            for (int k = 0; k < 4; ++k) {
                // The second composition value has more digits than the first, which gives the
                // number parsing some longer input.
                r.pools.push_back({static_cast<Index>(k),
                                   {AmountKind::molality, 0.001 * (k + 1)},
                                   {{0, 0.11338 + k * 1e-5}, {1, 0.0123456789}}});
            }
            g.reservoirs.push_back(std::move(r));
        }
        for (int i = 0; i < 1000; ++i) {
            Process p;
            p.id = static_cast<Index>(i);
            p.name = "process_" + std::to_string(i);
            p.kind = ProcessTransfer{1, 2, TransferMode::reduction};
            p.from = 0;
            p.into = 1;
            p.extent = law(i, 3);
            p.context = ProcessContext::natural;
            // This reference is finished with before the next emplace_back, because a container
            // that reallocates would leave it dangling. Keep that order when adding fields.
            Fractionation& constant = p.fractionations.emplace_back();
            constant.factor.emplace<FactorConstant>().alpha = 0.9965;
            constant.phase_permil = -3.5;
            Fractionation& with_law = p.fractionations.emplace_back();
            with_law.isotope = 1;
            with_law.factor.emplace<FactorLaw>().law = law(i + 5, 3);
            // The chain first creates the kinetics, then selects the first-order alternative of
            // the rate, and only then has a constant to assign.
            p.kinetics.emplace().rate.emplace<RateFirstOrder>().constant = law(i + 9, 2);
            p.parameters = {0, 1};
            g.processes.push_back(std::move(p));
        }
        for (int i = 0; i < 500; ++i) {
            // The quotes and backslashes in the last field force the writer to escape and the
            // reader to undo it, a path that plain names do not take.
            Sample s{static_cast<Index>(i),
                     "sample " + std::to_string(i),
                     "Cr",
                     {{0, 0.1134}},
                     {},
                     0.05,
                     UncertaintyKind::standard,
                     std::nullopt,
                     "basalt",
                     "note with \"quotes\" and \\ escapes"};
            for (int k = 0; k < 20; ++k) s.series.push_back(0.1 * k + i);
            g.samples.push_back(std::move(s));
        }
        for (int i = 0; i < 200; ++i)
            g.outputs.push_back({VariablePoolComposition{0, 1, 2}, "R1.Cr.delta" + std::to_string(i)});
        // The text comes from the project's own writer, so a change of its format changes the
        // input and size of both benchmarks.
        return model_graph_to_json(g).value().str();
    }();
    return text;
}

void BM_ModelReader(benchmark::State& state) {
    // Fetched before the loop, so generating the model on the first call is not timed.
    const std::string& text = large_model();
    for (auto _ : state) {
        auto graph = model_graph_from_json(text);
        // A refused text marks the benchmark as failed with the reader's message, so no speed is
        // reported for it.
        if (!graph) state.SkipWithError(graph.error().text().c_str());
        benchmark::DoNotOptimize(graph);
    }
    // The rate counts input bytes, as in the other benchmark, which makes the two figures directly
    // comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = large_model();
    for (auto _ : state) {
        // The document is destroyed at the end of each iteration, so the time includes freeing the
        // tree as well as building it.
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ModelReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
