// The UTF-8 check must agree with a decode-and-reencode round trip of the same bytes, and the
// lossy conversion must keep valid text as it is and make anything else valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace {

// The canonical encoding of a Unicode scalar value.
std::string encode(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Decodes leniently (any lead byte pattern up to six bytes, overlong forms, any value), then
// takes the text as valid when every value is a scalar value whose canonical encoding is
// exactly the bytes it was read from.
bool round_trips(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        int length = 0;
        while (length < 8 && (lead & (0x80 >> length)) != 0) ++length;
        if (length == 0)
            length = 1;
        else if (length == 1 || length > 6)
            return false;  // a continuation byte, 0xFE or 0xFF
        if (text.size() - i < static_cast<size_t>(length)) return false;
        uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c >> 6) != 0b10) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (encode(cp) != text.substr(i, length)) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid = base::is_valid_utf8(text);
    if (valid != round_trips(text)) std::abort();
    const std::string lossy = base::to_utf8_lossy(text);
    if ((lossy == text) != valid) std::abort();
    if (!round_trips(lossy)) std::abort();
    return 0;
}
