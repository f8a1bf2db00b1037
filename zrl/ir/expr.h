// Expression trees of the model graph. An `Expr` owns its operands; copying, comparing and
// destroying a tree never recurse, so trees of any depth are safe.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "zrl/ir/box.h"

namespace zrl::ir {

enum class UnaryOp : std::uint8_t { negate };
enum class BinaryOp : std::uint8_t { add, subtract, multiply, divide, power };
enum class MathFunction : std::uint8_t { exp, ln, log10, sqrt, abs, pow, min, max };

struct Expr;

// The variants of `Expr`, in declared order (the variant index is the tag's position).
struct ExprConstant {
    double value = 0.0;
};
struct ExprParameter {
    std::uint32_t index = 0;  // into ModelGraph::parameters
};
struct ExprTemperature {};
struct ExprTime {};
struct ExprUnary {
    UnaryOp op = UnaryOp::negate;
    Box<Expr> operand;
};
struct ExprBinary {
    BinaryOp op = BinaryOp::add;
    Box<Expr> lhs;
    Box<Expr> rhs;
};
struct ExprCall {
    MathFunction function = MathFunction::exp;
    std::vector<Expr> args;
};

using ExprNode =
    std::variant<ExprConstant, ExprParameter, ExprTemperature, ExprTime, ExprUnary, ExprBinary, ExprCall>;

struct Expr {
    ExprNode node;

    Expr() : node(ExprConstant{}) {}
    Expr(ExprConstant v) : node(v) {}           // NOLINT(google-explicit-constructor)
    Expr(ExprParameter v) : node(v) {}          // NOLINT(google-explicit-constructor)
    Expr(ExprTemperature v) : node(v) {}        // NOLINT(google-explicit-constructor)
    Expr(ExprTime v) : node(v) {}               // NOLINT(google-explicit-constructor)
    Expr(ExprUnary v) : node(std::move(v)) {}   // NOLINT(google-explicit-constructor)
    Expr(ExprBinary v) : node(std::move(v)) {}  // NOLINT(google-explicit-constructor)
    Expr(ExprCall v) : node(std::move(v)) {}    // NOLINT(google-explicit-constructor)
    explicit Expr(ExprNode n) : node(std::move(n)) {}

    Expr(const Expr& other);
    Expr(Expr&& other) noexcept = default;
    Expr& operator=(const Expr& other);
    Expr& operator=(Expr&& other) noexcept;
    ~Expr();

    static Expr constant(double value) { return ExprConstant{value}; }
    static Expr parameter(std::uint32_t index) { return ExprParameter{index}; }
    static Expr temperature() { return ExprTemperature{}; }
    static Expr time() { return ExprTime{}; }
    static Expr unary(UnaryOp op, Expr operand) { return ExprUnary{op, Box<Expr>(std::move(operand))}; }
    static Expr binary(BinaryOp op, Expr lhs, Expr rhs) {
        return ExprBinary{op, Box<Expr>(std::move(lhs)), Box<Expr>(std::move(rhs))};
    }
    static Expr call(MathFunction function, std::vector<Expr> args) {
        return ExprCall{function, std::move(args)};
    }

    // Structural equality; constants compare as doubles (so NaN differs from itself).
    friend bool operator==(const Expr& a, const Expr& b);
};

}  // namespace zrl::ir
