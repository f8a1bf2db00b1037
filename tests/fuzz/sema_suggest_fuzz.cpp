// Splits the input at line feeds into an unknown text and candidates; checks the banded edit
// distance against the full table, NameTable against suggest_name, and runs the isotope readers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "zrl/sema/isotope.h"
#include "zrl/sema/lowercase.h"
#include "zrl/sema/suggest.h"

namespace {

// Holds the library's suggestion code to a slower or second way of getting the same answer, and
// aborts on a mismatch. full_distance is the reference: each insertion, deletion or substitution
// costs 1, and just two rows of the table are kept. The swap leaves the finished row in prev, so
// the result is read there, and an empty a gives b.size(). The entry point decodes both texts
// first, so the reference counts code points, not bytes.
size_t full_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> prev(b.size() + 1);
    std::vector<size_t> cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Running to i == input.size() closes the last part without a final LF. Empty input still
    // gives one empty part, so parts.front() is valid.
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\n') {
            parts.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    const std::string_view unknown = parts.front();
    const std::vector<std::string_view> candidates(parts.begin() + 1, parts.end());

    const std::string help = zrl::sema::suggest_name(unknown, candidates);
    if (zrl::sema::NameTable(candidates).suggest(unknown) != help) std::abort();

    if (!candidates.empty()) {
        const std::u32string a = zrl::sema::decode_utf8(unknown);
        const std::u32string b = zrl::sema::decode_utf8(candidates.front());
        // Caps the quadratic reference at 64 by 64 steps.
        if (a.size() <= 64 && b.size() <= 64) {
            const size_t exact = full_distance(a, b);
            for (size_t bound = 0; bound <= 3; ++bound) {
                const size_t d = zrl::sema::edit_distance(unknown, candidates.front(), bound);
                // Above the bound just "more than bound" is required: with exact 5 and bound 2 a
                // result of 3 passes, but with exact 2 it must be 2.
                if (exact <= bound ? d != exact : d <= bound) std::abort();
            }
        }
    }

    (void)zrl::sema::parse_isotope(unknown);
    (void)zrl::sema::strip_delta_prefix(unknown);
    (void)zrl::sema::parse_isotope_ratio(unknown);
    return 0;
}
