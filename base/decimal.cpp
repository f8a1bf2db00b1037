#include "base/decimal.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>
#include <system_error>

#if !defined(__GLIBCXX__)
#include <locale.h>
#endif

namespace base {

double decimal_to_double(std::string_view text) {
#if defined(__GLIBCXX__)
    double v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc::result_out_of_range) return v;
#endif
    // Out of range (strtod gives ±HUGE_VAL or the nearest subnormal), or a standard library
    // without floating-point from_chars. glibc's strtod rounds correctly; the C locale keeps
    // the decimal point a point.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace base
