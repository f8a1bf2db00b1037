// The number properties whose statement may name a parameter in place of the number: the
// only ones the lowering evaluates through a parameter look-up. Elsewhere a name in place of
// a number would be dropped, so validation asks for the number.
#pragma once

#include <array>
#include <string_view>

namespace zrl::sema {

struct ParameterProperty {
    std::string_view block;  // catalogue keyword
    std::string_view property;
};

inline constexpr std::array<ParameterProperty, 6> PARAMETER_PROPERTIES = {{
    {"PROCESS", "extent"},
    {"RAYLEIGH", "extent"},
    {"ADSORPTION", "extent"},
    {"EXCHANGE", "extent"},
    {"KINETICS", "constant"},
    {"KINETICS", "half_saturation"},
}};

constexpr bool takes_parameter(std::string_view block, std::string_view property) {
    for (const ParameterProperty& p : PARAMETER_PROPERTIES) {
        if (p.block == block && p.property == property) return true;
    }
    return false;
}

}  // namespace zrl::sema
