/*
 * Reads isotope notation byte by byte, with ASCII ranges that do not depend on the locale.
 * parse_isotope is the single reader of a symbol: the delta form passes it what follows the
 * prefix, and the ratio form passes it each side of the slash. The formula search is separate and
 * scans its text without checking that it is well formed.
 */
#include "zrl/sema/isotope.h"

namespace zrl::sema {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

}  // namespace

std::optional<IsotopeSymbol> parse_isotope(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    // Text that is all digits stops here, which keeps the index on the next line in range. Three
    // digits cap the mass at 999, well within uint16_t.
    if (digits == text.size() || digits == 0 || digits > 3) return std::nullopt;
    if (!is_upper(text[digits])) return std::nullopt;
    const size_t rest = text.size() - digits;
    if (rest > 2 || (rest == 2 && !is_lower(text[digits + 1]))) return std::nullopt;
    uint16_t mass = 0;
    for (size_t i = 0; i < digits; ++i) mass = static_cast<uint16_t>(mass * 10 + (text[i] - '0'));
    return IsotopeSymbol{mass, std::string(text.substr(digits))};
}

std::optional<IsotopeSymbol> strip_delta_prefix(std::string_view text) {
    constexpr std::string_view kPrefix = "delta";
    if (!text.starts_with(kPrefix)) return std::nullopt;
    return parse_isotope(text.substr(kPrefix.size()));
}

std::expected<ParsedRatio, RatioError> parse_isotope_ratio(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::unexpected(RatioError{});
    auto numerator = parse_isotope(text.substr(0, slash));
    // A second slash lands in this part, as in 53Cr/52Cr/50Cr, and makes it malformed.
    auto denominator = parse_isotope(text.substr(slash + 1));
    if (!numerator || !denominator) return std::unexpected(RatioError{});
    if (numerator->element != denominator->element) {
        return std::unexpected(RatioError{RatioError::Kind::DifferentElements, std::move(numerator->element),
                                          std::move(denominator->element)});
    }
    return ParsedRatio{std::move(numerator->element), numerator->mass, denominator->mass};
}

bool formula_holds_element(std::string_view formula, std::string_view element) {
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    if (!formula.empty() && upper(formula[0])) {
        // Takes at most one lower-case letter, while the loop below takes the whole run: Crx
        // matches Cr here but would be read as Crx there.
        const size_t n = formula.size() > 1 && lower(formula[1]) ? 2 : 1;
        if (formula.substr(0, n) == element) return true;
    }
    size_t i = 0;
    while (i < formula.size()) {
        const char c = formula[i];
        if (c == '(') {
            size_t j = i + 1;
            while (j < formula.size() && (formula[j] == 'I' || formula[j] == 'V' || formula[j] == 'X')) ++j;
            // Skips (VI) whole, so its V is not taken for an element; (OH) fails this test and its
            // letters are searched.
            if (j > i + 1 && j < formula.size() && formula[j] == ')') {
                i = j + 1;
                continue;
            }
        }
        if (upper(c)) {
            size_t j = i + 1;
            while (j < formula.size() && lower(formula[j])) ++j;
            // Compares the whole symbol, so C is not found in CrO4.
            if (formula.substr(i, j - i) == element) return true;
            i = j;
            continue;
        }
        ++i;
    }
    return false;
}

}  // namespace zrl::sema
