// Time-driven run of one million steps: 10 reservoirs, 5 first-order transfers, 3 isotope
// systems. Prints process applications per second for a sparse and a dense recording.
#include <chrono>
#include <cstdio>
#include <string>

#include "zrl/engine/run.h"

namespace {

using namespace zrl;

ir::ModelGraph bench_graph(std::optional<double> sampling) {
    ir::ModelGraph g;
    g.provenance.ir_version = "1.4";
    g.species.push_back({0, "CrO4-2", std::nullopt});
    g.species.push_back({1, "Cr+3", std::nullopt});
    const char* notations[] = {"53Cr/52Cr", "50Cr/52Cr", "54Cr/52Cr"};
    for (ir::Index i = 0; i < 3; ++i) {
        ir::IsotopeSystem s;
        s.id = i;
        s.notation = notations[i];
        s.standard = ir::Standard{"SRM", 0.1 + 0.01 * i, std::nullopt};
        g.isotopes.push_back(s);
    }
    for (ir::Index r = 0; r < 10; ++r) {
        ir::Reservoir res;
        res.id = r;
        res.name = "r" + std::to_string(r);
        for (ir::Index sp = 0; sp < 2; ++sp) {
            ir::Pool p;
            p.species = sp;
            p.amount = ir::Amount{ir::AmountKind::molality, 1.0 + r};
            for (ir::Index i = 0; i < 3; ++i) p.compositions.push_back({i, (0.1 + 0.01 * i) * 1.001});
            res.pools.push_back(p);
        }
        g.reservoirs.push_back(res);
    }
    ir::Simulation sim;
    sim.name = "bench";
    sim.progress = ir::Progress::time;
    sim.step_seconds = 1.0;
    sim.stop = ir::StopCondition{ir::SubjectTime{}, ir::Comparison::greater_equal, 1'000'000};
    for (ir::Index k = 0; k < 5; ++k) {
        ir::Process p;
        p.id = k;
        p.name = "t" + std::to_string(k);
        p.kind = ir::ProcessTransfer{0, 1, ir::TransferMode::reduction};
        p.from = k;
        p.into = k + 5;
        p.kinetics = ir::Kinetics{ir::RateFirstOrder{ir::Expr::constant(1e-7 * (k + 1))}};
        for (ir::Index i = 0; i < 3; ++i) {
            ir::Fractionation fr;
            fr.isotope = i;
            fr.factor = ir::FactorConstant{0.9965 + 0.0005 * i};
            p.fractionations.push_back(std::move(fr));
        }
        if (k % 2 == 1) p.regime = ir::Regime::equilibrium;
        g.processes.push_back(p);
        sim.processes.push_back(k);
    }
    g.simulation = sim;
    g.sampling_seconds = sampling;
    g.outputs.push_back({ir::VariableTime{}, "t"});
    g.outputs.push_back({ir::VariablePoolComposition{0, 0, 0}, "d53 r0"});
    g.outputs.push_back({ir::VariableComposition{5, 0}, "d53 r5"});
    g.outputs.push_back({ir::VariableFractionRemaining{0, 0}, "f r0"});
    return g;
}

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
