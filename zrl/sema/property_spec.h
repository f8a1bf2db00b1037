// The record that describes one property of a block: its key, value kind, statement shape
// and the words, range, dimension or entity kind it admits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zrl::sema {

enum class ValueKind : uint8_t {
    Text,
    String,
    Identifier,
    Number,
    Date,
    Version,
    Path,
    Ratio,
    Enum,
    Species
};

// The byte stored for a property that has no value kind.
inline constexpr uint8_t kNoValueKind = 255;

enum class Shape : uint8_t {
    PlainValue = 0,
    Reference = 1,
    NamedValue = 2,
    ValueList = 4,
    Threshold = 5,
    LawAssignment = 7,
};

struct ModifierSpec {
    std::string_view name;
    ValueKind value_kind;
    bool required = false;
};

struct PropertySpec {
    std::string_view name;
    // Absent for references, reference lists, conditions and laws.
    std::optional<ValueKind> value_kind;
    Shape shape = Shape::PlainValue;
    bool required = false;
    bool recommended = false;
    bool repeatable = false;
    // Not demanded while the model declares fewer than two reservoirs.
    bool reservoir_dependent = false;
    std::optional<double> min;
    std::optional<double> max;
    // Admissible words of an Enum property, in catalogue order.
    std::span<const std::string_view> words;
    // UNITS properties: the quantities whose default unit the statement sets.
    std::span<const std::string_view> quantities;
    std::span<const ModifierSpec> modifiers;
    // Quantity in whose units a number is written.
    std::optional<std::string_view> dimension;
    // Entity kind a reference names ("any" for a declared name of any kind).
    std::optional<std::string_view> refers_to;
    std::optional<std::string_view> exclusive_group;
    // The word that stands when the property is absent.
    std::optional<std::string_view> default_word;
    // The two-word source spelling ("law file" for law_file).
    std::optional<std::string_view> label;
};

// "Text", "String", ... as the enumerators are named.
std::string_view value_kind_display(ValueKind kind);
// The enumeration byte, or kNoValueKind.
uint8_t value_kind_byte(const PropertySpec& property);
// The label when the property has one, else its name: how a property is offered in suggestions.
inline std::string_view offered_name(const PropertySpec& property) {
    return property.label ? *property.label : property.name;
}

}  // namespace zrl::sema
