/*
 * Formats doubles as text in three styles that share one source of digits. shortest_digits splits
 * a value into sign, digits and decimal exponent, and put_plain or put_scientific lays these out
 * again. Plain numbers use positional notation for any finite value; file numbers and value texts
 * switch to an exponent for large and small magnitudes, each with its own limits. The put
 * functions write into the caller's buffer without a terminator and return the new end, so calls
 * can be chained.
 */
#include "zrl/diagnostics/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zrl::diagnostics {

// The result reads as digit, point, remaining digits, times ten to the exponent. 0.00125 is
// printed as "1.25e-03" and becomes digits "125", count 3, exponent -3. With no precision given,
// to_chars picks the fewest digits that read back as the same value.
ShortestDigits shortest_digits(double value) {
    ShortestDigits d{};
    d.negative = std::signbit(value);
    char buf[40];
    const char* end =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific).ptr;
    // Layout of the result: d[.ddd]e(+|-)xx
    // The exponent is at most five characters from the end.
    const char* e = end - 1;
    while (e > buf && *e != 'e') --e;
    if (*e != 'e') {  // not finite: the letters as they are
        d.count = static_cast<int>(end - buf);
        std::memcpy(d.digits, buf, static_cast<size_t>(d.count));
        return d;
    }
    d.digits[0] = buf[0];
    d.count = 1;
    // A single digit such as "5e+00" has no point, so there is nothing more to copy.
    if (e - buf > 2) {
        std::memcpy(d.digits + 1, buf + 2, static_cast<size_t>(e - buf - 2));
        d.count = static_cast<int>(e - buf - 1);
    }
    int exp = 0;
    // Starts after the 'e' and its sign; leading zeros, as in "03", do no harm.
    for (const char* p = e + 2; p < end; ++p) exp = exp * 10 + (*p - '0');
    d.exponent = e[1] == '-' ? -exp : exp;
    return d;
}

namespace {

char* put(char* at, const char* text, std::size_t n) {
    std::memcpy(at, text, n);
    return at + n;
}

char* put_zeros(char* at, int n) {
    std::memset(at, '0', static_cast<std::size_t>(n));
    return at + n;
}

// Plain notation of shortest digits; with `point_always`, an integer ends with ".0".
char* put_plain(char* at, const ShortestDigits& d, bool point_always) {
    if (d.negative) *at++ = '-';
    // The exponent counts from the first digit, so one zero fewer is needed after the point:
    // exponent -3 with "125" gives "0." + "00" + "125".
    if (d.exponent < 0) {
        at = put(at, "0.", 2);
        at = put_zeros(at, -d.exponent - 1);
        return put(at, d.digits, static_cast<std::size_t>(d.count));
    }
    const int int_digits = d.exponent + 1;
    // All digits lie before the point, and zeros fill the rest: 1500 is "15" with exponent 3, so 4
    // integer digits and 2 zeros.
    if (d.count <= int_digits) {
        at = put(at, d.digits, static_cast<std::size_t>(d.count));
        at = put_zeros(at, int_digits - d.count);
        return point_always ? put(at, ".0", 2) : at;
    }
    // The point falls inside the digits: "125" with exponent 1 gives "12" + "." + "5".
    at = put(at, d.digits, static_cast<std::size_t>(int_digits));
    *at++ = '.';
    return put(at, d.digits + int_digits, static_cast<std::size_t>(d.count - int_digits));
}

char* put_scientific(char* at, const ShortestDigits& d, bool plus_sign) {
    if (d.negative) *at++ = '-';
    *at++ = d.digits[0];
    if (d.count > 1) {
        *at++ = '.';
        at = put(at, d.digits + 1, static_cast<std::size_t>(d.count - 1));
    }
    *at++ = 'e';
    if (d.exponent < 0) {
        *at++ = '-';
    } else if (plus_sign) {
        *at++ = '+';
    }
    // Written as an integer, the exponent has no leading zeros: "1e-7", not "1e-07".
    return std::to_chars(at, at + 8, std::abs(d.exponent)).ptr;
}

// NaN, inf and -inf; null for anything else.
const char* non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return nullptr;
}

}  // namespace

char* put_plain_number(char* at, double value) {
    if (const char* text = non_finite_text(value)) return put(at, text, std::strlen(text));
    // Negative zero also compares equal to 0, so its sign has to be asked for separately.
    if (value == 0) return std::signbit(value) ? put(at, "-0", 2) : put(at, "0", 1);
    return put_plain(at, shortest_digits(value), false);
}

void append_plain_number(std::string& out, double value) {
    // Plain notation can be long: 5e-324 takes 326 characters.
    char buf[max_plain_number_length];
    out.append(buf, put_plain_number(buf, value));
}

std::string format_plain_number(double value) {
    std::string s;
    append_plain_number(s, value);
    return s;
}

char* put_file_number(char* at, double value) {
    // Infinities and NaN all become null, so which one it was is lost in this style.
    if (!std::isfinite(value)) return put(at, "null", 4);
    if (value == 0) return std::signbit(value) ? put(at, "-0.0", 4) : put(at, "0.0", 3);
    const ShortestDigits d = shortest_digits(value);
    // 0.00001 (exponent -5) stays plain and 1e15 is written out with ".0"; 1e16 becomes "1e+16"
    // and 0.000001 becomes "1e-6".
    if (d.exponent >= -5 && d.exponent <= 15) return put_plain(at, d, true);
    return put_scientific(at, d, true);
}

void append_file_number(std::string& out, double value) {
    char buf[max_file_number_length];
    out.append(buf, put_file_number(buf, value));
}

std::string format_file_number(double value) {
    std::string s;
    append_file_number(s, value);
    return s;
}

std::string format_value_text(double value) {
    if (const char* text = non_finite_text(value)) return text;
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const double mag = std::fabs(value);
    const ShortestDigits d = shortest_digits(value);
    char buf[max_plain_number_length];
    // The limits differ from put_file_number at the lower end: 0.00001 is "1e-5" here. Large
    // values carry no plus sign, so 1e16 reads "1e16".
    char* end = mag >= 1e16 || mag < 1e-4 ? put_scientific(buf, d, false) : put_plain(buf, d, true);
    return std::string(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace zrl::diagnostics
