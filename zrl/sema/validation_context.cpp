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
void collect_flags(ValidationContext& ctx, const syntax::SyntaxTree& tree, const syntax::Block& block,
                   const BlockSpec& spec) {
    if (spec.keyword == "DATABASE") ctx.has_database = true;
    if (spec.keyword != "ISOTOPES") return;
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* values = st.as<syntax::ValuesBody>();
        if (!values || !equals_ignore_ascii_case(tree.text(st.key.text), "mode")) continue;
        for (const Value& v : tree.get(values->values)) {
            if (v.kind == SyntaxValueKind::Ident && tree.text(v.text) == "relative") ctx.relative_mode = true;
        }
    }
}

void collect_units(ValidationContext& ctx, const syntax::SyntaxTree& tree, const syntax::Block& block,
                   const BlockSpec& spec) {
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const PropertySpec* p = find_property_spec(spec, tree.text(st.key.text));
        const auto* body = st.as<syntax::ValuesBody>();
        if (!p || !body) continue;
        std::string_view word;
        const auto values = tree.get(body->values);
        if (!values.empty() && values.front().kind == SyntaxValueKind::Ident) {
            word = tree.text(values.front().text);
        } else if (body->unit) {
            word = tree.text(tree.unit(body->unit)->text);
        } else {
            continue;
        }
        const auto match = lookup_unit(word);
        if (!match) continue;
        for (std::string_view quantity : p->quantities) {
            if (quantity == match->quantity->name)
                ctx.unit_defaults.insert_or_assign(std::string(quantity), std::string(word));
        }
    }
}

void collect_isotopes(ValidationContext& ctx, const syntax::SyntaxTree& tree, const syntax::Block& block) {
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || !equals_ignore_ascii_case(tree.text(st.key.text), "ratio")) continue;
        const auto values = tree.get(body->values);
        if (values.empty() || values.front().kind != SyntaxValueKind::Ratio) continue;
        auto ratio = parse_isotope_ratio(tree.text(values.front().text));
        if (!ratio) continue;
        IsotopeSystemEntry entry{std::string(tree.text(values.front().text)), std::move(ratio->element),
                                 ratio->numerator_mass, ratio->denominator_mass, {}};
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].kind != SyntaxValueKind::Ident || !equals_ignore_ascii_case(tree.text(values[i].text), "standard")) continue;
            if (i + 1 < values.size() && (values[i + 1].kind == SyntaxValueKind::Ident ||
                                          values[i + 1].kind == SyntaxValueKind::Species)) {
                entry.standard = std::string(tree.text(values[i + 1].text));
            }
            break;
        }
        ctx.isotope_systems.push_back(std::move(entry));
    }
}

void collect_standards(ValidationContext& ctx, const syntax::SyntaxTree& tree, const syntax::Block& block) {
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || body->values.empty() || !equals_ignore_ascii_case(tree.text(st.key.text), "standard")) continue;
        const Value& first = tree.get(body->values).front();
        if (first.kind != SyntaxValueKind::Ident && first.kind != SyntaxValueKind::Species) continue;
        ctx.standards.emplace_back(tree.text(first.text));
        ctx.standard_set.emplace(tree.text(first.text));
    }
}

void add_species(ValidationContext& ctx, std::string_view name) {
    if (ctx.species_set.emplace(name).second) ctx.species.emplace_back(name);
}

// The role keys whose species the lowering creates for a process block.
std::span<const std::string_view> species_roles(const syntax::SyntaxTree& tree, const syntax::Block& block,
                                                const BlockSpec& spec) {
    static constexpr std::array<std::string_view, 2> kTransfer = {"reactant", "product"};
    static constexpr std::array<std::string_view, 2> kSorption = {"reactant", "sorbent"};
    static constexpr std::array<std::string_view, 2> kExchange = {"phase_a", "phase_b"};
    if (spec.keyword == "RAYLEIGH") return kTransfer;
    if (spec.keyword == "ADSORPTION") return kSorption;
    if (spec.keyword == "EXCHANGE") return kExchange;
    if (spec.keyword != "PROCESS") return {};
    std::string_view type;
    for (const syntax::Statement& st : tree.get(block.statements)) {
        const auto* body = st.as<syntax::ValuesBody>();
        if (!equals_ignore_ascii_case(tree.text(st.key.text), "type") || !body || body->values.empty()) continue;
        type = tree.text(tree.get(body->values).front().text);
    }
    if (type == "mixing") return {};
    if (type == "uptake" || type == "adsorption") return kSorption;
    if (type == "exchange") return kExchange;
    return kTransfer;
}

void collect_species(ValidationContext& ctx, const syntax::SyntaxTree& tree, const syntax::Block& block,
                     const BlockSpec& spec) {
    const bool listing = spec.keyword == "SPECIES";
    const bool lines = spec.keyword == "RESERVOIR";
    const auto roles = species_roles(tree, block, spec);
    if (!listing && !lines && roles.empty()) return;  // no statement of the block names a species
    for (const syntax::Statement& st : tree.get(block.statements)) {
        if (lines && st.key.kind == syntax::StatementKeyKind::Species) {
            add_species(ctx, tree.text(st.key.text));
            continue;
        }
        const auto* body = st.as<syntax::ValuesBody>();
        if (!body || body->values.empty()) continue;
        const Value& first = tree.get(body->values).front();
        if (first.kind == SyntaxValueKind::Raw || first.kind == SyntaxValueKind::Qualified ||
            first.kind == SyntaxValueKind::Number) {
            continue;
        }
        const std::string_view key = tree.text(st.key.text);
        const bool role = std::ranges::any_of(roles, [&](std::string_view r) { return equals_ignore_ascii_case(key, r); });
        if (listing || role) add_species(ctx, tree.text(first.text));
    }
}

}  // namespace

const Declaration* global_named(const ValidationContext& ctx, std::string_view name) {
    if (!ctx.tables) return nullptr;
    if (!ctx.has_last_global || ctx.last_global_name != name) {
        ctx.last_global = lookup_global(*ctx.tables, name);
        ctx.last_global_name.assign(name);
        ctx.has_last_global = true;
    }
    return ctx.last_global;
}

Validation::Validation(const syntax::SyntaxTree& tree) { ctx_.tree = &tree; }

void Validation::declared(size_t i, const Resolution& so_far) {
    const syntax::SyntaxTree& tree = *ctx_.tree;
    const syntax::Block& block = tree.blocks[i];
    const BlockSpec& spec = *so_far.block_links[i].spec();
    collect_flags(ctx_, tree, block, spec);
    if (spec.keyword == "UNITS") {
        collect_units(ctx_, tree, block, spec);
    } else if (spec.keyword == "ISOTOPES") {
        collect_isotopes(ctx_, tree, block);
    } else if (spec.keyword == "STANDARD") {
        collect_standards(ctx_, tree, block);
    }
    collect_species(ctx_, tree, block, spec);
}

void Validation::resolved(size_t i, const Scope* scope, const Resolution& so_far) {
    if (!counted_) {
        ctx_.tables = &so_far.tables;
        for (const Declaration& d : so_far.tables.globals.entries()) {
            if (d.kind == DeclarationKind::Entity && d.entity_kind() == "Reservoir") ++ctx_.reservoir_count;
        }
        counted_ = true;
    }
    ctx_.scope = scope;
    validate_blocks(ctx_, ctx_.tree->blocks[i], *so_far.block_links[i].spec());
}

}  // namespace zrl::sema
