// Evaluating lowered expressions at the current moment of a run, and writing numbers and
// expressions into engine messages.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zrl/engine/run_failure.h"
#include "zrl/engine/run_state.h"

namespace zrl::engine {

// The value of `expr` in `state`, or the failure that stops it. Never recurses, so trees
// and parameter chains of any depth are safe; a parameter defined in terms of itself fails.
RunResult<double> evaluate_expr(const RunState& state, const ir::Expr& expr);

// The value of `expr` when it is the same at every moment of the run: it reads neither the
// clock nor an exported series, directly or through parameters, and evaluates without a
// failure. Nullopt otherwise, so that evaluating at each moment still reports the failure
// where it arises.
std::optional<double> constant_value(const RunState& state, const ir::Expr& expr);

// The values of `args` in order, or the first failure.
RunResult<std::vector<double>> evaluate_args(const RunState& state, std::span<const ir::Expr> args);

// A number as engine messages write it: shortest round-trip digits, never an exponent.
std::string message_number(double value);

// An expression or rate law as messages write it, e.g. Call { function: Exp, args: [Time] }.
std::string expr_text(const ir::Expr& expr);
std::string rate_law_text(const ir::RateLaw& law);

// The name of a math function in messages ("Ln" for ln).
std::string_view function_name(ir::MathFunction function);

}  // namespace zrl::engine
