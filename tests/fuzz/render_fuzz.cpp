// Rendering any span inside any text must not fail, and the block it gives has the fixed
// header and location lines, and ends with LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zrl/diagnostics/diagnostic.h"

using namespace zrl::diagnostics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    uint16_t a;
    uint16_t b;
    std::memcpy(&a, data, 2);
    std::memcpy(&b, data + 2, 2);
    const auto code = static_cast<DiagnosticCode>(data[4] % kCodeCount);
    const bool with_extras = data[5] & 1;
    std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
    const auto length = static_cast<uint32_t>(text.size());
    // Spans anywhere inside the text, or at its very end.
    const uint32_t start = length == 0 ? 0 : a % (length + 1);
    const uint32_t end = start + (length == 0 ? 0 : b % (length - start + 1));

    SourceMap map;
    map.add("fuzz.zrl", std::move(text));
    Diagnostic d =
        new_diagnostic(code, {start, end}, with_extras ? std::optional<std::string>("label") : std::nullopt);
    if (with_extras) d = with_help(push_note(std::move(d), "note", {end, end}), "help");
    const std::string out = render_diagnostic(map, d);
    const std::string header =
        std::string(severity_word(severity(code))) + "[" + std::string(code_text(code)) + "]: ";
    if (out.rfind(header, 0) != 0 || out.back() != '\n' ||
        out.find("\n  --> fuzz.zrl:") == std::string::npos) {
        std::abort();
    }
    return 0;
}
