// The quantities and their units, base unit first.
#include <array>

#include "zrl/sema/units.h"

namespace zrl::sema {
namespace {

// The third number is the offset in kelvin, added after scaling: 25 C gives 25 * 1 + 273.15 =
// 298.15 K. It is 0 where left out, as in the tables below.
constexpr Unit kTemperature[] = {
    {"K", 1.0},
    {"C", 1.0, 273.15},
    // 273.15 - 32 * 5/9, as printed: 77 F comes out as 298.15 K exactly.
    {"F", 5.0 / 9.0, 255.3722222222222},
};
// The unit a is 365.25 days of 86400 s, which gives 31557600 s.
constexpr Unit kTime[] = {{"s", 1.0}, {"min", 60.0}, {"h", 3600.0}, {"d", 86400.0}, {"a", 31557600.0}};
constexpr Unit kVolume[] = {{"L", 1.0}, {"mL", 0.001}, {"m^3", 1000.0}};
constexpr Unit kMass[] = {{"kg", 1.0}, {"g", 0.001}, {"mg", 1e-6}, {"ug", 1e-9}};
constexpr Unit kAmount[] = {{"mol", 1.0}, {"mmol", 0.001}, {"umol", 1e-6}, {"nmol", 1e-9}};
constexpr Unit kMolality[] = {{"mol/kgw", 1.0}, {"mmol/kgw", 0.001}, {"umol/kgw", 1e-6}};
constexpr Unit kMassConcentration[] = {{"mg/L", 1.0}, {"g/L", 1000.0}, {"ug/L", 0.001}, {"ng/L", 1e-6}};
// The scales are the reciprocals of those in kTime, so a rate of 1 per day becomes 1/86400 per
// second.
constexpr Unit kRateConstant[] = {
    {"1/s", 1.0}, {"1/min", 1.0 / 60.0}, {"1/h", 1.0 / 3600.0}, {"1/d", 1.0 / 86400.0}};
constexpr Unit kPressure[] = {{"bar", 1.0}, {"atm", 1.01325}, {"Pa", 1e-5}, {"kPa", 0.01}};
constexpr Unit kPotential[] = {{"mV", 1.0}, {"V", 1000.0}};
constexpr Unit kDelta[] = {{"permil", 1.0}};
constexpr Unit kDimensionless[] = {{"1", 1.0}};

// The second text of a row must equal the first unit of its table. A row beyond kQuantityCount
// does not compile, but a missing one leaves an empty Quantity at the end.
constexpr std::array<Quantity, kQuantityCount> kQuantities = {{
    {"temperature", "K", kTemperature},
    {"time", "s", kTime},
    {"volume", "L", kVolume},
    {"mass", "kg", kMass},
    {"amount", "mol", kAmount},
    {"molality", "mol/kgw", kMolality},
    {"mass_concentration", "mg/L", kMassConcentration},
    {"rate_constant", "1/s", kRateConstant},
    {"pressure", "bar", kPressure},
    {"potential", "mV", kPotential},
    {"delta", "permil", kDelta},
    {"dimensionless", "1", kDimensionless},
}};

}  // namespace

constinit const std::span<const Quantity, kQuantityCount> QUANTITIES{kQuantities};

}  // namespace zrl::sema
