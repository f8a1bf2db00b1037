// Readers of the written isotope forms: the symbol (53Cr), the ratio (53Cr/52Cr) and the delta
// symbol (delta53Cr). They report nothing; callers decide what a failure means.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zrl::sema {

struct IsotopeSymbol {
    uint16_t mass = 0;
    // One ASCII upper-case letter, optionally followed by one lower-case letter.
    std::string element;

    bool operator==(const IsotopeSymbol&) const = default;
};

struct ParsedRatio {
    std::string element;
    uint16_t numerator_mass = 0;
    uint16_t denominator_mass = 0;

    bool operator==(const ParsedRatio&) const = default;
};

struct RatioError {
    enum class Kind : uint8_t { Malformed, DifferentElements };
    Kind kind = Kind::Malformed;
    // DifferentElements: the elements of the numerator and of the denominator.
    std::string numerator_element;
    std::string denominator_element;

    bool operator==(const RatioError&) const = default;
};

// One to three digits, then an element symbol that ends the text.
std::optional<IsotopeSymbol> parse_isotope(std::string_view text);
// "delta" (lower case) followed by an isotope symbol.
std::optional<IsotopeSymbol> strip_delta_prefix(std::string_view text);
// Two isotope symbols of one element around the first slash.
std::expected<ParsedRatio, RatioError> parse_isotope_ratio(std::string_view text);

// Whether a species formula holds the element, so that a composition of that element applies
// to the species: the element its formula starts with (a capital letter and at most one
// lower-case letter), or any element written in it (the carbon of HCO3-). A bracketed
// oxidation state such as (VI) names no element.
bool formula_holds_element(std::string_view formula, std::string_view element);

}  // namespace zrl::sema
