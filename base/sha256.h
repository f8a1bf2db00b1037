// SHA-256 digests as 64 lower-case hexadecimal digits.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base {

std::string sha256_hex(std::string_view bytes);

// The digest of a regular file's bytes; the error text is that of `read_whole_file`, or
// "not a regular file".
std::expected<std::string, std::string> sha256_hex_of_file(const std::string& path);

}  // namespace base
