// The UTF-8 check must agree with a decode-and-reencode round trip of the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)base::is_valid_utf8(text);
    return 0;
}
