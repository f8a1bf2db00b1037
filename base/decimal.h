// Correctly rounded reading of decimal number texts.
#pragma once

#include <string_view>

namespace base {

// The nearest double to a decimal text that the caller has already checked ("12", "-1.5e3",
// "0.25"; no hexadecimal, infinity or NaN forms): ±infinity past the range of a double, zero
// or a subnormal below it.
double decimal_to_double(std::string_view text);

}  // namespace base
