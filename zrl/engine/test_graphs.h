// Small model graphs for the engine's tests.
#pragma once

#include <string>
#include <vector>

#include "zrl/ir/model_graph.h"

namespace zrl::engine::testing {

inline ir::Expr num(double v) {
    return ir::Expr::constant(v);
}
inline ir::Expr param(std::uint32_t i) {
    return ir::Expr::parameter(i);
}
inline ir::Expr bin(ir::BinaryOp op, ir::Expr a, ir::Expr b) {
    return ir::Expr::binary(op, std::move(a), std::move(b));
}
inline ir::Expr call(ir::MathFunction f, std::vector<ir::Expr> args) {
    return ir::Expr::call(f, std::move(args));
}

// A graph with species 0 "A" and 1 "B", isotope 0 "53Cr/52Cr" (standard ratio 0.1), and
// reservoirs "r0" and "r1" without pools.
inline ir::ModelGraph base_graph() {
    ir::ModelGraph g;
    g.provenance.ir_version = "1.4";
    g.species.push_back({0, "A", std::nullopt});
    g.species.push_back({1, "B", std::nullopt});
    ir::IsotopeSystem cr;
    cr.id = 0;
    cr.notation = "53Cr/52Cr";
    cr.standard = ir::Standard{"SRM", 0.1, std::nullopt};
    g.isotopes.push_back(cr);
    g.reservoirs.push_back(ir::Reservoir{0, "r0"});
    g.reservoirs.push_back(ir::Reservoir{1, "r1"});
    return g;
}

// Adds a pool of `species` to reservoir `r` with `amount` and, per isotope, a ratio.
inline void add_pool(ir::ModelGraph& g, ir::Index r, ir::Index species, double amount,
                     std::vector<ir::Composition> compositions = {}) {
    ir::Pool p;
    p.species = species;
    p.amount = ir::Amount{ir::AmountKind::molality, amount};
    p.compositions = std::move(compositions);
    g.reservoirs[r].pools.push_back(std::move(p));
}

// A transfer of species 0 to species 1 from reservoir 0 into reservoir 1.
inline ir::Process transfer(std::string name, double alpha = 0.99) {
    ir::Process p;
    p.name = std::move(name);
    p.kind = ir::ProcessTransfer{0, 1, ir::TransferMode::reduction};
    p.from = 0;
    p.into = 1;
    p.fractionations.push_back(ir::Fractionation{0, ir::FactorConstant{alpha}, std::nullopt});
    return p;
}

inline ir::Parameter parameter(ir::Index id, std::string name, std::optional<ir::Expr> value) {
    ir::Parameter p;
    p.id = id;
    p.name = std::move(name);
    p.value = std::move(value);
    return p;
}

inline ir::Simulation time_simulation(double step, ir::Subject subject, ir::Comparison cmp, double value) {
    ir::Simulation s;
    s.name = "sim";
    s.progress = ir::Progress::time;
    s.step_seconds = step;
    s.stop = ir::StopCondition{std::move(subject), cmp, value};
    return s;
}

inline ir::Simulation extent_simulation(std::vector<ir::Index> processes) {
    ir::Simulation s;
    s.name = "sim";
    s.progress = ir::Progress::extent;
    s.processes = std::move(processes);
    return s;
}

inline ir::Output output(ir::Variable v, std::string label) {
    return ir::Output{std::move(v), std::move(label)};
}

}  // namespace zrl::engine::testing
