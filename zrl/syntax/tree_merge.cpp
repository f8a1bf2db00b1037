#include "zrl/syntax/tree_merge.h"

#include <cstdint>
#include <string>

#include "base/parallel.h"

namespace zrl::syntax {

namespace {

// Where a part's elements begin in the merged arrays.
struct Bases {
    uint32_t statements = 0;
    uint32_t values = 0;
    uint32_t path_parts = 0;
    uint32_t unit_factors = 0;
    uint32_t exprs = 0;
    uint32_t expr_args = 0;
    uint32_t units = 0;
    uint32_t targets = 0;
    uint32_t conditions = 0;
    uint32_t calls = 0;
    uint32_t text_pool = 0;
};

// Statements and values below which the merge stays on the calling thread.
constexpr size_t kRecordsForThreads = 32 * 1024;

uint32_t u32(size_t n) {
    return static_cast<uint32_t>(n);
}

std::vector<Bases> bases_of(const std::vector<SyntaxTree>& parts) {
    std::vector<Bases> bases(parts.size());
    for (size_t i = 1; i < parts.size(); ++i) {
        const SyntaxTree& p = parts[i - 1];
        const Bases& b = bases[i - 1];
        bases[i] = Bases{b.statements + u32(p.statements.size()), b.values + u32(p.values.size()),
                         b.path_parts + u32(p.path_parts.size()), b.unit_factors + u32(p.unit_factors.size()),
                         b.exprs + u32(p.exprs.size()),           b.expr_args + u32(p.expr_args.size()),
                         b.units + u32(p.units.size()),           b.targets + u32(p.targets.size()),
                         b.conditions + u32(p.conditions.size()), b.calls + u32(p.calls.size()),
                         b.text_pool + u32(p.text_pool.size())};
    }
    return bases;
}

void rebase(UnitId& id, const Bases& b) {
    if (id) id.index += b.units;
}

void rebase(Block& x, const Bases& b) {
    x.statements.first += b.statements;
}

void rebase(Statement& x, const Bases& b) {
    if (auto* v = std::get_if<ValuesBody>(&x.body)) {
        v->values.first += b.values;
        rebase(v->unit, b);
    } else if (auto* a = std::get_if<AssignmentBody>(&x.body)) {
        if (a->target) a->target.index += b.targets;
        a->expr.index += b.exprs;
        rebase(a->unit, b);
    } else if (auto* l = std::get_if<ListBody>(&x.body)) {
        l->items.first += b.values;
    } else if (auto* c = std::get_if<ConditionId>(&x.body)) {
        c->index += b.conditions;
    } else if (auto* n = std::get_if<NestedBody>(&x.body)) {
        n->statements.first += b.statements;
    }
}

void rebase(Value& x, const Bases& b) {
    if (x.kind == SyntaxValueKind::Qualified) x.parts.first += b.path_parts;
}

void rebase(SyntaxExpr& x, const Bases& b) {
    if (auto* q = std::get_if<QualifiedExpr>(&x.node)) {
        q->path.first += b.path_parts;
    } else if (auto* c = std::get_if<CallId>(&x.node)) {
        c->index += b.calls;
    } else if (auto* u = std::get_if<UnaryExpr>(&x.node)) {
        u->operand.index += b.exprs;
    } else if (auto* bin = std::get_if<BinaryExpr>(&x.node)) {
        bin->lhs.index += b.exprs;
        bin->rhs.index += b.exprs;
    }
}

void rebase(ExprId& x, const Bases& b) {
    x.index += b.exprs;
}
void rebase(SyntaxUnit& x, const Bases& b) {
    x.factors.first += b.unit_factors;
}
void rebase(ConditionBody& x, const Bases& b) {
    x.lhs.index += b.exprs;
    x.rhs.index += b.exprs;
    rebase(x.unit, b);
}
void rebase(CallExpr& x, const Bases& b) {
    x.args.first += b.expr_args;
}
void rebase(PooledText& x, const Bases& b) {
    x.pool_offset += b.text_pool;
}

// Records that hold no index.
void rebase(PathPart&, const Bases&) {}
void rebase(UnitFactor&, const Bases&) {}
void rebase(Target&, const Bases&) {}

// Reserves room in `out` for the parts' arrays. Called on the merging thread before the
// copies start on other threads: memory allocated there goes back to the system or to the
// allocator's main pool when freed, not to a worker's pool that keeps it.
template <class T>
void reserve(std::vector<T>& out, const std::vector<SyntaxTree>& parts, std::vector<T> SyntaxTree::*array) {
    size_t total = 0;
    for (const SyntaxTree& p : parts) total += (p.*array).size();
    out.reserve(total);
}

// Appends the parts' arrays to `out`, rebased. Each part's array is freed as soon as it is
// copied, so that the merge holds little more than one tree.
template <class T>
void concatenate(std::vector<T>& out, std::vector<SyntaxTree>& parts, std::vector<T> SyntaxTree::*array,
                 const std::vector<Bases>& bases) {
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<T>& in = parts[i].*array;
        const size_t from = out.size();
        out.insert(out.end(), in.begin(), in.end());
        std::vector<T>().swap(in);
        for (size_t k = from; k < out.size(); ++k) rebase(out[k], bases[i]);
    }
}

}  // namespace

SyntaxTree merge_trees(std::vector<SyntaxTree>& parts, std::string_view source) {
    const std::vector<Bases> bases = bases_of(parts);
    SyntaxTree tree;
    tree.source = source;
    reserve(tree.statements, parts, &SyntaxTree::statements);
    reserve(tree.values, parts, &SyntaxTree::values);
    reserve(tree.exprs, parts, &SyntaxTree::exprs);
    reserve(tree.expr_args, parts, &SyntaxTree::expr_args);
    reserve(tree.calls, parts, &SyntaxTree::calls);
    reserve(tree.conditions, parts, &SyntaxTree::conditions);
    reserve(tree.blocks, parts, &SyntaxTree::blocks);
    reserve(tree.targets, parts, &SyntaxTree::targets);
    reserve(tree.path_parts, parts, &SyntaxTree::path_parts);
    reserve(tree.unit_factors, parts, &SyntaxTree::unit_factors);
    reserve(tree.units, parts, &SyntaxTree::units);
    reserve(tree.pooled, parts, &SyntaxTree::pooled);
    // The arrays in groups of similar size (statements and values are the largest), each
    // group copied on a thread of its own when there is enough to copy.
    constexpr size_t kGroups = 5;
    const auto merge_group = [&](size_t group) {
        switch (group) {
            case 0:
                concatenate(tree.statements, parts, &SyntaxTree::statements, bases);
                break;
            case 1:
                concatenate(tree.values, parts, &SyntaxTree::values, bases);
                break;
            case 2:
                concatenate(tree.exprs, parts, &SyntaxTree::exprs, bases);
                concatenate(tree.expr_args, parts, &SyntaxTree::expr_args, bases);
                concatenate(tree.calls, parts, &SyntaxTree::calls, bases);
                concatenate(tree.conditions, parts, &SyntaxTree::conditions, bases);
                break;
            case 3:
                concatenate(tree.blocks, parts, &SyntaxTree::blocks, bases);
                concatenate(tree.targets, parts, &SyntaxTree::targets, bases);
                break;
            default:
                concatenate(tree.path_parts, parts, &SyntaxTree::path_parts, bases);
                concatenate(tree.unit_factors, parts, &SyntaxTree::unit_factors, bases);
                concatenate(tree.units, parts, &SyntaxTree::units, bases);
                concatenate(tree.pooled, parts, &SyntaxTree::pooled, bases);
                break;
        }
    };
    if (tree.statements.capacity() + tree.values.capacity() >= kRecordsForThreads) {
        base::run_parallel(kGroups, merge_group);
    } else {
        for (size_t group = 0; group < kGroups; ++group) merge_group(group);
    }
    // The pool of rewritten texts is small.
    for (SyntaxTree& p : parts) tree.text_pool += p.text_pool;
    parts.clear();
    return tree;
}

}  // namespace zrl::syntax
