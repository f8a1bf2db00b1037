// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <string>
#include <string_view>

namespace base {

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence (each maximal subpart) replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

}  // namespace base
