// Rules of the RESERVOIR and SAMPLE blocks.
#include <cmath>

#include "zrl/ir/lower/lowering_context.h"
#include "zrl/sema/isotope.h"
#include "zrl/sema/units.h"

namespace zrl::ir::lower {
namespace {

using syntax::Block;
using syntax::Statement;
using syntax::StatementKeyKind;
using syntax::SyntaxValueKind;
using syntax::Value;

// A pool of the species statement, or nothing when no amount with a concentration unit
// applies.
std::optional<Pool> species_pool(const LoweringContext& cx, const Statement& s, Index species) {
    // A statement without a value list, or with no number in it, yields no pool and no message.
    // When there are several numbers the first one is the amount and the rest are ignored.
    const auto* body = values_body(s);
    if (body == nullptr) return std::nullopt;
    const auto values = cx.values(body->values);
    const Value* number = nullptr;
    for (const Value& v : values) {
        if (v.kind == SyntaxValueKind::Number) {
            number = &v;
            break;
        }
    }
    if (number == nullptr) return std::nullopt;
    // The unit is picked in a fixed order: the one written after the value, then a leading
    // identifier, then the molality default, then the mass concentration default. Both defaults
    // are asked for because the species statement does not say which quantity it means.
    std::optional<std::string_view> unit_text;
    if (body->unit) {
        unit_text = cx.text(cx.tree->unit(body->unit)->text);
    } else if (!values.empty() && values.front().kind == SyntaxValueKind::Ident) {
        // A leading identifier counts as the unit even if it is unknown; the lookup below then
        // fails and the defaults are not tried.
        unit_text = cx.text(values.front().text());
    } else if (auto it = cx.unit_defaults.find(std::string_view("molality")); it != cx.unit_defaults.end()) {
        unit_text = it->second;
    } else if (auto it2 = cx.unit_defaults.find(std::string_view("mass_concentration"));
               it2 != cx.unit_defaults.end()) {
        unit_text = it2->second;
    }
    if (!unit_text) return std::nullopt;
    auto unit = sema::lookup_unit(*unit_text);
    if (!unit) return std::nullopt;
    Amount amount;
    // Other quantities give no pool, so `Ca+2 1 mol` ends here: an amount of substance is not a
    // concentration.
    if (unit->quantity->name == "molality") {
        amount.kind = AmountKind::molality;
    } else if (unit->quantity->name == "mass_concentration") {
        amount.kind = AmountKind::mass_concentration;
    } else {
        return std::nullopt;
    }
    amount.value = sema::to_base(*unit->unit, number->number());
    // Conversion can overflow although the written number was finite, so the check has to follow
    // to_base.
    if (!std::isfinite(amount.value)) {
        report_message(cx, sema::ValidationMessage::AmountOverflow, number->span, {unit->quantity->name});
        return std::nullopt;
    }
    // The compositions stay empty here; lower_reservoir fills them once the whole block has been
    // read.
    return Pool{species, amount, {}};
}

}  // namespace

// Adds a parameter that belongs to `owner` and returns its index. The owner is also handed to
// lower_expr as the scope in which the names of the expression are resolved.
std::optional<Index> lower_owned_parameter(LoweringContext& cx, const Statement& s, std::string_view owner) {
    const auto* assignment = s.as<syntax::AssignmentBody>();
    if (assignment == nullptr || !assignment->target) return std::nullopt;
    Expr value = lower_expr(cx, cx.expr(assignment->expr), owner);
    // The unit acts on the lowered expression: `k = 5 mL` ends as the constant 0.005, while `j = 2
    // * x mL` stays a product with 0.001.
    value = apply_assignment_unit(std::move(value), cx.tree->unit(assignment->unit), cx);
    return add_parameter(cx, owner, cx.text(cx.tree->target(assignment->target)->text), std::move(value));
}

void lower_reservoir(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    // The index is the place the reservoir will take at the push_back on the last line. Nothing in
    // between may append to graph.reservoirs or return early, or the table would name the wrong
    // entry. A repeated name then refers to the newer reservoir.
    const auto index = static_cast<Index>(cx.graph.reservoirs.size());
    cx.reservoir_table.insert_or_assign(std::string(*name), index);
    Reservoir reservoir;
    reservoir.id = index;
    reservoir.name = std::string(*name);
    // Keeps the span next to the ratio and isotope, so a composition that fits no pool can be
    // reported where it was written.
    struct WorkingComposition {
        double ratio;
        Index isotope;
        diagnostics::Span span;
    };
    std::vector<WorkingComposition> compositions;
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "volume")) {
            auto litres = values_body(s) ? to_base_units(cx, s, "volume") : std::nullopt;
            // Volume and mass share one extent and the last statement wins. One without a usable
            // value clears it, so `mass 3 kg` followed by a bare `volume` leaves no extent.
            reservoir.extent = litres ? std::optional<Extent>(ExtentVolume{*litres}) : std::nullopt;
        } else if (key_is(cx, s, "mass")) {
            auto kilograms = values_body(s) ? to_base_units(cx, s, "mass") : std::nullopt;
            reservoir.extent = kilograms ? std::optional<Extent>(ExtentMass{*kilograms}) : std::nullopt;
        } else if (key_is(cx, s, "temperature")) {
            reservoir.temperature_k = to_base_units(cx, s, "temperature");
        } else if (key_is(cx, s, "parameter")) {
            if (auto p = lower_owned_parameter(cx, s, *name)) reservoir.parameters.push_back(*p);
        } else if (s.key.kind == StatementKeyKind::Species) {
            // The species is interned before its amount is examined, so it enters the graph even
            // when no pool results.
            const Index species = intern_species(cx, cx.text(s.key.text));
            if (auto pool = species_pool(cx, s, species)) reservoir.pools.push_back(std::move(*pool));
        } else if (s.key.kind == StatementKeyKind::Delta) {
            // The pair holds the ratio first and the isotope second. With a standard of 0.0212, a
            // delta of 1.0 gives 0.0212 * 1.001 = 0.0212212.
            if (auto r = delta_to_ratio(cx, s, cx.text(s.key.text)))
                compositions.push_back({r->first, r->second, s.key.span()});
        }
    }
    // Matching waits until all statements are read, so a delta may stand before the species it
    // applies to.
    std::vector<bool> placed(compositions.size(), false);
    // A composition belongs to every pool whose species has its element: the species' own
    // element, or any element its formula holds (the carbon of HCO3-).
    for (Pool& pool : reservoir.pools) {
        const Species& species = cx.graph.species[pool.species];
        for (size_t i = 0; i < compositions.size(); ++i) {
            const WorkingComposition& c = compositions[i];
            const std::string& element = cx.graph.isotopes[c.isotope].element;
            if (!sema::formula_holds_element(species.formula, element)) continue;
            // Repeated deltas of one isotope are all kept, in source order; nothing is merged.
            pool.compositions.push_back(Composition{c.isotope, c.ratio});
            placed[i] = true;
        }
    }
    // What matched no pool is reported and does not reach the graph.
    for (size_t i = 0; i < compositions.size(); ++i) {
        if (placed[i]) continue;
        const std::string& element = cx.graph.isotopes[compositions[i].isotope].element;
        report_message(cx, sema::ValidationMessage::NoPoolForDelta, compositions[i].span,
                       {reservoir.name, element}, {element});
    }
    cx.graph.reservoirs.push_back(std::move(reservoir));
}

void lower_sample(LoweringContext& cx, const Block& block) {
    const auto name = cx.block_name(block);
    if (!name) return;
    const auto index = static_cast<Index>(cx.graph.samples.size());
    // Same contract as in lower_reservoir: the index must match the position of the final
    // push_back.
    cx.sample_table.insert_or_assign(std::string(*name), index);
    Sample sample;
    sample.id = index;
    sample.name = std::string(*name);
    for (const Statement& s : cx.statements(block)) {
        if (key_is(cx, s, "element")) {
            sample.element = first_argument_text(cx, s).value_or(std::string());
        } else if (key_is(cx, s, "material")) {
            sample.material = first_argument_text(cx, s);
        } else if (key_is(cx, s, "note")) {
            sample.note = first_argument_text(cx, s);
        } else if (key_is(cx, s, "series")) {
            // A statement that gives no list leaves an earlier series in place, unlike the keys
            // here that assign their result directly.
            if (auto numbers = list_item_numbers(cx, s)) sample.series = std::move(*numbers);
        } else if (key_is(cx, s, "uncertainty_kind")) {
            auto word = first_argument_text(cx, s);
            // Clearing first means an unknown word such as `k2` also removes a kind set earlier.
            sample.uncertainty_kind.reset();
            if (word && *word == "standard") sample.uncertainty_kind = UncertaintyKind::standard;
            if (word && *word == "expanded_k2") sample.uncertainty_kind = UncertaintyKind::expanded_k2;
        } else if (key_is(cx, s, "uncertainty")) {
            sample.uncertainty_permil = first_number(cx, s);
        } else if (key_is(cx, s, "dispersion")) {
            sample.dispersion_permil = first_number(cx, s);
        } else if (s.key.kind == StatementKeyKind::Delta) {
            if (auto r = delta_to_ratio(cx, s, cx.text(s.key.text))) {
                // A sample has no pools to match against, so its compositions are stored directly.
                // Composition takes the isotope first, hence the swapped order.
                sample.compositions.push_back(Composition{r->second, r->first});
            }
        }
    }
    cx.graph.samples.push_back(std::move(sample));
}

}  // namespace zrl::ir::lower
