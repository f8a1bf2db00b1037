#include "base/json_string.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr bool is_special(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Input bytes escaped per reservation of room, so that a long text does not ask for six times
// its size at once.
constexpr std::size_t chunk = 4096;

// Escapes the `n` bytes at `from` into `at`, which has 6 * n + 8 bytes; returns the end.
char* put_escaped(char* at, const char* from, std::size_t n, const JsonEscapes& escapes) {
    const char* const stop = from + n;
    while (from != stop) {
        const std::size_t plain =
            json_plain_length(std::string_view(from, static_cast<std::size_t>(stop - from)));
        std::memcpy(at, from, plain);
        at += plain;
        from += plain;
        if (from == stop) break;
        const auto c = static_cast<unsigned char>(*from++);
        if (c >= 0x20) {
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

std::size_t json_plain_length(std::string_view text) {
    const char* const data = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    for (; n - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // A control byte is one that the unsigned minimum with 0x1F leaves unchanged.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block);
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
        const auto marks = static_cast<unsigned>(_mm_movemask_epi8(stops));
        if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 8; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (const std::uint64_t special = special_bytes(word); special != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(special) / 8);
            }
        }
    }
    while (i < n && !is_special(static_cast<unsigned char>(data[i]))) ++i;
    return i;
}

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
