/*
 * Turns UTF-8 into code points, folded to lower case or as they are. Both paths share one decoder,
 * which moves the index forward by at least one byte per call, so the loops end on any input. Bad
 * bytes become replacement characters instead of errors.
 */
#include "zrl/sema/lowercase.h"

namespace zrl::sema {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at text[i], advancing i; an ill-formed byte gives
// U+FFFD and advances by one.
char32_t decode_one(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF only continue a sequence, so
    // none of them may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            // Only the lead is skipped, so the bytes after it are decoded afresh: E2 41 42 gives
            // U+FFFD, then A and B.
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes to 0,
    // below the minimum of 0x800 for three bytes.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return c;
}

}  // namespace

void fold_lowercase_into(std::string_view text, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) append_lowercase(decode_one(text, i), out);
}

std::u32string fold_lowercase(std::string_view text) {
    std::u32string out;
    // The byte count covers the decoded characters; a mapping to several code points may still
    // make the string grow.
    out.reserve(text.size());
    fold_lowercase_into(text, out);
    return out;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(decode_one(text, i));
    return out;
}

}  // namespace zrl::sema
