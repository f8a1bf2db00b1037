// Display texts of the value kinds, indexed by enumeration value.
#include <array>

#include "zrl/sema/property_spec.h"

namespace zrl::sema {
namespace {

constexpr std::array<std::string_view, 10> kValueKindNames = {
    "Text", "String", "Identifier", "Number", "Date", "Version", "Path", "Ratio", "Enum", "Species",
};

}  // namespace

std::string_view value_kind_display(ValueKind kind) {
    return kValueKindNames.at(static_cast<size_t>(kind));
}

uint8_t value_kind_byte(const PropertySpec& property) {
    return property.value_kind ? static_cast<uint8_t>(*property.value_kind) : kNoValueKind;
}

}  // namespace zrl::sema
