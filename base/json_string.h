// JSON string literals written into an OutputBuffer, with the escapes a writer chooses for the
// bytes below U+0020 (the quotation mark and the reverse solidus are always escaped; every
// other byte, non-ASCII ones included, is written as itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/output_buffer.h"

namespace base {

// What each byte below 0x20 becomes: up to six characters, none at all for a byte left out.
struct JsonEscapes {
    char text[32][6];
    std::uint8_t length[32];
};

// Every byte below 0x20 as \u00XX (lowercase hexadecimal digits), except the bytes of
// `short_forms`, among \b \t \n \f \r, which become a backslash and their letter.
constexpr JsonEscapes json_escapes(std::string_view short_forms) {
    JsonEscapes e{};
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 32; ++c) {
        const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        for (int k = 0; k < 6; ++k) e.text[c][k] = u[k];
        e.length[c] = 6;
    }
    constexpr std::string_view bytes = "\b\t\n\f\r", letters = "btnfr";
    for (const char c : short_forms) {
        const auto i = static_cast<unsigned char>(c);
        e.text[i][0] = '\\';
        e.text[i][1] = letters[bytes.find(c)];
        e.length[i] = 2;
    }
    return e;
}

// The length of the run at the start of `text` that a JSON string holds as itself: up to the
// first quotation mark, reverse solidus or byte below 0x20, or the whole text.
std::size_t json_plain_length(std::string_view text);

// Appends `text` between quotation marks with the given escapes.
void append_json_string(OutputBuffer& out, std::string_view text, const JsonEscapes& escapes);

// The room `put_json_string` needs for a text of `n` bytes: six bytes per escaped byte, the
// quotation marks, and eight more since whole words are stored ahead.
constexpr std::size_t json_string_room(std::size_t n) {
    return 6 * n + 10;
}
// The same written at `at`, which has json_string_room(text.size()) bytes; returns the end.
// For short texts inside room a writer reserved for a larger piece.
char* put_json_string(char* at, std::string_view text, const JsonEscapes& escapes);

}  // namespace base
