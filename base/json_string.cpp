#include "base/json_string.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace base {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t high_bits = 0x8080808080808080ull;

// The high bit of every byte of `word` that needs an escape (below 0x20, '"' or '\'). A
// borrow can mark bytes above a marked one, so only the lowest mark is exact.
constexpr std::uint64_t special_bytes(std::uint64_t word) {
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    return (((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) &
           high_bits;
}

// Input bytes escaped per reservation of room, so that a long text does not ask for six times
// its size at once.
constexpr std::size_t chunk = 4096;

// Escapes the `n` bytes at `from` into `at`, which has 6 * n + 8 bytes; returns the end.
char* put_escaped(char* at, const char* from, std::size_t n, const JsonEscapes& escapes) {
    const char* const stop = from + n;
    while (from != stop) {
        if constexpr (std::endian::native == std::endian::little) {
            // Plain runs go a word at a time: the word is stored whole, then the pointer
            // advances only past its bytes before the first that needs an escape.
            if (stop - from >= 8) {
                std::uint64_t word;
                std::memcpy(&word, from, 8);
                std::memcpy(at, &word, 8);
                const std::uint64_t special = special_bytes(word);
                if (special == 0) {
                    from += 8;
                    at += 8;
                    continue;
                }
                const auto plain = static_cast<std::size_t>(std::countr_zero(special) / 8);
                from += plain;
                at += plain;
            }
        }
        const auto c = static_cast<unsigned char>(*from++);
        if (c >= 0x20 && c != '"' && c != '\\') {
            *at++ = static_cast<char>(c);
        } else if (c >= 0x20) {
            *at++ = '\\';
            *at++ = static_cast<char>(c);
        } else {
            std::memcpy(at, escapes.text[c], 6);
            at += escapes.length[c];
        }
    }
    return at;
}

}  // namespace

void append_json_string(OutputBuffer& out, std::string_view text, const JsonEscapes& escapes) {
    const char* from = text.data();
    const char* const end = from + text.size();
    out.push_back('"');
    while (from != end) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - from), chunk);
        out.commit(put_escaped(out.room_for(6 * n + 8), from, n, escapes));
        from += n;
    }
    out.push_back('"');
}

char* put_json_string(char* at, std::string_view text, const JsonEscapes& escapes) {
    *at++ = '"';
    at = put_escaped(at, text.data(), text.size(), escapes);
    *at++ = '"';
    return at;
}

}  // namespace base
