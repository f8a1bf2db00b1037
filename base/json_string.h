// JSON string literals written into an OutputBuffer, with the escapes a writer chooses for the
// bytes below U+0020 (the quotation mark and the reverse solidus are always escaped; every
// other byte, non-ASCII ones included, is written as itself).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/output_buffer.h"

namespace base {

// What each byte below 0x20 becomes: up to six characters, none at all for a byte left out.
struct JsonEscapes {
    char text[32][6];
    std::uint8_t length[32];
};

// The escapes of the bytes below 0x20 that have a short form: \b \t \n \f \r; the others are
// \u00XX with lowercase hexadecimal digits.
constexpr JsonEscapes short_json_escapes() {
    JsonEscapes e{};
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 32; ++c) {
        const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        for (int k = 0; k < 6; ++k) e.text[c][k] = u[k];
        e.length[c] = 6;
    }
    constexpr struct {
        char byte, letter;
    } shorts[] = {{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'}, {'\r', 'r'}};
    for (const auto& s : shorts) {
        e.text[static_cast<int>(s.byte)][0] = '\\';
        e.text[static_cast<int>(s.byte)][1] = s.letter;
        e.length[static_cast<int>(s.byte)] = 2;
    }
    return e;
}

// Appends `text` between quotation marks with the given escapes.
void append_json_string(OutputBuffer& out, std::string_view text, const JsonEscapes& escapes);

}  // namespace base
