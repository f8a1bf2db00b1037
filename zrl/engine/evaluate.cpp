/*
 * Computes the values of model expressions at the clock of a run, and renders expressions and rate
 * laws as text. The walks over expressions keep their own stacks instead of recursing, so deep
 * nesting does not use up the call stack. A parameter met during evaluation goes through
 * parameter_step, where a recorded series takes precedence over the parameter's own expression.
 * Failures are returned as a RunFailure with a code. constant_value first looks for anything that
 * depends on time, and only then evaluates.
 */
#include "zrl/engine/evaluate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "zrl/diagnostics/number_format.h"

namespace zrl::engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Indexed by the numeric value of ir::MathFunction in function_name, so the order here must follow
// that enum.
constexpr std::array<std::string_view, 8> kFunctionNames = {"Exp", "Ln",  "Log10", "Sqrt",
                                                            "Abs", "Pow", "Min",   "Max"};
// These two are indexed by ir::BinaryOp and ir::UnaryOp in append_expr_text and must keep the
// order of those enums.
constexpr std::array<std::string_view, 5> kBinaryNames = {"Add", "Subtract", "Multiply", "Divide", "Power"};
constexpr std::array<std::string_view, 1> kUnaryNames = {"Negate"};

std::string quoted(std::string_view name) {
    return "`" + std::string(name) + "`";
}

// The functions of one argument ignore y. Nothing is reported here: Ln of 0 gives minus infinity
// and Sqrt of -1 gives NaN, and evaluate_tree turns both into ZR302.
double apply_function(ir::MathFunction function, double x, double y) {
    switch (function) {
        case ir::MathFunction::exp:
            return std::exp(x);
        case ir::MathFunction::ln:
            return std::log(x);
        case ir::MathFunction::log10:
            return std::log10(x);
        case ir::MathFunction::sqrt:
            return std::sqrt(x);
        case ir::MathFunction::abs:
            return std::fabs(x);
        case ir::MathFunction::pow:
            return std::pow(x, y);
        case ir::MathFunction::min:
            // fmin and fmax return the other operand when one is NaN. The caller passes NaN for a
            // missing argument, so Min or Max of a single argument gives that argument.
            return std::fmin(x, y);
        case ir::MathFunction::max:
            return std::fmax(x, y);
    }
    return kNaN;
}

// A parameter either has a value already (a series, or nothing to evaluate), or names the
// expression that gives it.
struct ParameterStep {
    // Meaningful only while expr is null.
    double value = 0.0;
    const ir::Expr* expr = nullptr;
};

// A series is looked up before the index is checked against the graph, so its messages need a name
// even for an index the graph does not have.
std::string parameter_name(const RunState& state, std::uint32_t index) {
    if (index < state.graph.parameters.size()) return state.graph.parameters[index].name;
    return "parameter " + std::to_string(index);
}

RunResult<ParameterStep> parameter_step(const RunState& state, std::uint32_t index) {
    if (auto it = state.series.find(index); it != state.series.end()) {
        const Series& points = it->second;
        if (points.empty()) {
            return run_failure(
                "ZR402", quoted(parameter_name(state, index)) + " was exported as a series with no states");
        }
        const double clock = state.clock;
        const double t0 = points.front().first;
        // Before the first state there is no value to hold, so this is a failure rather than a
        // guess from later states.
        if (clock < t0) {
            return run_failure("ZR404",
                               quoted(parameter_name(state, index)) + " is read at " + message_number(clock) +
                                   " s and its backend recorded nothing before " + message_number(t0) + " s");
        }
        // Only a NaN, in the clock or in the first time, passes the check above and still fails
        // this one.
        if (!(clock >= t0)) {
            return run_failure("ZR404", quoted(parameter_name(state, index)) + " has no state at " +
                                            message_number(clock) + " s");
        }
        // Each state holds until the next one: with (0, 1), (10, 2) and (20, 3), a clock of 15
        // gives 2, a clock of 10 gives 2 and a clock of 30 gives 3. The loop stops at the first
        // later state, so the points must be in ascending time; of several at the same time the
        // last one counts.
        double value = points.front().second;
        for (std::size_t k = 1; k < points.size(); ++k) {
            if (!(points[k].first <= clock)) break;
            value = points[k].second;
        }
        return ParameterStep{value, nullptr};
    }
    if (index >= state.graph.parameters.size()) {
        return run_failure("ZR402", "parameter " + std::to_string(index) + " does not exist");
    }
    const ir::Parameter& parameter = state.graph.parameters[index];
    if (!parameter.value) {
        return run_failure("ZR402",
                           quoted(parameter.name) + " has no value; a backend was meant to supply it");
    }
    // The pointer leads into the graph held by the state, so it is good only while that graph
    // stays as it is.
    return ParameterStep{0.0, &*parameter.value};
}

// Fills the parameter field of frames that evaluate an expression; the field is read only in end
// markers.
constexpr std::uint32_t kNoParameter = std::numeric_limits<std::uint32_t>::max();

// `expr` null marks the end of a parameter's expression: `parameter` is active no more.
struct Frame {
    const ir::Expr* expr;
    // How many operands have been pushed so far, which tells a revisited node what to do next.
    std::uint32_t stage;
    std::uint32_t parameter;
};

struct Scratch {
    std::vector<Frame> frames;
    std::vector<double> values;
    std::vector<std::uint8_t> active;  // parameters being evaluated, to catch cycles
    // The parameters set active during this call, so that a failure can reset just those.
    std::vector<std::uint32_t> marked;
};

// Evaluates operands before their operator. A node with operands stays on the frame stack and is
// visited again after each one; a finished expression leaves one number on the value stack. For 2
// - x with x = 5 the values grow to [2, 5], and the last visit to the subtraction leaves [-3].
RunResult<double> evaluate_tree(const RunState& state, const ir::Expr& root) {
    // Kept per thread so that the buffers' capacity is reused. Nothing called during an evaluation
    // may start another one on the same thread, as that would clear these stacks.
    static thread_local Scratch scratch;
    auto& frames = scratch.frames;
    auto& values = scratch.values;
    auto& active = scratch.active;
    frames.clear();
    values.clear();
    scratch.marked.clear();
    // The marks only grow and must all be zero between calls: new entries start at zero, end
    // markers clear them on the normal way out and fail clears them otherwise.
    if (active.size() < state.graph.parameters.size()) active.resize(state.graph.parameters.size(), 0);

    auto fail = [&](RunFailure failure) -> RunResult<double> {
        // A mark left behind would make a later evaluation on this thread report a cycle that is
        // not there.
        for (std::uint32_t p : scratch.marked) active[p] = 0;
        return std::unexpected(std::move(failure));
    };

    // The root is not known as a parameter. If it is itself the expression of one in a cycle, the
    // cycle is found once the walk comes round to a marked parameter again.
    frames.push_back({&root, 0, kNoParameter});
    while (!frames.empty()) {
        const std::size_t top = frames.size() - 1;
        // A copy, because the pushes below can move the frames; the stage is updated through
        // frames[top] before each push.
        const Frame frame = frames[top];
        if (frame.expr == nullptr) {
            active[frame.parameter] = 0;
            frames.pop_back();
            continue;
        }
        const ir::ExprNode& node = frame.expr->node;
        if (const auto* c = std::get_if<ir::ExprConstant>(&node)) {
            values.push_back(c->value);
            frames.pop_back();
        } else if (const auto* p = std::get_if<ir::ExprParameter>(&node)) {
            auto step = parameter_step(state, p->index);
            if (!step) return fail(std::move(step.error()));
            frames.pop_back();
            if (step->expr == nullptr) {
                values.push_back(step->value);
            } else {
                // With a = b + 1 and b = a, reading a finds it still active and fails. In a + a
                // the first reading has ended before the second starts, so using a parameter twice
                // is fine. The index is in range here, since parameter_step gives an expression
                // only for a parameter of the graph.
                if (active[p->index]) {
                    return fail(RunFailure{quoted(state.graph.parameters[p->index].name) +
                                               " is defined in terms of itself, so it has no value",
                                           "ZR402"});
                }
                active[p->index] = 1;
                scratch.marked.push_back(p->index);
                // The end marker goes below the expression, so it is reached only after the
                // expression has its value.
                frames.push_back({nullptr, 0, p->index});
                frames.push_back({step->expr, 0, kNoParameter});
            }
        } else if (std::holds_alternative<ir::ExprTemperature>(node)) {
            if (!state.graph.conditions.temperature_k)
                return fail(RunFailure{"`T` is read but no temperature is declared", "ZR402"});
            values.push_back(*state.graph.conditions.temperature_k);
            frames.pop_back();
        } else if (std::holds_alternative<ir::ExprTime>(node)) {
            values.push_back(state.clock);
            frames.pop_back();
        } else if (const auto* u = std::get_if<ir::ExprUnary>(&node)) {
            if (frame.stage == 0) {
                frames[top].stage = 1;
                frames.push_back({u->operand.get(), 0, kNoParameter});
            } else {
                values.back() = -values.back();
                frames.pop_back();
            }
        } else if (const auto* b = std::get_if<ir::ExprBinary>(&node)) {
            if (frame.stage < 2) {
                frames[top].stage = frame.stage + 1;
                frames.push_back({frame.stage == 0 ? b->lhs.get() : b->rhs.get(), 0, kNoParameter});
                continue;
            }
            // The right operand was evaluated last, so it comes off first; the slot of the left
            // one takes the result.
            const double rhs = values.back();
            values.pop_back();
            const double lhs = values.back();
            double result = 0.0;
            switch (b->op) {
                case ir::BinaryOp::add:
                    result = lhs + rhs;
                    break;
                case ir::BinaryOp::subtract:
                    result = lhs - rhs;
                    break;
                case ir::BinaryOp::multiply:
                    result = lhs * rhs;
                    break;
                case ir::BinaryOp::divide:
                    // Negative zero compares equal to zero and is refused as well.
                    if (rhs == 0.0)
                        return fail(RunFailure{"division by zero: " + message_number(lhs) + " / 0", "ZR303"});
                    result = lhs / rhs;
                    break;
                case ir::BinaryOp::power:
                    result = std::pow(lhs, rhs);
                    break;
            }
            values.back() = result;
            frames.pop_back();
        } else if (const auto* call = std::get_if<ir::ExprCall>(&node)) {
            const std::size_t n = call->args.size();
            // One argument is pushed per visit, from left to right, so their values lie in order
            // on the stack.
            if (frame.stage < n) {
                frames[top].stage = frame.stage + 1;
                frames.push_back({&call->args[frame.stage], 0, kNoParameter});
                continue;
            }
            // With the values [7, 2, 3] and a Pow of two arguments, first is 1, x is 2 and y is 3;
            // the stack is cut to [7] and becomes [7, 8].
            const std::size_t first = values.size() - n;
            const double x = n > 0 ? values[first] : kNaN;
            const double y = n > 1 ? values[first + 1] : kNaN;
            values.resize(first);
            const double result = apply_function(call->function, x, y);
            if (!std::isfinite(result)) {
                return fail(RunFailure{std::string(function_name(call->function)) +
                                           " produced a non-finite value from " + message_number(x),
                                       "ZR302"});
            }
            values.push_back(result);
            frames.pop_back();
        }
    }
    return values.back();
}

}  // namespace

RunResult<double> evaluate_expr(const RunState& state, const ir::Expr& expr) {
    // A plain constant is answered without touching the thread's stacks.
    if (const auto* c = std::get_if<ir::ExprConstant>(&expr.node)) return c->value;
    return evaluate_tree(state, expr);
}

// Gives nothing when the expression reads the time or a series, directly or through other
// parameters. The temperature counts as constant, since it comes from the graph's conditions. A
// failed evaluation also gives nothing, so the caller cannot tell the two apart.
std::optional<double> constant_value(const RunState& state, const ir::Expr& expr) {
    std::vector<const ir::Expr*> pending{&expr};
    // The parameters already walked. A constant names a parameter or two, and a run asks this
    // of every process: a short list spares each call a mark per parameter of the model; a
    // long walk moves to the marks.
    constexpr size_t kListed = 16;
    std::vector<ir::Index> listed;
    std::vector<std::uint8_t> marks;
    const size_t parameters = state.graph.parameters.size();
    // True once for each parameter of the graph, so a cycle such as a = b, b = a ends the walk and
    // a shared parameter is expanded once. An index outside the graph gives false and is left for
    // the evaluation to refuse.
    auto first_visit = [&](ir::Index index) {
        if (index >= parameters) return false;
        if (marks.empty()) {
            if (std::find(listed.begin(), listed.end(), index) != listed.end()) return false;
            listed.push_back(index);
            // The 17th parameter brings the change to marks, which take over everything listed so
            // far. The marks cannot be empty afterwards, because an index below the parameter
            // count was just added.
            if (listed.size() > kListed) {
                marks.assign(parameters, 0);
                for (ir::Index i : listed) marks[i] = 1;
            }
            return true;
        }
        if (marks[index]) return false;
        marks[index] = 1;
        return true;
    };
    while (!pending.empty()) {
        const ir::ExprNode& node = pending.back()->node;
        pending.pop_back();
        if (std::holds_alternative<ir::ExprTime>(node)) return std::nullopt;
        if (const auto* p = std::get_if<ir::ExprParameter>(&node)) {
            // Asked before first_visit, as a series can make the value vary whatever expression
            // the parameter has.
            if (state.series.contains(p->index)) return std::nullopt;
            if (first_visit(p->index)) {
                const ir::Parameter& parameter = state.graph.parameters[p->index];
                if (parameter.value) pending.push_back(&*parameter.value);
            }
        } else if (const auto* u = std::get_if<ir::ExprUnary>(&node)) {
            pending.push_back(u->operand.get());
        } else if (const auto* b = std::get_if<ir::ExprBinary>(&node)) {
            pending.push_back(b->lhs.get());
            pending.push_back(b->rhs.get());
        } else if (const auto* call = std::get_if<ir::ExprCall>(&node)) {
            for (const ir::Expr& arg : call->args) pending.push_back(&arg);
        }
    }
    // Nothing found depends on the clock, so its present value does not matter. Cycles and missing
    // values come out as failures here.
    auto value = evaluate_expr(state, expr);
    if (!value) return std::nullopt;
    return *value;
}

// The values keep the order of the arguments; the first failure is returned and the values before
// it are dropped.
RunResult<std::vector<double>> evaluate_args(const RunState& state, std::span<const ir::Expr> args) {
    std::vector<double> out;
    out.reserve(args.size());
    for (const ir::Expr& arg : args) {
        auto value = evaluate_expr(state, arg);
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back(*value);
    }
    return out;
}

std::string message_number(double value) {
    return diagnostics::format_plain_number(value);
}

std::string_view function_name(ir::MathFunction function) {
    return kFunctionNames[static_cast<std::size_t>(function)];
}

namespace {

// Pieces still to write: a text, or an expression to expand.
struct TextTask {
    const ir::Expr* expr = nullptr;
    std::string text;
};

// Pieces are taken from the end of the list, so what follows an opening text is pushed in reverse.
// An addition of parameter 0 and the time comes out as "Binary { op: Add, lhs:
// Parameter(ParameterId(0)), rhs: Time }".
void append_expr_text(std::string& out, const ir::Expr& root) {
    std::vector<TextTask> tasks;
    tasks.push_back({&root, {}});
    while (!tasks.empty()) {
        TextTask task = std::move(tasks.back());
        tasks.pop_back();
        if (task.expr == nullptr) {
            out += task.text;
            continue;
        }
        const ir::ExprNode& node = task.expr->node;
        auto later = [&](std::string text) { tasks.push_back({nullptr, std::move(text)}); };
        auto later_expr = [&](const ir::Expr* e) { tasks.push_back({e, {}}); };
        if (const auto* c = std::get_if<ir::ExprConstant>(&node)) {
            out += "Constant(" + diagnostics::format_value_text(c->value) + ")";
        } else if (const auto* p = std::get_if<ir::ExprParameter>(&node)) {
            // Written by index and not expanded, so parameters defined through each other cannot
            // make the text endless.
            out += "Parameter(ParameterId(" + std::to_string(p->index) + "))";
        } else if (std::holds_alternative<ir::ExprTemperature>(node)) {
            out += "Temperature";
        } else if (std::holds_alternative<ir::ExprTime>(node)) {
            out += "Time";
        } else if (const auto* u = std::get_if<ir::ExprUnary>(&node)) {
            out += "Unary { op: " + std::string(kUnaryNames[static_cast<std::size_t>(u->op)]) + ", operand: ";
            later(" }");
            later_expr(u->operand.get());
        } else if (const auto* b = std::get_if<ir::ExprBinary>(&node)) {
            out += "Binary { op: " + std::string(kBinaryNames[static_cast<std::size_t>(b->op)]) + ", lhs: ";
            later(" }");
            later_expr(b->rhs.get());
            later(", rhs: ");
            later_expr(b->lhs.get());
        } else if (const auto* call = std::get_if<ir::ExprCall>(&node)) {
            out += "Call { function: " + std::string(function_name(call->function)) + ", args: [";
            later("] }");
            // Counts down without passing below zero. The separator is pushed after its argument
            // and so comes out before it; argument 0 has none.
            for (std::size_t i = call->args.size(); i-- > 0;) {
                later_expr(&call->args[i]);
                if (i > 0) later(", ");
            }
        }
    }
}

}  // namespace

std::string expr_text(const ir::Expr& expr) {
    std::string out;
    append_expr_text(out, expr);
    return out;
}

std::string rate_law_text(const ir::RateLaw& law) {
    std::string out;
    // Leaves the brace open so that Monod can add its second field; the shared line at the end
    // closes it. A first-order law whose constant is the time gives "FirstOrder { constant: Time
    // }".
    auto with_constant = [&](std::string_view name, const ir::Expr& constant) {
        out += std::string(name) + " { constant: ";
        append_expr_text(out, constant);
    };
    if (const auto* z = std::get_if<ir::RateZeroOrder>(&law)) {
        with_constant("ZeroOrder", z->constant);
    } else if (const auto* f = std::get_if<ir::RateFirstOrder>(&law)) {
        with_constant("FirstOrder", f->constant);
    } else if (const auto* s = std::get_if<ir::RateSecondOrder>(&law)) {
        with_constant("SecondOrder", s->constant);
    } else if (const auto* m = std::get_if<ir::RateMonod>(&law)) {
        with_constant("Monod", m->constant);
        out += ", half_saturation: ";
        append_expr_text(out, m->half_saturation);
    }
    out += " }";
    return out;
}

}  // namespace zrl::engine
