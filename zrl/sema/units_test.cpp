/*
 * Checks the unit catalogue and the vocabulary look-ups against fixed expectations. Conversions go
 * the way a caller goes: lookup_unit finds the unit and its quantity, then to_base turns the value
 * into the base unit. Another test walks QUANTITIES itself and checks the rules its rows must
 * keep, such as a base unit of scale 1 and unit names that are not shared. The remaining tests
 * cover the lists of unit names and the tables of process types, rate laws, constants and law
 * targets.
 */
#include "zrl/sema/units.h"

#include <gtest/gtest.h>

#include <set>

#include "zrl/sema/vocabulary.h"

namespace zrl::sema {
namespace {

// One reading and the result it must give: value in unit converts to base, in the base unit of
// quantity.
struct Conversion {
    double value;
    std::string_view unit;
    std::string_view quantity;
    double base;
};

TEST(Units, ConvertToBaseUnit) {
    // The expected values are compared with ==, not within a tolerance, so a scale or offset
    // changed in its last digit can fail here. For example 2 h is 2 * 3600 = 7200 s.
    const Conversion cases[] = {
        {25, "C", "temperature", 298.15},
        {77, "F", "temperature", 298.15},
        {32, "F", "temperature", 273.15},
        {0, "K", "temperature", 0},
        {2, "h", "time", 7200},
        {1, "a", "time", 31557600},
        {90, "min", "time", 5400},
        {1, "atm", "pressure", 1.01325},
        {1, "V", "potential", 1000},
        {250, "mL", "volume", 0.25},
        {2, "m^3", "volume", 2000},
        {5, "ug", "mass", 5e-9},
        {3, "mmol/kgw", "molality", 0.003},
        {3, "mmol", "amount", 0.003},
        {2, "g/L", "mass_concentration", 2000},
        {1, "1/d", "rate_constant", 1.0 / 86400.0},
        {10, "permil", "delta", 10},
        {0.5, "1", "dimensionless", 0.5},
    };
    for (const Conversion& c : cases) {
        const auto match = lookup_unit(c.unit);
        // Stops the test when the unit is unknown, as the lines below dereference match.
        ASSERT_TRUE(match.has_value()) << c.unit;
        EXPECT_EQ(match->quantity->name, c.quantity) << c.unit;
        EXPECT_EQ(match->unit->name, c.unit);
        // Exact: the conversion multiplies, then adds, with no contraction.
        EXPECT_EQ(to_base(*match->unit, c.value), c.base) << c.value << " " << c.unit;
    }
}

TEST(Units, LookupIsExact) {
    // Also texts that agree with a unit in their first eight bytes, padding included.
    const std::string_view texts[] = {"c",
                                      "kG",
                                      "Min",
                                      "MOL",
                                      "ml",
                                      "",
                                      " K",
                                      "K ",
                                      "mol/kg",
                                      "\xC2\xB5mol",
                                      "%",
                                      "mmol/kgwx",
                                      std::string_view("mol\0", 4),
                                      std::string_view("K\0\0\0\0\0\0\0\0", 9)};
    for (std::string_view text : texts) {
        EXPECT_FALSE(lookup_unit(text).has_value()) << text;
    }
    EXPECT_TRUE(lookup_unit("mL").has_value());
    // Two units that differ only by the leading 1/ must land in different quantities.
    EXPECT_EQ(lookup_unit("1/s")->quantity->name, "rate_constant");
    EXPECT_EQ(lookup_unit("s")->quantity->name, "time");
}

TEST(Units, QuantityTable) {
    // Filled across all quantities, so a name used twice is caught even when the two uses are in
    // different tables.
    std::set<std::string_view> names;
    size_t units = 0;
    for (const Quantity& q : QUANTITIES) {
        ASSERT_FALSE(q.units.empty()) << q.name;
        EXPECT_EQ(q.base_unit, q.units.front().name) << q.name;
        EXPECT_EQ(q.units.front().scale, 1.0) << q.name;
        // Compares addresses: the look-up must return the table's own entry, not an equal copy.
        EXPECT_EQ(lookup_quantity(q.name), &q);
        for (const Unit& u : q.units) {
            // A unit belongs to exactly one quantity.
            EXPECT_TRUE(names.insert(u.name).second) << u.name;
            EXPECT_EQ(lookup_unit(u.name)->unit, &u);
            EXPECT_GT(u.scale, 0.0) << u.name;
            // The two temperature scales with a shifted zero are the only units allowed an offset.
            if (u.name != "C" && u.name != "F") {
                EXPECT_EQ(u.offset, 0.0) << u.name;
            }
            ++units;
        }
    }
    // The sum of the table sizes, 3+5+3+4+4+3+4+4+4+2+1+1; adding a unit means raising it.
    EXPECT_EQ(units, 38u);
}

TEST(Units, UnitNamesOfAQuantity) {
    EXPECT_EQ(quantity_unit_names("delta"), std::vector<std::string_view>{"permil"});
    EXPECT_EQ(quantity_unit_names("dimensionless"), std::vector<std::string_view>{"1"});
    EXPECT_EQ(quantity_unit_names("temperature"), (std::vector<std::string_view>{"K", "C", "F"}));
    EXPECT_TRUE(quantity_unit_names("Temperature").empty());
    // permil is a unit and K below is one too; neither is accepted where a quantity name is asked
    // for.
    EXPECT_TRUE(quantity_unit_names("permil").empty());
    EXPECT_EQ(lookup_quantity("K"), nullptr);

    // The unknown name adds nothing and does not stop the list: three molality units, then four of
    // mass concentration.
    const std::string_view concentration[] = {"molality", "mass_concentration", "nonsense"};
    const std::vector<std::string_view> expected = {"mol/kgw", "mmol/kgw", "umol/kgw", "mg/L",
                                                    "g/L",     "ug/L",     "ng/L"};
    EXPECT_EQ(unit_candidates(concentration), expected);
}

TEST(Vocabulary, ProcessTypesAndRateLaws) {
    EXPECT_EQ(lookup_process_type("Reduction"), nullptr);
    EXPECT_EQ(lookup_process_type("boiling"), nullptr);
    const DiscriminantSpec* ligand = lookup_process_type("ligand_exchange");
    ASSERT_NE(ligand, nullptr);
    // Copied into a vector because std::span has no equality operator.
    EXPECT_EQ(std::vector(ligand->required.begin(), ligand->required.end()),
              (std::vector<std::string_view>{"reactant", "product"}));
    EXPECT_FALSE(ligand->sources);

    const DiscriminantSpec* mixing = lookup_process_type("mixing");
    ASSERT_NE(mixing, nullptr);
    EXPECT_TRUE(mixing->sources);
    EXPECT_EQ(mixing->min_sources, 2u);

    const DiscriminantSpec* monod = lookup_rate_law("monod");
    ASSERT_NE(monod, nullptr);
    EXPECT_EQ(std::vector(monod->required.begin(), monod->required.end()),
              (std::vector<std::string_view>{"constant", "half_saturation"}));
    EXPECT_TRUE(monod->accepted.empty());
    EXPECT_EQ(lookup_rate_law("Monod"), nullptr);
    // mixing is a process type, found above, but not a rate law: the two look-ups do not share
    // names.
    EXPECT_EQ(lookup_rate_law("mixing"), nullptr);
}

TEST(Vocabulary, ConstantAndLawTargets) {
    const Constant* r = lookup_builtin_constant("R");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, 8.314462618);
    // This unit is not in the unit catalogue, so it is checked as plain text.
    EXPECT_EQ(r->unit, "J/mol/K");
    EXPECT_EQ(lookup_builtin_constant("r"), nullptr);
    EXPECT_EQ(lookup_builtin_constant("T"), nullptr);

    EXPECT_EQ(lookup_law_target("1000ln_alpha")->dimension, "delta");
    EXPECT_EQ(lookup_law_target("alpha")->dimension, "dimensionless");
    EXPECT_EQ(lookup_law_target("Alpha"), nullptr);
    // The order counts as well as the names.
    EXPECT_EQ(std::vector(law_target_names().begin(), law_target_names().end()),
              (std::vector<std::string_view>{"alpha", "epsilon", "1000ln_alpha"}));
}

}  // namespace
}  // namespace zrl::sema
