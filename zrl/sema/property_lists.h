// The property list of each block that has properties, shared between the property table
// and the block table. The sizes are the property counts of the block catalogue; each
// definition checks that it fills its list exactly.
#pragma once

#include <array>

#include "zrl/sema/property_spec.h"

namespace zrl::sema::property_lists {

extern const std::array<PropertySpec, 7> META;
extern const std::array<PropertySpec, 1> DATABASE;
extern const std::array<PropertySpec, 7> UNITS;
extern const std::array<PropertySpec, 1> SPECIES;
extern const std::array<PropertySpec, 2> ISOTOPES;
extern const std::array<PropertySpec, 3> RESERVOIR;
extern const std::array<PropertySpec, 14> PROCESS;
extern const std::array<PropertySpec, 6> FRACTIONATION;
extern const std::array<PropertySpec, 3> KINETICS;
extern const std::array<PropertySpec, 5> MODEL;
extern const std::array<PropertySpec, 2> OUTPUT;
extern const std::array<PropertySpec, 2> EXPORT;
extern const std::array<PropertySpec, 1> STANDARD;
extern const std::array<PropertySpec, 5> CONDITIONS;
extern const std::array<PropertySpec, 4> PHREEQC;
extern const std::array<PropertySpec, 7> RAYLEIGH;
extern const std::array<PropertySpec, 7> ADSORPTION;
extern const std::array<PropertySpec, 7> EXCHANGE;
extern const std::array<PropertySpec, 7> SAMPLE;
extern const std::array<PropertySpec, 12> IDENTIFY;

}  // namespace zrl::sema::property_lists
