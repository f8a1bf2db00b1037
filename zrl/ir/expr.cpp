/*
 * Copies, assigns, compares and destroys expression trees with explicit work lists in place of
 * recursion, so the depth of a tree costs heap and not stack. A copy grows downwards: shallow_copy
 * makes a node with placeholder operands, and the constructor queues pairs of source and
 * destination to fill them. Destruction strips nodes with take_operands until the implicit
 * destructors meet nothing but leaves. The switches and has_operands go by the positions of the
 * alternatives in ExprNode, so a change of that order must be carried through here.
 */
#include "zrl/ir/expr.h"

#include <cstddef>
#include <utility>

namespace zrl::ir {

namespace {

// A copy of `node` whose operands are fresh placeholders; the caller fills them in.
ExprNode shallow_copy(const ExprNode& node) {
    // The case numbers are positions in ExprNode: 0 to 3 are the leaves, 4 to 6 the unary, binary
    // and call nodes.
    switch (node.index()) {
        case 4:
            return ExprUnary{std::get<ExprUnary>(node).op, Box<Expr>()};
        case 5:
            return ExprBinary{std::get<ExprBinary>(node).op, Box<Expr>(), Box<Expr>()};
        case 6: {
            const auto& call = std::get<ExprCall>(node);
            // The argument list gets its final size at once, so the pointers to its elements that
            // the copy constructor queues stay valid.
            return ExprCall{call.function, std::vector<Expr>(call.args.size())};
        }
        case 0:
            return std::get<ExprConstant>(node);
        case 1:
            return std::get<ExprParameter>(node);
        case 2:
            return ExprTemperature{};
        default:
            return ExprTime{};
    }
}

// Holds as long as all kinds with operands stand behind the leaves in ExprNode; a new leaf kind
// has to go before position 4.
bool has_operands(const Expr& e) {
    return e.node.index() >= 4;
}

// Whether an operand of `e` has operands of its own.
bool has_grand_operands(const Expr& e) {
    if (const auto* u = std::get_if<ExprUnary>(&e.node)) return u->operand && has_operands(*u->operand);
    if (const auto* b = std::get_if<ExprBinary>(&e.node)) {
        return (b->lhs && has_operands(*b->lhs)) || (b->rhs && has_operands(*b->rhs));
    }
    if (const auto* c = std::get_if<ExprCall>(&e.node)) {
        for (const Expr& arg : c->args) {
            if (has_operands(arg)) return true;
        }
    }
    return false;
}

// Moves the operands of `e` onto `work` and leaves `e` a leaf, whose destruction is trivial.
void take_operands(Expr& e, std::vector<Expr>& work) {
    if (auto* u = std::get_if<ExprUnary>(&e.node)) {
        if (u->operand) work.push_back(std::move(*u->operand));
    } else if (auto* b = std::get_if<ExprBinary>(&e.node)) {
        if (b->lhs) work.push_back(std::move(*b->lhs));
        if (b->rhs) work.push_back(std::move(*b->rhs));
    } else if (auto* c = std::get_if<ExprCall>(&e.node)) {
        for (auto& arg : c->args) work.push_back(std::move(arg));
    }
    // Replaces the old alternative, whose operands have been moved out by now, so no deep chain is
    // left to destroy.
    e.node = ExprConstant{};
}

}  // namespace

// The initializer copies the root node; for a leaf that is the whole copy and no work list is
// allocated.
Expr::Expr(const Expr& other) : node(shallow_copy(other.node)) {
    if (!has_operands(other)) return;
    std::vector<std::pair<const Expr*, Expr*>> work;
    work.emplace_back(&other, this);
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        // The root was copied by the initializer. Any other destination is still a placeholder and
        // takes the kind of its source before its operands can be queued.
        if (dst != this) dst->node = shallow_copy(src->node);
        if (const auto* u = std::get_if<ExprUnary>(&src->node)) {
            auto& d = std::get<ExprUnary>(dst->node);
            if (u->operand) work.emplace_back(u->operand.get(), d.operand.get());
        } else if (const auto* b = std::get_if<ExprBinary>(&src->node)) {
            auto& d = std::get<ExprBinary>(dst->node);
            // The list is a stack, so the right operand goes on first and the left one is handled
            // first.
            if (b->rhs) work.emplace_back(b->rhs.get(), d.rhs.get());
            if (b->lhs) work.emplace_back(b->lhs.get(), d.lhs.get());
        } else if (const auto* c = std::get_if<ExprCall>(&src->node)) {
            auto& d = std::get<ExprCall>(dst->node);
            for (std::size_t i = c->args.size(); i-- > 0;) work.emplace_back(&c->args[i], &d.args[i]);
        }
    }
}

Expr& Expr::operator=(const Expr& other) {
    if (this != &other) {
        // The copy is complete before this tree changes, so assigning a tree from one of its own
        // operands works, and a failed allocation leaves the target as it was.
        Expr copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Expr& Expr::operator=(Expr&& other) noexcept {
    // Without this test a self move would first empty the node and then assign the emptied node to
    // itself.
    if (this != &other) {
        // Hand the old tree to a local so that its destructor flattens it.
        Expr old(std::move(node));
        node = std::move(other.node);
    }
    return *this;
}

// A tree such as k * T ends at the early return, without a work list; -(k * T) has a grand operand
// and is taken apart.
Expr::~Expr() {
    // Operands that are leaves go with the node itself, one level deep; deeper trees are
    // taken apart on a work list.
    if (!has_operands(*this) || !has_grand_operands(*this)) return;
    std::vector<Expr> work;
    take_operands(*this, work);
    while (!work.empty()) {
        // The node is moved out before the pop, and take_operands makes it a leaf, so its
        // destructor at the end of the round returns at once.
        Expr e = std::move(work.back());
        work.pop_back();
        take_operands(e, work);
    }
}

bool operator==(const Expr& a, const Expr& b) {
    std::vector<std::pair<const Expr*, const Expr*>> work;
    work.emplace_back(&a, &b);
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x->node.index() != y->node.index()) return false;
        switch (x->node.index()) {
            case 0:
                // By the rules of doubles 0.0 equals -0.0.
                if (std::get<ExprConstant>(x->node).value != std::get<ExprConstant>(y->node).value)
                    return false;
                break;
            case 1:
                if (std::get<ExprParameter>(x->node).index != std::get<ExprParameter>(y->node).index)
                    return false;
                break;
            case 4: {
                const auto& u = std::get<ExprUnary>(x->node);
                const auto& v = std::get<ExprUnary>(y->node);
                if (u.op != v.op || bool(u.operand) != bool(v.operand)) return false;
                if (u.operand) work.emplace_back(u.operand.get(), v.operand.get());
                break;
            }
            case 5: {
                const auto& u = std::get<ExprBinary>(x->node);
                const auto& v = std::get<ExprBinary>(y->node);
                // Operand boxes must be both filled or both empty; after this test one side's
                // state tells whether the pair can be queued.
                if (u.op != v.op || bool(u.lhs) != bool(v.lhs) || bool(u.rhs) != bool(v.rhs)) return false;
                if (u.rhs) work.emplace_back(u.rhs.get(), v.rhs.get());
                if (u.lhs) work.emplace_back(u.lhs.get(), v.lhs.get());
                break;
            }
            case 6: {
                const auto& u = std::get<ExprCall>(x->node);
                const auto& v = std::get<ExprCall>(y->node);
                // Equal sizes are settled first, so the index below is in range for both lists.
                if (u.function != v.function || u.args.size() != v.args.size()) return false;
                for (std::size_t i = u.args.size(); i-- > 0;) work.emplace_back(&u.args[i], &v.args[i]);
                break;
            }
            // Temperature and time carry no fields; being of the same kind makes them equal.
            default:
                break;
        }
    }
    return true;
}

}  // namespace zrl::ir
