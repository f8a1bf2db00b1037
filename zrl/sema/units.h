// The closed set of quantities and their units; every number converts to its quantity's base
// unit as value * scale + offset.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zrl::sema {

struct Unit {
    std::string_view name;
    double scale;
    double offset = 0.0;
};

struct Quantity {
    std::string_view name;
    // Always the name of the first unit.
    std::string_view base_unit;
    std::span<const Unit> units;
};

inline constexpr size_t kQuantityCount = 12;

// The 12 quantities in table order.
extern const std::span<const Quantity, kQuantityCount> QUANTITIES;

struct UnitMatch {
    const Quantity* quantity;
    const Unit* unit;
};

// Exact byte comparison throughout: no case folding, trimming or prefixes.
std::optional<UnitMatch> lookup_unit(std::string_view name);
const Quantity* lookup_quantity(std::string_view name);
// Unit names of the quantity in table order (base unit first); empty for an unknown quantity.
std::vector<std::string_view> quantity_unit_names(std::string_view quantity);
// Suggestion candidates for a unit: the units of each named quantity in turn, in table order.
std::vector<std::string_view> unit_candidates(std::span<const std::string_view> quantity_names);

// The value in the quantity's base unit: multiply, then add.
constexpr double to_base(const Unit& unit, double value) {
    return value * unit.scale + unit.offset;
}

}  // namespace zrl::sema
