#include "zrl/sema/resolve.h"

#include <algorithm>
#include <bitset>
#include <unordered_map>

#include "base/parallel.h"
#include "zrl/sema/functions.h"
#include "zrl/sema/resolution_messages.h"
#include "zrl/sema/suggest.h"
#include "zrl/sema/text.h"

namespace zrl::sema {
namespace {

using diagnostics::Diagnostic;
using diagnostics::Span;
using syntax::SyntaxTree;
using syntax::SyntaxValueKind;
using syntax::Value;

constexpr std::string_view kAny = "any";

Diagnostic make(ResolutionMessage m, Span span, std::initializer_list<std::string_view> args) {
    const MessageSpec& spec = message(m);
    return diagnostics::new_diagnostic(spec.code, span, fill_message(spec.label, args));
}

size_t catalogue_index(const BlockSpec* spec) {
    return static_cast<size_t>(spec - BLOCK_CATALOGUE.data());
}

bool is_property_name_anywhere(std::string_view text) {
    for (const BlockSpec& block : BLOCK_CATALOGUE) {
        for (const PropertySpec& p : block.properties) {
            if (equals_ignore_ascii_case(p.name, text)) return true;
        }
    }
    return false;
}

// Which parameters an expression may use only when declared above it.
struct Ordering {
    enum Table : uint8_t { None, Globals, Scope } table = None;
    uint32_t statement_start = 0;
};

// Where an expression stands: a value the lowering evaluates, the subject of a stopping
// condition, or a place whose standing-alone literal another check reports.
enum class Role : uint8_t { Value, Subject, Checked };

// Suggestion candidates, built on first use from the global table (which no longer changes
// by then). Each walk has its own, so walks on different threads share nothing mutable.
class Suggestions {
public:
    explicit Suggestions(const NameTables& tables) : tables_(tables) {}

    // The global entities of one kind, in declaration order. Entities are all declared by
    // pass 2, so a table built once serves passes 3 and 5.
    const NameTable& entity_names(std::string_view kind) {
        auto it = entity_tables_.find(kind);
        if (it != entity_tables_.end()) return it->second;
        NameTable table;
        for (const Declaration& d : tables_.globals.entries()) {
            if (d.kind == DeclarationKind::Entity && d.entity_kind() == kind) table.add(d.name());
        }
        return entity_tables_.emplace(std::string(kind), std::move(table)).first->second;
    }

    // Every global name in declaration order; used once pass 4 has declared the scalars.
    const NameTable& global_names() {
        if (!global_table_) {
            global_table_.emplace();
            for (const Declaration& d : tables_.globals.entries()) global_table_->add(d.name());
        }
        return *global_table_;
    }

private:
    const NameTables& tables_;
    std::unordered_map<std::string, NameTable, TransparentStringHash, std::equal_to<>> entity_tables_;
    std::optional<NameTable> global_table_;
};

// Pass 5 over a run of blocks: the names every statement and expression uses. It only reads
// the tables, so that runs of blocks are resolved on several threads at once; each keeps its
// diagnostics, in block order.
class UseResolver {
public:
    UseResolver(const SyntaxTree& tree, const NameTables& tables)
        : tree_(tree), tables_(tables), suggestions_(tables) {}

    // `scope` is the scope of the block's name, or null.
    void resolve_block(const syntax::Block& block, const BlockSpec& spec,
                       std::optional<std::string_view> name, const Scope* scope) {
        current_scope_ = scope;
        block_references_ = has_references(spec);
        for (const syntax::Statement& st : tree_.get(block.statements)) resolve_statement(spec, name, st, 0);
    }

    diagnostics::DiagnosticList take_diagnostics() { return std::move(diagnostics_); }

private:
    std::string_view text(syntax::Text t) const { return tree_.text(t); }
    void push(Diagnostic d) { diagnostics::push_diagnostic(diagnostics_, std::move(d)); }

    void resolve_statement(const BlockSpec& spec, std::optional<std::string_view> scope,
                           const syntax::Statement& st, uint32_t depth) {
        // Only references need the property, and only a block with reference properties has any.
        auto property = [&] {
            return block_references_ ? find_property_spec(spec, text(st.key.text)) : nullptr;
        };
        switch (st.body_kind()) {
            case syntax::StatementBodyKind::Values: {
                const auto& body = *st.as<syntax::ValuesBody>();
                const PropertySpec* p = body.values.empty() ? nullptr : property();
                if (p && p->refers_to && (p->shape == Shape::Reference || p->shape == Shape::NamedValue) &&
                    !body.values.empty()) {
                    check_reference_kind(*p->refers_to, tree_.get(body.values).front(),
                                         names_species(spec, *p));
                }
                break;
            }
            case syntax::StatementBodyKind::Assignment: {
                // Parameters are lowered one statement after the other, so an assignment can
                // use only the parameters of its own table that earlier statements declared.
                const auto& body = *st.as<syntax::AssignmentBody>();
                Ordering order;
                if (depth == 0 && spec.expression_statements) {
                    order = {Ordering::Globals, st.key.span().start};
                } else if (depth == 0 && spec.local_parameters && scope && body.target &&
                           text(st.key.text) == "parameter") {
                    order = {Ordering::Scope, st.key.span().start};
                }
                // A literal standing alone in PARAMETERS is the value checks' to report.
                const Role role = spec.expression_statements && depth == 0 ? Role::Checked : Role::Value;
                resolve_reference(body.expr, order, role);
                break;
            }
            case syntax::StatementBodyKind::List:
                if (const PropertySpec* p = property(); p && p->refers_to) {
                    for (const Value& item : tree_.get(st.as<syntax::ListBody>()->items)) {
                        check_reference_kind(*p->refers_to, item, names_species(spec, *p));
                    }
                }
                break;
            case syntax::StatementBodyKind::Condition: {
                const auto& body = *tree_.condition(st);
                // The stopping condition's own checks cover both sides standing alone.
                resolve_reference(body.lhs, {}, Role::Subject);
                resolve_reference(body.rhs, {}, Role::Checked);
                break;
            }
            case syntax::StatementBodyKind::Nested:
                if (depth < syntax::kMaxNesting) {
                    for (const syntax::Statement& child :
                         tree_.get(st.as<syntax::NestedBody>()->statements)) {
                        resolve_statement(spec, scope, child, depth + 1);
                    }
                }
                break;
            case syntax::StatementBodyKind::Error:
                break;
        }
    }

    // Properties whose value may be a chemical species: those referring to Species, and the
    // product of PROCESS, which is a species for every process type but mixing.
    static bool names_species(const BlockSpec& spec, const PropertySpec& p) {
        return p.refers_to == "Species" || (spec.keyword == "PROCESS" && p.name == "product");
    }

    void check_reference_kind(std::string_view expected, const Value& value, bool species = false) {
        if (value.kind != SyntaxValueKind::Ident) return;
        const std::string_view name = text(value.text());
        if (is_builtin_name(name)) return;
        const Declaration* d = lookup_global(tables_, name);
        if (d) {
            if (expected == kAny || (d->kind == DeclarationKind::Entity && d->entity_kind() == expected))
                return;
            push(make(ResolutionMessage::WrongKind, value.span, {name, describe(*d), expected}));
            return;
        }
        // No block declares species: a neutral formula written as an identifier stands for a
        // species just as a charged or grouped one does.
        if (species && is_neutral_formula(name)) return;
        const std::string help = expected == kAny ? suggestions_.global_names().suggest(name)
                                                  : suggestions_.entity_names(expected).suggest(name);
        push(diagnostics::with_help(make(ResolutionMessage::NoEntityNamed, value.span, {expected, name}),
                                    help));
    }

    // A parameter of the ordered table declared at or after the statement: the lowering would
    // read it before it has a value.
    void check_order(std::string_view name, Span use, Ordering order) {
        const Declaration* later = nullptr;
        if (order.table == Ordering::Globals) {
            const Declaration* d = lookup_global(tables_, name);
            if (d && d->kind == DeclarationKind::ParameterName) later = d;
        } else if (order.table == Ordering::Scope) {
            const Scope* s = current_scope_;
            later = s ? tables_.scopes.find_local(*s, name) : nullptr;
        }
        if (!later || later->span.start < order.statement_start) return;
        push(diagnostics::push_note(make(ResolutionMessage::UsedBeforeDeclared, use, {name}),
                                    std::string(message(ResolutionMessage::UsedBeforeDeclared).extra),
                                    later->span));
    }

    std::string joined(std::span<const syntax::PathPart> parts) const {
        std::string out;
        for (const syntax::PathPart& part : parts) {
            if (!out.empty()) out += '.';
            out += text(part.text);
        }
        return out;
    }

    void resolve_reference(syntax::ExprId root, Ordering order = {}, Role role = Role::Value) {
        stack_.clear();
        stack_.push_back(root);
        while (!stack_.empty()) {
            const bool at_root = stack_.back().index == root.index;
            const syntax::SyntaxExpr& e = tree_.expr(stack_.back());
            stack_.pop_back();
            if (const auto* lit = e.as<syntax::LiteralExpr>()) {
                // The lowering gives a literal inside an expression no value.
                if (!at_root || role == Role::Value) {
                    push(make(ResolutionMessage::LiteralInExpression, e.span,
                              {syntax::description(lit->kind)}));
                }
                continue;
            }
            if (const auto* ident = e.as<syntax::IdentExpr>()) {
                const std::string_view name = text(ident->name);
                if (is_builtin_name(name)) continue;
                if (lookup_name_in(tables_, current_scope_, name)) {
                    if (order.table != Ordering::None) check_order(name, e.span, order);
                    continue;
                }
                push(diagnostics::with_help(make(ResolutionMessage::NotDeclared, e.span, {name}),
                                            suggestions_.global_names().suggest(name)));
            } else if (const auto* q = e.as<syntax::QualifiedExpr>()) {
                const auto parts = tree_.get(q->path);
                if (parts.empty()) continue;
                const std::string_view head = text(parts.front().text);
                const Declaration* d = lookup_global(tables_, head);
                if (!d) {
                    push(diagnostics::with_help(
                        make(ResolutionMessage::HeadNotDeclared, parts.front().span, {head}),
                        suggestions_.global_names().suggest(head)));
                } else if (d->kind != DeclarationKind::Entity) {
                    push(make(ResolutionMessage::ScalarHasNoProperties, e.span, {head}));
                } else if (!(at_root && role == Role::Subject)) {
                    // Only a stopping condition reads a quantity of an entity; an expression
                    // would lower it to no value.
                    push(make(ResolutionMessage::QualifiedInExpression, e.span, {joined(parts)}));
                }
            } else if (const auto* call = tree_.call(e)) {
                const std::string_view fname = text(call->name);
                if (!is_expression_function(fname)) {
                    push(diagnostics::with_help(
                        make(ResolutionMessage::UnknownFunction, call->name_span, {fname}),
                        suggest_name(fname, EXPRESSION_FUNCTIONS)));
                }
                const auto args = tree_.get(call->args);
                for (size_t k = args.size(); k-- > 0;) stack_.push_back(args[k]);
            } else if (const auto* unary = e.as<syntax::UnaryExpr>()) {
                stack_.push_back(unary->operand);
            } else if (const auto* binary = e.as<syntax::BinaryExpr>()) {
                stack_.push_back(binary->rhs);
                stack_.push_back(binary->lhs);
            }
        }
    }

    const SyntaxTree& tree_;
    const NameTables& tables_;
    Suggestions suggestions_;
    diagnostics::DiagnosticList diagnostics_;
    std::vector<syntax::ExprId> stack_;
    // The scope of the block being resolved, and whether its properties refer to any.
    const Scope* current_scope_ = nullptr;
    bool block_references_ = false;
};

class Resolver {
public:
    Resolver(const SyntaxTree& tree, Profile profile, BlockPasses* passes, size_t workers)
        : tree_(tree), profile_(profile), passes_(passes), workers_(workers) {}

    Resolution run() {
        out_.block_links.reserve(tree_.blocks.size());
        block_global_.assign(tree_.blocks.size(), kNone);
        block_rules();
        declare_entities();
        check_block_references();
        declare_scalars();
        resolve_uses();
        return std::move(out_);
    }

private:
    std::string_view text(syntax::Text t) const { return tree_.text(t); }
    void push(Diagnostic d) { diagnostics::push_diagnostic(out_.diagnostics, std::move(d)); }

    std::optional<std::string_view> block_name(size_t i) const {
        const syntax::Block& b = tree_.blocks[i];
        if (!b.name) return std::nullopt;
        return text(*b.name);
    }

    // Pass 1.
    void block_rules() {
        std::bitset<kBlockCount> matched;
        // At most one global name per entity block and per statement of a block declaring
        // parameters or backend values: room for them all spares the table its regrowth.
        size_t globals = 0;
        // At most one scope per named block that may declare local parameters.
        size_t scopes = 0;
        for (const syntax::Block& block : tree_.blocks) {
            const std::string_view keyword = text(block.keyword);
            const BlockSpec* spec = find_block_spec(keyword);
            if (!spec) {
                if (is_property_name_anywhere(keyword)) {
                    const MessageSpec& m = message(ResolutionMessage::StatementKeyAsHeader);
                    push(diagnostics::with_help(
                        make(ResolutionMessage::StatementKeyAsHeader, block.keyword_span(), {}),
                        std::string(m.extra)));
                } else {
                    push(diagnostics::with_help(
                        make(ResolutionMessage::UnknownBlock, block.keyword_span(), {}),
                        block_keyword_table().suggest(keyword)));
                }
                out_.block_links.push_back(BlockLink{});
                continue;
            }
            if (spec->profile != Profile::Core && spec->profile != profile_) {
                push(make(ResolutionMessage::WrongProfile, block.keyword_span(),
                          {spec->keyword, profile_display(spec->profile)}));
            }
            const size_t index = catalogue_index(spec);
            if (!spec->repeatable && matched.test(index)) {
                push(make(ResolutionMessage::OnlyOnce, block.keyword_span(), {spec->keyword}));
            }
            matched.set(index);
            if (spec->entity_kind) ++globals;
            if (spec->expression_statements || spec->entity_kind == "Backend")
                globals += block.statements.count;
            if (spec->local_parameters && block.name) ++scopes;
            if (!block.name) {
                if (spec->named)
                    push(make(ResolutionMessage::NeedsName, block.keyword_span(), {spec->keyword}));
            } else {
                const std::string_view name = text(*block.name);
                if (!spec->named) {
                    push(make(ResolutionMessage::TakesNoIdentifier, block.name_span(), {spec->keyword}));
                } else if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') {
                    push(make(ResolutionMessage::LowerCaseName, block.name_span(), {}));
                }
            }
            out_.block_links.push_back(BlockLink{static_cast<uint8_t>(catalogue_index(spec))});
        }
        out_.tables.globals.reserve(globals);
        out_.tables.scopes.reserve(scopes);
    }

    // The position of a global declaration in its table.
    uint32_t position(const Declaration* d) const {
        return static_cast<uint32_t>(d - out_.tables.globals.entries().data());
    }

    void report_duplicate(ResolutionMessage m, std::string_view name, Span span, Span first) {
        push(diagnostics::push_note(make(m, span, {name}), std::string(message(m).extra), first));
    }

    // Pass 2. A block referring to an entity declared above it (a FRACTIONATION below its
    // PROCESS) finds it here, while its slot is fresh; pass 3 looks up only the others.
    void declare_entities() {
        for (size_t i = 0; i < tree_.blocks.size(); ++i) {
            const BlockSpec* spec = out_.block_links[i].spec();
            const auto name = block_name(i);
            if (spec && spec->refers_to && name) {
                if (const Declaration* d = lookup_global(out_.tables, *name)) block_global_[i] = position(d);
                continue;
            }
            if (!spec || !spec->entity_kind || !name) continue;
            const Span span = tree_.blocks[i].name_span();
            const Declaration d{*name, span, DeclarationKind::Entity,
                                static_cast<uint8_t>(catalogue_index(spec))};
            OrderedDeclarations& globals = out_.tables.globals;
            if (const Declaration* first = globals.insert(d)) {
                report_duplicate(ResolutionMessage::AlreadyDeclared, *name, span, first->span);
                block_global_[i] = position(first);
            } else {
                block_global_[i] = static_cast<uint32_t>(globals.size() - 1);
            }
        }
    }

    // Pass 3.
    void check_block_references() {
        for (size_t i = 0; i < tree_.blocks.size(); ++i) {
            const BlockSpec* spec = out_.block_links[i].spec();
            const auto name = block_name(i);
            if (!spec || !spec->refers_to || !name) continue;
            const Span span = tree_.blocks[i].name_span();
            const std::string_view kind = *spec->refers_to;
            // Entities are never replaced, so one found in pass 2 is the one a look-up finds now.
            const Declaration* d = block_global_[i] != kNone
                                       ? &out_.tables.globals.entries()[block_global_[i]]
                                       : lookup_global(out_.tables, *name);
            if (d) block_global_[i] = position(d);
            if (d && d->kind == DeclarationKind::Entity && d->entity_kind() == kind) continue;
            if (d) {
                push(make(ResolutionMessage::WrongKind, span, {*name, describe(*d), kind}));
            } else {
                push(diagnostics::with_help(make(ResolutionMessage::NoEntityNamed, span, {kind, *name}),
                                            suggestions_.entity_names(kind).suggest(*name)));
            }
        }
    }

    // Pass 4.
    void declare_scalars() {
        // Only entity names are known by then, all declared in pass 2 or found in pass 3.
        global_scope_.assign(out_.tables.globals.size(), kNone);
        for (size_t i = 0; i < tree_.blocks.size(); ++i) {
            const BlockSpec* spec = out_.block_links[i].spec();
            if (!spec) continue;
            declare_block_scalars(i, *spec);
            if (passes_) passes_->declared(i, out_);
        }
    }

    // Pass 4 for one block.
    void declare_block_scalars(size_t i, const BlockSpec& spec) {
        const auto scope = block_name(i);
        const bool backend = spec.entity_kind == "Backend";
        if (!spec.expression_statements && !backend && !(spec.local_parameters && scope)) return;
        // The block's own scope, made by its first local parameter; only this block adds
        // scopes meanwhile, so the reference stays valid.
        Scope* own = nullptr;
        for (const syntax::Statement& st : tree_.get(tree_.blocks[i].statements)) {
            const std::string_view key = text(st.key.text);
            if (spec.expression_statements) {
                if (st.as<syntax::AssignmentBody>()) declare_parameter(key, st.key.span());
                continue;
            }
            if (backend && equals_ignore_ascii_case(key, "export")) {
                if (const auto* values = st.as<syntax::ValuesBody>(); values && !values->values.empty()) {
                    const Value& last = tree_.get(values->values).back();
                    if (last.kind == SyntaxValueKind::Ident) {
                        const std::string_view name = text(last.text());
                        declare_global(out_.tables,
                                       Declaration{name, last.span, DeclarationKind::BackendValue});
                        continue;
                    }
                }
            }
            if (spec.local_parameters && key == "parameter" && scope) {
                const auto* assignment = st.as<syntax::AssignmentBody>();
                if (assignment && assignment->target) {
                    if (!own) own = &scope_of_block(i);
                    declare_local(*own, *tree_.target(assignment->target));
                }
            }
        }
    }

    void declare_parameter(std::string_view name, Span span) {
        const uint64_t hash = name_hash(name);
        const Declaration* d = out_.tables.globals.find(name, hash);
        if (d && d->kind == DeclarationKind::BackendValue) {
            push(make(ResolutionMessage::BackendValueRebound, span, {name}));
            return;
        }
        if (is_builtin_name(name)) {
            push(make(ResolutionMessage::BuiltinRebound, span, {name}));
            return;
        }
        if (d) {
            report_duplicate(ResolutionMessage::AlreadyDeclared, name, span, d->span);
            return;
        }
        out_.tables.globals.insert(Declaration{name, span, DeclarationKind::ParameterName}, hash);
    }

    void declare_local(Scope& scope, const syntax::Target& target) {
        const std::string_view name = text(target.text);
        const uint64_t hash = name_hash(name);
        if (out_.tables.globals.find(name, hash))
            push(make(ResolutionMessage::ShadowsGlobal, target.span, {name}));
        if (const Declaration* first = out_.tables.scopes.insert_local(
                scope, Declaration{name, target.span, DeclarationKind::ParameterName}, hash)) {
            report_duplicate(ResolutionMessage::AlreadyDeclaredInBlock, name, target.span, first->span);
        }
    }

    // The scope of block i's name, made when new. A block whose name is a global entity
    // records the scope with that entity, so that the other blocks of the name reach it
    // without a look-up by name.
    Scope& scope_of_block(size_t i) {
        ScopeTable& scopes = out_.tables.scopes;
        const uint32_t global = block_global_[i];
        if (global == kNone) {
            unrecorded_scopes_ = true;
            return scopes.get_or_create(*block_name(i));
        }
        if (global_scope_[global] == kNone) {
            const Scope& made = scopes.get_or_create(*block_name(i));
            global_scope_[global] = static_cast<uint32_t>(&made - scopes.entries().data());
        }
        return scopes.at(global_scope_[global]);
    }

    // Once pass 4 is done: the scope of block i's name, or null. A scope made by a block whose
    // name is no entity is found by name.
    const Scope* block_scope(size_t i) const {
        const ScopeTable& scopes = out_.tables.scopes;
        if (scopes.entries().empty()) return nullptr;
        const uint32_t global = block_global_[i];
        if (global != kNone && !unrecorded_scopes_) {
            return global_scope_[global] != kNone ? &scopes.entries()[global_scope_[global]] : nullptr;
        }
        const auto name = block_name(i);
        return name ? scopes.find(*name) : nullptr;
    }

    // Pass 5, on up to `workers_` threads, each over a run of consecutive blocks; their
    // diagnostics join the list in block order, as one walk would give them.
    void resolve_uses() {
        const std::vector<size_t> bounds = block_runs();
        const size_t runs = bounds.size() - 1;
        if (passes_) passes_->start_resolving(runs, out_);
        std::vector<diagnostics::DiagnosticList> found(runs);
        base::run_parallel(runs, [&](size_t run) {
            UseResolver uses(tree_, out_.tables);
            for (size_t i = bounds[run]; i < bounds[run + 1]; ++i) {
                const BlockSpec* spec = out_.block_links[i].spec();
                if (!spec) continue;
                const Scope* scope = block_scope(i);
                uses.resolve_block(tree_.blocks[i], *spec, block_name(i), scope);
                if (passes_) passes_->resolved(run, i, scope, out_);
            }
            found[run] = uses.take_diagnostics();
        });
        for (diagnostics::DiagnosticList& list : found)
            diagnostics::extend_diagnostics(out_.diagnostics, std::move(list));
    }

    // The first block of each run and, last, the block count: runs of about equal numbers of
    // statements, one per worker (a block counts as one more).
    std::vector<size_t> block_runs() const {
        const size_t blocks = tree_.blocks.size();
        const size_t work = blocks + tree_.statements.size();
        const size_t runs = std::min(workers_ ? workers_ : base::worker_count(work, kWorkPerRun),
                                     std::max<size_t>(blocks, 1));
        return base::balanced_runs(blocks, runs,
                                   [&](size_t i) { return 1 + tree_.blocks[i].statements.count; });
    }

    const SyntaxTree& tree_;
    Profile profile_;
    BlockPasses* passes_;
    // Threads of pass 5; 0 chooses by the tree's size.
    size_t workers_;
    Resolution out_;
    Suggestions suggestions_{out_.tables};
    static constexpr uint32_t kNone = UINT32_MAX;
    // Pass 5 takes a thread per this many blocks and statements: fewer would cost more to
    // start than they save.
    static constexpr size_t kWorkPerRun = 20000;
    // By block: the position in the global table of the entity its name declares or names.
    std::vector<uint32_t> block_global_;
    // By entity position: the position of the scope of the entity's name in tables.scopes.
    std::vector<uint32_t> global_scope_;
    // Whether a block whose name is no entity made a scope (it has local parameters but no
    // declared name, which is reported).
    bool unrecorded_scopes_ = false;
};

}  // namespace

bool is_builtin_name(std::string_view name) {
    return name == "time" || name == "T" || name == "R";
}

bool is_neutral_formula(std::string_view text) {
    if (text.empty()) return false;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] < 'A' || text[i] > 'Z') return false;
        ++i;
        if (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    return true;
}

Resolution resolve_names(const syntax::SyntaxTree& tree, Profile profile, BlockPasses* passes,
                         size_t workers) {
    return Resolver(tree, profile, passes, workers).run();
}

}  // namespace zrl::sema
