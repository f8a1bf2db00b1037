// Unicode lower-case folding of UTF-8 text, for comparisons that ignore case.
#pragma once

#include <string>
#include <string_view>

namespace zrl::sema {

// Appends the full lower-case mapping of one code point (one or more code points).
void append_lowercase(char32_t c, std::u32string& out);

// Decodes UTF-8 (each ill-formed byte becomes U+FFFD) and lower-cases every character.
std::u32string fold_lowercase(std::string_view text);
// The same, into `out` (cleared first), so that a loop can reuse one buffer.
void fold_lowercase_into(std::string_view text, std::u32string& out);

// Decodes UTF-8 without folding (each ill-formed byte becomes U+FFFD).
std::u32string decode_utf8(std::string_view text);

}  // namespace zrl::sema
