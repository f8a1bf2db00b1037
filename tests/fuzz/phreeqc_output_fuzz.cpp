// Reading what PHREEQC writes: the output file's ERROR lines and standard error take any
// bytes; a selected output is parsed once it is valid UTF-8. Series rows come back sorted
// by a time that is never negative and never NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "zrl/engine/phreeqc/phreeqc_process.h"
#include "zrl/engine/phreeqc/selected_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zrl::engine::error_lines(text, 3);
    (void)zrl::engine::stderr_tail_text(text, size % 2 == 0);
    if (!base::is_valid_utf8(text)) return 0;
    (void)zrl::engine::read_last_row(text, "fuzz");
    auto rows = zrl::engine::read_time_rows(text, "fuzz");
    if (rows) {
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const double t = (*rows)[i].time;
            if (std::isnan(t) || t < 0.0) std::abort();
            if (i > 0 && (*rows)[i - 1].time > t) std::abort();
        }
    }
    return 0;
}
