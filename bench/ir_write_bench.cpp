// Output speed of the model and results writers (bytes of JSON text per second).
#include <benchmark/benchmark.h>

#include <cmath>

#include "zrl/ir/model_file.h"
#include "zrl/ir/results_file.h"

namespace {

using namespace zrl::ir;

// A balanced tree of `depth` levels mixing every operator kind.
Expr expression(int depth, std::uint32_t seed) {
    // The seed alone picks every node, so the same arguments give the same tree on each run.
    // expression(1, 0) takes 0 % 3 = 0, a negate, whose child has seed 0 * 7 + 1 = 1 and becomes
    // parameter(1). Seeds are unsigned, so deep products wrap around instead of overflowing.
    if (depth == 0) {
        switch (seed % 4) {
            case 0:
                return Expr::constant(1.0 + seed * 0.001);
            case 1:
                // The remainder keeps the index below 1000, inside the 5000 parameters that
                // large_model() creates.
                return Expr::parameter(seed % 1000);
            case 2:
                return Expr::temperature();
            default:
                return Expr::time();
        }
    }
    switch (seed % 3) {
        case 0:
            return Expr::unary(UnaryOp::negate, expression(depth - 1, seed * 7 + 1));
        case 1:
            // The remainder limits the cast to the values 0 to 4; a larger one would need BinaryOp
            // to have more operators.
            return Expr::binary(static_cast<BinaryOp>(seed % 5), expression(depth - 1, seed * 7 + 2),
                                expression(depth - 1, seed * 7 + 3));
        default: {
            // Filling the vector by push_back moves each subtree in, where a braced list would
            // copy it.
            std::vector<Expr> args;
            args.push_back(expression(depth - 1, seed * 7 + 4));
            args.push_back(expression(depth - 1, seed * 7 + 5));
            return Expr::call(static_cast<MathFunction>(seed % 8), std::move(args));
        }
    }
}

ModelGraph large_model() {
    ModelGraph g;
    g.provenance.ir_version = "1.4";
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // Odd entries carry "R1" and even ones an empty optional, so the writer meets both forms.
        g.parameters.push_back({i, "k" + std::to_string(i),
                                i % 2 ? std::optional<std::string>("R1") : std::nullopt, expression(8, i)});
    }
    for (std::uint32_t i = 0; i < 500; ++i) g.species.push_back({i, "Sp" + std::to_string(i), "Cr"});
    for (std::uint32_t i = 0; i < 200; ++i) {
        Reservoir r{i, "R" + std::to_string(i), ExtentVolume{1.0 + i}, 298.15, {}, {i}};
        for (std::uint32_t s = 0; s < 20; ++s) {
            r.pools.push_back({s, {AmountKind::molality, 1e-3 * (s + 1)}, {{0, 0.113459 + s * 1e-5}}});
        }
        g.reservoirs.push_back(std::move(r));
    }
    for (std::uint32_t i = 0; i < 1000; ++i) {
        Process p;
        p.id = i;
        p.name = "P" + std::to_string(i);
        // Both indices wrap at 500: process 499 pairs 499 with 0.
        p.kind = ProcessTransfer{i % 500, (i + 1) % 500, TransferMode::reduction};
        p.extent = expression(6, i + 17);
        p.fractionations = {{0, FactorConstant{0.9965}, -3.5}};
        p.kinetics = Kinetics{RateFirstOrder{expression(4, i + 3)}};
        g.processes.push_back(std::move(p));
    }
    return g;
}

RunResults large_results() {
    RunResults r;
    r.format_version = results_format_version;
    r.engine = {"zrl-engine", "0.1.0"};
    r.model = {"1.4", "m.zrl", std::nullopt, "main"};
    for (int c = 0; c < 20; ++c) {
        r.columns.push_back(
            {"c" + std::to_string(c), ColumnKind::amount, "mol/kg", "R1", "Cr", std::nullopt, std::nullopt});
    }
    r.rows.reserve(100'000, 20);
    for (int i = 0; i < 100'000; ++i) {
        ResultRow row;
        row.reserve(20);
        row.push_back(i * 60.0);
        // Row 0 gives 0.0010001 in column 1; the exponential shrinks with row and column until the
        // small c * 1e-7 offset dominates, so the numbers vary in magnitude and digits.
        for (int c = 1; c < 20; ++c) row.push_back(std::exp(-1e-5 * i * c) * 1e-3 + c * 1e-7);
        r.rows.push_back(std::move(row));
    }
    return r;
}

void BM_model_graph_to_json(benchmark::State& state) {
    // Built before the loop, so the time covers the writing and not the construction of the graph.
    const ModelGraph g = large_model();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = model_graph_to_json(g);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    // Every iteration writes the same graph, so the last size times the iteration count is the
    // total output.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_model_graph_to_json)->Unit(benchmark::kMillisecond);

void BM_serialize_results(benchmark::State& state) {
    const RunResults r = large_results();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = serialize_results(r);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    // Size of one document in units of a million bytes, not a total over the iterations.
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_serialize_results)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
