// Collects the facts that blocks need about other blocks, then validates every block.
#include <algorithm>
#include <array>

#include "zrl/sema/isotope.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"
#include "zrl/sema/validation.h"

namespace zrl::sema {
namespace {

using syntax::SyntaxValueKind;
using syntax::Value;

// The keyword matched the catalogue's under ASCII case folding, as the flags read it.
void collect_flags(ValidationFacts& facts, const syntax::SyntaxTree& tree, const syntax::Block& block,
                   const BlockSpec& spec) {
    // The mere presence of the block sets the flag, whatever its statements hold.
    if (spec.keyword == "DATABASE") facts.has_database = true;
    if (spec.keyword != "ISOTOPES") return;
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* values = st.as<syntax::ValuesBody>();
        // The key matches in any ASCII case, but the value below must be exactly relative: MODE
        // relative sets the flag, mode Relative does not. Nothing clears it again, so one match
        // among several mode statements is enough.
        if (!values || !equals_ignore_ascii_case(tree.text(st.key.text), "mode")) continue;
        for (const Value& v : tree.get(values->values)) {
            if (v.kind == SyntaxValueKind::Ident && tree.text(v.text()) == "relative")
                facts.relative_mode = true;
        }
    }
}

void collect_units(ValidationFacts& facts, const syntax::SyntaxTree& tree, const syntax::Block& block,
                   const BlockSpec& spec) {
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const PropertySpec* p = find_property_spec(spec, tree.text(st.key.text));
        const auto* body = st.as<syntax::ValuesBody>();
        if (!p || !body) continue;
        // The unit may stand as a leading identifier or in the unit position of the statement; the
        // identifier is preferred. A statement with neither sets no default.
        std::string_view word;
        const auto values = tree.get(body->values);
        if (!values.empty() && values.front().kind == SyntaxValueKind::Ident) {
            word = tree.text(values.front().text());
        } else if (body->unit) {
            word = tree.text(tree.unit(body->unit)->text);
        } else {
            continue;
        }
        const auto match = lookup_unit(word);
        if (!match) continue;
        // The unit counts only if its quantity is among those the property takes: h on a property
        // for time stores time as h, while K there stores nothing. A later statement for the same
        // quantity replaces the earlier default.
        for (std::string_view quantity : p->quantities) {
            if (quantity == match->quantity->name)
                facts.unit_defaults.insert_or_assign(std::string(quantity), std::string(word));
        }
    }
}

void collect_isotopes(ValidationFacts& facts, const syntax::SyntaxTree& tree, const syntax::Block& block) {
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || !equals_ignore_ascii_case(tree.text(st.key.text), "ratio")) continue;
        const auto values = tree.get(body->values);
        // The ratio must be the first value and must parse; otherwise the whole statement is left
        // out of the facts.
        if (values.empty() || values.front().kind != SyntaxValueKind::Ratio) continue;
        auto ratio = parse_isotope_ratio(tree.text(values.front().text()));
        if (!ratio) continue;
        IsotopeSystemEntry entry{std::string(tree.text(values.front().text())),
                                 std::move(ratio->element),
                                 ratio->numerator_mass,
                                 ratio->denominator_mass,
                                 {}};
        // Looks for the first word standard and takes the value right after it, if that is an
        // identifier or a species. The search ends at that word either way, so a trailing standard
        // with nothing after it leaves the entry without one.
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].kind != SyntaxValueKind::Ident ||
                !equals_ignore_ascii_case(tree.text(values[i].text()), "standard"))
                continue;
            if (i + 1 < values.size() && (values[i + 1].kind == SyntaxValueKind::Ident ||
                                          values[i + 1].kind == SyntaxValueKind::Species)) {
                entry.standard = std::string(tree.text(values[i + 1].text()));
            }
            break;
        }
        facts.isotope_systems.push_back(std::move(entry));
    }
}

void collect_standards(ValidationFacts& facts, const syntax::SyntaxTree& tree, const syntax::Block& block) {
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || body->values.empty() || !equals_ignore_ascii_case(tree.text(st.key.text), "standard"))
            continue;
        const Value& first = tree.get(body->values).front();
        // A first value of another kind, such as a number, names no standard and is skipped.
        if (first.kind != SyntaxValueKind::Ident && first.kind != SyntaxValueKind::Species) continue;
        facts.standards.emplace_back(tree.text(first.text()));
        facts.standard_set.emplace(tree.text(first.text()));
    }
}

void add_species(ValidationFacts& facts, std::string_view name) {
    // emplace reports true just for a new name, so the vector keeps the order of first arrival
    // without repeats and stays in step with the set.
    if (facts.species_set.emplace(name).second) facts.species.emplace_back(name);
}

// The role keys whose species the lowering creates for a process block.
std::span<const std::string_view> species_roles(const syntax::SyntaxTree& tree, const syntax::Block& block,
                                                const BlockSpec& spec) {
    // Static storage, because the returned span points into these arrays after the call has ended.
    static constexpr std::array<std::string_view, 2> kTransfer = {"reactant", "product"};
    static constexpr std::array<std::string_view, 2> kSorption = {"reactant", "sorbent"};
    static constexpr std::array<std::string_view, 2> kExchange = {"phase_a", "phase_b"};
    if (spec.keyword == "RAYLEIGH") return kTransfer;
    if (spec.keyword == "ADSORPTION") return kSorption;
    if (spec.keyword == "EXCHANGE") return kExchange;
    if (spec.keyword != "PROCESS") return {};
    // The loop below does not stop at a match, so the last type statement with a value decides.
    std::string_view type;
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!equals_ignore_ascii_case(tree.text(st.key.text), "type") || !body || body->values.empty())
            continue;
        type = tree.text(tree.get(body->values).front().text());
    }
    if (type == "mixing") return {};
    if (type == "uptake" || type == "adsorption") return kSorption;
    if (type == "exchange") return kExchange;
    // Any other type, and a PROCESS block without one, falls back to reactant and product. The
    // type is compared with exact case, so Mixing ends up here too.
    return kTransfer;
}

void collect_species(ValidationFacts& facts, const syntax::SyntaxTree& tree, const syntax::Block& block,
                     const BlockSpec& spec) {
    const bool listing = spec.keyword == "SPECIES";
    const bool lines = spec.keyword == "RESERVOIR";
    const auto roles = species_roles(tree, block, spec);
    if (!listing && !lines && roles.empty()) return;  // no statement of the block names a species
    for (const syntax::Statement& st : tree.get(block.statements)) {
        // On such a line the key itself is the species name, so its body is not looked at.
        if (lines && st.key.kind == syntax::StatementKeyKind::Species) {
            add_species(facts, tree.text(st.key.text));
            continue;
        }
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || body->values.empty()) continue;
        const Value& first = tree.get(body->values).front();
        // Values of these kinds do not give a species name, even under a role key.
        if (first.kind == SyntaxValueKind::Raw || first.kind == SyntaxValueKind::Qualified ||
            first.kind == SyntaxValueKind::Number) {
            continue;
        }
        const std::string_view key = tree.text(st.key.text);
        const bool role =
            std::ranges::any_of(roles, [&](std::string_view r) { return equals_ignore_ascii_case(key, r); });
        // In a RAYLEIGH block the first value after reactant or product is added and other keys
        // are ignored; in a SPECIES block the key does not matter.
        if (listing || role) add_species(facts, tree.text(first.text()));
    }
}

}  // namespace

const Declaration* global_named(const ValidationContext& ctx, std::string_view name) {
    if (!ctx.tables) return nullptr;
    // The flag marks that an answer is held, which may itself be null. Without it, a first look-up
    // of an empty name would match the initial empty last_global_name and skip the tables. The
    // function writes to a const context, so two threads must not share one.
    if (!ctx.has_last_global || ctx.last_global_name != name) {
        ctx.last_global = lookup_global(*ctx.tables, name);
        ctx.last_global_name.assign(name);
        ctx.has_last_global = true;
    }
    return ctx.last_global;
}

const ValidationFacts& no_facts() {
    // Built on first use, which the language makes safe between threads, and never changed.
    // Contexts point to it until start_resolving gives them the collected facts.
    static const ValidationFacts none;
    return none;
}

// The tree is kept by reference and must outlive this object.
Validation::Validation(const syntax::SyntaxTree& tree) : tree_(tree) {}

// Adds to the shared facts without a lock, so calls must not overlap, and all must be done before
// the first resolved(). The block's link must hold a spec, as it is dereferenced unchecked.
void Validation::declared(size_t i, const Resolution& so_far) {
    const syntax::Block& block = tree_.blocks[i];
    const BlockSpec& spec = *so_far.block_links[i].spec();
    collect_flags(facts_, tree_, block, spec);
    if (spec.keyword == "UNITS") {
        collect_units(facts_, tree_, block, spec);
    } else if (spec.keyword == "ISOTOPES") {
        collect_isotopes(facts_, tree_, block);
    } else if (spec.keyword == "STANDARD") {
        collect_standards(facts_, tree_, block);
    }
    // Called for all blocks, as species can come from several kinds; collect_species itself leaves
    // early for the rest.
    collect_species(facts_, tree_, block, spec);
}

void Validation::start_resolving(size_t runs, const Resolution& so_far) {
    // Counts global declarations, not blocks, so the tables must be complete by now. The count is
    // added to, so a second call would double it.
    for (const Declaration& d : so_far.tables.globals.entries()) {
        if (d.kind == DeclarationKind::Entity && d.entity_kind() == "Reservoir") ++facts_.reservoir_count;
    }
    // Sized here once, because resolved() calls on other threads index into the vector and must
    // not see it move. The contexts also hold the address of facts_, so this object has to stay in
    // place from now on.
    runs_.resize(runs);
    for (ValidationContext& ctx : runs_) {
        ctx.tree = &tree_;
        ctx.tables = &so_far.tables;
        ctx.facts = &facts_;
    }
}

void Validation::resolved(size_t run, size_t i, const Scope* scope, const Resolution& so_far) {
    // Calls for different runs touch different contexts, while calls for the same run must follow
    // one another, since the context carries state from block to block. run must be below the
    // count given to start_resolving.
    ValidationContext& ctx = runs_[run];
    ctx.scope = scope;
    validate_blocks(ctx, tree_.blocks[i], *so_far.block_links[i].spec());
}

diagnostics::DiagnosticList Validation::take_diagnostics() {
    diagnostics::DiagnosticList all;
    // Joining by run index gives block order as long as a lower run holds earlier blocks. The
    // lists are moved out, so this is meant to be called once, after the last resolved() has
    // returned.
    for (ValidationContext& ctx : runs_) diagnostics::extend_diagnostics(all, std::move(ctx.diagnostics));
    return all;
}

}  // namespace zrl::sema
