// The engine benchmark model: 10 reservoirs of two species, 5 first-order transfers from
// reservoir k to k + 5 (Rayleigh for even k, closed-system equilibrium for odd k), 3 isotope
// systems, one million one-second steps, four outputs.
#pragma once

#include <optional>
#include <string>

#include "zrl/ir/model_graph.h"

namespace bench {

using namespace zrl;

constexpr int kReservoirs = 10;
constexpr int kSpecies = 2;
constexpr int kIsotopes = 3;
constexpr int kProcesses = 5;
// Both the number of steps and the end time in seconds, because a step lasts one second; a double
// because it is compared with the clock.
constexpr double kSteps = 1'000'000;

// Per second, from 1e-7 for k = 0 to 5e-7 for k = 4. Over the million seconds the first source
// keeps exp(-0.1), about 90%, and the last exp(-0.5), about 61%, so no source runs empty.
inline double rate(int k) {
    return 1e-7 * (k + 1);
}
inline double alpha(int i) {
    return 0.9965 + 0.0005 * i;
}
inline double amount(int r) {
    return 1.0 + r;
}
// The standard's ratio times 1.001, so every pool starts at a delta of 1 per mil. The factor 0.1 +
// 0.01 * i must stay equal to the one in standard().
inline double ratio(int i) {
    return (0.1 + 0.01 * i) * 1.001;
}
inline double standard(int i) {
    return 0.1 + 0.01 * i;
}

// The plain loop in the side-by-side benchmark repeats this model by hand, so a change to the
// processes, stop condition or outputs here has to be made there too.
inline ir::ModelGraph bench_graph(std::optional<double> sampling) {
    ir::ModelGraph g;
    g.provenance.ir_version = "1.4";
    g.species.push_back({0, "CrO4-2", std::nullopt});
    g.species.push_back({1, "Cr+3", std::nullopt});
    const char* notations[] = {"53Cr/52Cr", "50Cr/52Cr", "54Cr/52Cr"};
    for (ir::Index i = 0; i < kIsotopes; ++i) {
        ir::IsotopeSystem s;
        s.id = i;
        s.notation = notations[i];
        s.standard = ir::Standard{"SRM", standard(static_cast<int>(i)), std::nullopt};
        g.isotopes.push_back(s);
    }
    for (ir::Index r = 0; r < kReservoirs; ++r) {
        ir::Reservoir res;
        // Ids equal positions in the vector, and the processes and outputs below refer to
        // reservoirs by these numbers.
        res.id = r;
        res.name = "r" + std::to_string(r);
        for (ir::Index sp = 0; sp < kSpecies; ++sp) {
            ir::Pool p;
            p.species = sp;
            p.amount = ir::Amount{ir::AmountKind::molality, amount(static_cast<int>(r))};
            for (ir::Index i = 0; i < kIsotopes; ++i)
                p.compositions.push_back({i, ratio(static_cast<int>(i))});
            res.pools.push_back(p);
        }
        g.reservoirs.push_back(res);
    }
    ir::Simulation sim;
    sim.name = "bench";
    sim.progress = ir::Progress::time;
    sim.step_seconds = 1.0;
    sim.stop = ir::StopCondition{ir::SubjectTime{}, ir::Comparison::greater_equal, kSteps};
    for (ir::Index k = 0; k < kProcesses; ++k) {
        ir::Process p;
        p.id = k;
        p.name = "t" + std::to_string(k);
        p.kind = ir::ProcessTransfer{0, 1, ir::TransferMode::reduction};
        p.from = k;
        // Sources are reservoirs 0 to 4 and targets 5 to 9, so no transfer feeds another;
        // kReservoirs must be at least kProcesses + 5.
        p.into = k + 5;
        p.kinetics = ir::Kinetics{ir::RateFirstOrder{ir::Expr::constant(rate(static_cast<int>(k)))}};
        for (ir::Index i = 0; i < kIsotopes; ++i) {
            ir::Fractionation fr;
            fr.isotope = i;
            fr.factor = ir::FactorConstant{alpha(static_cast<int>(i))};
            p.fractionations.push_back(std::move(fr));
        }
        // Only odd k is set; even k keeps the default regime.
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

}  // namespace bench
