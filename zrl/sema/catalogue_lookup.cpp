// Look-ups over the block, property, unit and vocabulary tables.
#include <algorithm>

#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"
#include "zrl/sema/vocabulary.h"

namespace zrl::sema {
namespace {

template <class Record, size_t N>
const Record* find_exact(std::span<const Record, N> table, std::string_view name) {
    auto it = std::ranges::find(table, name, &Record::name);
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

const BlockSpec* find_block_spec(std::string_view keyword) {
    for (const BlockSpec& block : BLOCK_CATALOGUE) {
        if (equals_ignore_ascii_case(block.keyword, keyword)) return &block;
    }
    return nullptr;
}

const PropertySpec* find_property_spec(const BlockSpec& block, std::string_view key) {
    for (const PropertySpec& property : block.properties) {
        if (equals_ignore_ascii_case(property.name, key)) return &property;
    }
    return nullptr;
}

std::vector<std::string_view> property_candidates(const BlockSpec& block) {
    std::vector<std::string_view> names;
    names.reserve(block.properties.size());
    for (const PropertySpec& property : block.properties) names.push_back(offered_name(property));
    return names;
}

std::optional<UnitMatch> lookup_unit(std::string_view name) {
    for (const Quantity& quantity : QUANTITIES) {
        for (const Unit& unit : quantity.units) {
            if (unit.name == name) return UnitMatch{&quantity, &unit};
        }
    }
    return std::nullopt;
}

const Quantity* lookup_quantity(std::string_view name) {
    return find_exact(QUANTITIES, name);
}

std::vector<std::string_view> quantity_unit_names(std::string_view quantity) {
    std::vector<std::string_view> names;
    if (const Quantity* q = lookup_quantity(quantity)) {
        for (const Unit& unit : q->units) names.push_back(unit.name);
    }
    return names;
}

std::vector<std::string_view> unit_candidates(std::span<const std::string_view> quantity_names) {
    std::vector<std::string_view> names;
    for (std::string_view quantity : quantity_names) {
        if (const Quantity* q = lookup_quantity(quantity)) {
            for (const Unit& unit : q->units) names.push_back(unit.name);
        }
    }
    return names;
}

const DiscriminantSpec* lookup_process_type(std::string_view word) {
    return find_exact(PROCESS_TYPES, word);
}
const DiscriminantSpec* lookup_rate_law(std::string_view word) {
    return find_exact(RATE_LAWS, word);
}
const Constant* lookup_builtin_constant(std::string_view name) {
    return find_exact(BUILTIN_CONSTANTS, name);
}
const LawTarget* lookup_law_target(std::string_view name) {
    return find_exact(LAW_TARGETS, name);
}

}  // namespace zrl::sema
