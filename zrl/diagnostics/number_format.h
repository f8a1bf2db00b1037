// The one home of floating-point output. Every number that zrl prints goes through one of
// these four forms; nothing else formats a double for output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zrl::diagnostics {

// Shortest round-trip digits of a finite, non-zero |value|: `digits` without a point and
// `exponent` the decimal exponent of the first digit (value = d.ddd x 10^exponent).
struct ShortestDigits {
    char digits[20];
    int count;
    int exponent;
    bool negative;
};
ShortestDigits shortest_digits(double value);

// Messages and syntax-tree JSON: shortest digits in plain notation, never an exponent
// (1 for 1.0, 0.0000001 for 1e-7, -0 for negative zero, inf, -inf, NaN).
std::string format_plain_number(double value);
void append_plain_number(std::string& out, double value);
// The same written at `at`, which has room for max_plain_number_length bytes; returns the end.
inline constexpr std::size_t max_plain_number_length = 330;
char* put_plain_number(char* at, double value);

// Model and results files: 0.0, -0.0, plain for decimal exponents -5..15 (1.0, 0.00001),
// otherwise scientific with a signed exponent (1e+16, 1e-6); non-finite values as null.
std::string format_file_number(double value);
void append_file_number(std::string& out, double value);
// The same written at `at`, which has room for max_file_number_length bytes; returns the end.
inline constexpr std::size_t max_file_number_length = 32;
char* put_file_number(char* at, double value);

// Lowering value text: always a point (2.0, -3.5), exponent form without sign or padding
// when the magnitude is at least 1e16 or below 1e-4 (1e16, 1.5e-5); inf, -inf, NaN.
std::string format_value_text(double value);

}  // namespace zrl::diagnostics
