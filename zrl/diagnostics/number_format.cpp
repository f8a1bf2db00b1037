#include "zrl/diagnostics/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zrl::diagnostics {

ShortestDigits shortest_digits(double value) {
    ShortestDigits d{};
    d.negative = std::signbit(value);
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    // Layout of the result: d[.ddd]e(+|-)xx
    const char* p = buf;
    const char* end = res.ptr;
    while (p < end && *p != 'e') {
        if (*p != '.') d.digits[d.count++] = *p;
        ++p;
    }
    int exp = 0;
    if (p < end) {
        ++p;  // 'e'
        bool neg = *p == '-';
        ++p;
        std::from_chars(p, end, exp);
        if (neg) exp = -exp;
    }
    d.exponent = exp;
    return d;
}

namespace {

// Plain notation of shortest digits, with `min_fraction` digits after the point at least
// (0: no point at all for integers).
void append_plain(std::string& out, const ShortestDigits& d, bool point_always) {
    if (d.negative) out.push_back('-');
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-d.exponent - 1), '0');
        out.append(d.digits, static_cast<size_t>(d.count));
        return;
    }
    const int int_digits = d.exponent + 1;
    if (d.count <= int_digits) {
        out.append(d.digits, static_cast<size_t>(d.count));
        out.append(static_cast<size_t>(int_digits - d.count), '0');
        if (point_always) out += ".0";
        return;
    }
    out.append(d.digits, static_cast<size_t>(int_digits));
    out.push_back('.');
    out.append(d.digits + int_digits, static_cast<size_t>(d.count - int_digits));
}

void append_scientific(std::string& out, const ShortestDigits& d, bool plus_sign) {
    if (d.negative) out.push_back('-');
    out.push_back(d.digits[0]);
    if (d.count > 1) {
        out.push_back('.');
        out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
    }
    out.push_back('e');
    if (d.exponent < 0) {
        out.push_back('-');
    } else if (plus_sign) {
        out.push_back('+');
    }
    char buf[8];
    auto res = std::to_chars(buf, buf + sizeof buf, std::abs(d.exponent));
    out.append(buf, res.ptr);
}

bool append_non_finite(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

}  // namespace

void append_plain_number(std::string& out, double value) {
    if (append_non_finite(out, value)) return;
    if (value == 0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    append_plain(out, shortest_digits(value), false);
}

std::string format_plain_number(double value) {
    std::string s;
    append_plain_number(s, value);
    return s;
}

void append_file_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    const ShortestDigits d = shortest_digits(value);
    if (d.exponent >= -5 && d.exponent <= 15) {
        append_plain(out, d, true);
    } else {
        append_scientific(out, d, true);
    }
}

std::string format_file_number(double value) {
    std::string s;
    append_file_number(s, value);
    return s;
}

std::string format_value_text(double value) {
    std::string s;
    if (append_non_finite(s, value)) return s;
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const double mag = std::fabs(value);
    const ShortestDigits d = shortest_digits(value);
    if (mag >= 1e16 || mag < 1e-4) {
        append_scientific(s, d, false);
    } else {
        append_plain(s, d, true);
    }
    return s;
}

}  // namespace zrl::diagnostics
