/*
 * Checks and repairs UTF-8 one sequence at a time, moving an index over the raw bytes. The
 * validator decodes each multi-byte code point and then tests its value, with a fast path for runs
 * of ASCII. The lossy conversion does not decode; it narrows the allowed range of the second byte,
 * which rejects the same sequences. Both read the bytes as unsigned, which the lead byte
 * comparisons need.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base {

namespace {

// The top bit of each of eight bytes; it is clear in ASCII, so the test works in either byte
// order.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The end of the run of ASCII bytes that starts at `i`, taken sixteen bytes at a time.
size_t skip_ascii(const uint8_t* s, size_t i, size_t n) {
    while (i + 16 <= n) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, s + i, 8);
        std::memcpy(&b, s + i + 8, 8);
        if (((a | b) & kHighBits) != 0) break;
        i += 16;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        uint8_t c = s[i];
        if (c < 0x80) {
            i = skip_ascii(s, i + 1, n);
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            uint8_t cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0, an overlong form below 0x800; F4 90 80 80 decodes to 0x110000,
        // above the limit.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        size_t len = 0;
        uint8_t lo = 0x80;
        uint8_t hi = 0xBF;  // range of the second byte
        if (c < 0x80) {
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // The four narrowed ranges exclude, in order, overlong three-byte forms, surrogates,
            // overlong four-byte forms and values above U+10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        size_t k = 1;
        while (k < len && i + k < n) {
            const uint8_t cc = s[i + k];
            const bool ok = k == 1 ? (cc >= lo && cc <= hi) : (cc & 0xC0) == 0x80;
            if (!ok) break;
            ++k;
        }
        if (k == len) {
            out.append(text.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // k counts the lead byte and the accepted continuation bytes, so the byte that broke the
        // sequence is read again as a possible start: E2 82 41 gives one U+FFFD, then "A".
        i += k;
    }
    return out;
}

}  // namespace base
