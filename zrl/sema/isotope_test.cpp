/*
 * Pins the isotope parsers and the element search in formulas to tables of inputs and expected
 * results. Most rows are near misses, which fix where each grammar stops accepting. Failures are
 * compared as whole values, so a ratio's error kind and element names are checked as well as the
 * refusal.
 */
#include "zrl/sema/isotope.h"

#include <gtest/gtest.h>

namespace zrl::sema {
namespace {

TEST(ParseIsotope, Table) {
    struct Case {
        std::string_view text;
        std::optional<IsotopeSymbol> expected;
    };
    // A mass has one to three digits: 999U parses and 1234Cr does not. Leading zeros drop out, so
    // 053Cr equals 53Cr, and a mass of 0 is accepted. The escaped rows hold accented letters in
    // UTF-8, which do not count as letters of a symbol.
    const Case cases[] = {
        {"53Cr", IsotopeSymbol{53, "Cr"}},
        {"2H", IsotopeSymbol{2, "H"}},
        {"053Cr", IsotopeSymbol{53, "Cr"}},
        {"999U", IsotopeSymbol{999, "U"}},
        {"000C", IsotopeSymbol{0, "C"}},
        {"1234Cr", std::nullopt},
        {"Cr", std::nullopt},
        {"53", std::nullopt},
        {"", std::nullopt},
        {"53cr", std::nullopt},
        {"53CR", std::nullopt},
        {"53Crx", std::nullopt},
        {"53C ", std::nullopt},
        {"53\xC3\x89", std::nullopt},
        {"53C\xC3\xA9", std::nullopt},
        {"-53Cr", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_isotope(c.text), c.expected) << c.text;
}

TEST(StripDeltaPrefix, Table) {
    EXPECT_EQ(strip_delta_prefix("delta53Cr"), (IsotopeSymbol{53, "Cr"}));
    EXPECT_EQ(strip_delta_prefix("delta13C"), (IsotopeSymbol{13, "C"}));
    // The prefix is matched by case and removed once: deltadelta53Cr leaves delta53Cr, which is no
    // isotope.
    for (std::string_view text : {"Delta53Cr", "delta", "delt", "", "delta53", "deltadelta53Cr", "53Cr"}) {
        EXPECT_EQ(strip_delta_prefix(text), std::nullopt) << text;
    }
}

TEST(StripDeltaPrefix, OwnsItsElement) {
    std::string text = "delta44Ca";
    const auto symbol = strip_delta_prefix(text);
    // The new text has the same nine characters as the old, so it overwrites the same buffer. A
    // symbol that only viewed its element would now read "xx".
    text.assign("xxxxxxxxx");
    ASSERT_TRUE(symbol.has_value());
    EXPECT_EQ(symbol->element, "Ca");
}

TEST(ParseIsotopeRatio, Table) {
    using Kind = RatioError::Kind;
    struct Case {
        std::string_view text;
        std::expected<ParsedRatio, RatioError> expected;
    };
    // A malformed ratio carries empty element names, even where one side parsed, as in 53Cr/.
    const RatioError malformed{Kind::Malformed, "", ""};
    // Neither the order nor the equality of the masses matters, but the elements must match as
    // whole symbols: Sr over S is refused although both begin with S.
    const Case cases[] = {
        {"53Cr/52Cr", ParsedRatio{"Cr", 53, 52}},
        {"52Cr/53Cr", ParsedRatio{"Cr", 52, 53}},
        {"53Cr/53Cr", ParsedRatio{"Cr", 53, 53}},
        {"2H/1H", ParsedRatio{"H", 2, 1}},
        {"53Cr/52Fe", std::unexpected(RatioError{Kind::DifferentElements, "Cr", "Fe"})},
        {"87Sr/86S", std::unexpected(RatioError{Kind::DifferentElements, "Sr", "S"})},
        {"53Cr", std::unexpected(malformed)},
        {"53Cr/52Cr/1", std::unexpected(malformed)},
        {"53Cr/", std::unexpected(malformed)},
        {"/52Cr", std::unexpected(malformed)},
        {"53Cr /52Cr", std::unexpected(malformed)},
        {"", std::unexpected(malformed)},
        {"1234Cr/52Cr", std::unexpected(malformed)},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_isotope_ratio(c.text), c.expected) << c.text;
}

TEST(Isotope, FormulaHoldsElement) {
    struct Case {
        std::string_view formula;
        std::string_view element;
        bool expected;
    };
    const Case cases[] = {
        {"HCO3-", "C", true},   {"HCO3-", "O", true},   {"HCO3-", "Co", false}, {"Cr(VI)", "Cr", true},
        {"Cr(VI)", "V", false}, {"Fe(II)", "I", false}, {"NaCl", "Cl", true},   {"NaCl", "C", false},
        {"Crx", "Cr", true},    {"CaCO3", "Ca", true},  {"(VI)Cr", "Cr", true}, {"", "C", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formula_holds_element(c.formula, c.element), c.expected) << c.formula << " " << c.element;
    }
}

}  // namespace
}  // namespace zrl::sema
