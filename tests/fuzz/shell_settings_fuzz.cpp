// The readers of edition_manifest.json, config.json and ui_state.json: no crash, and every
// record they accept is written back in a form that reads back as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/app/edition.h"
#include "shell/app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shell::app;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_edition_manifest(text);
    (void)parse_lenient_json(text);
    if (auto config = parse_app_config(text)) {
        auto written = serialize_app_config(*config);
        if (!written) std::abort();
        auto back = parse_app_config(*written);
        if (!back || back->language != config->language || back->network_mode != config->network_mode)
            std::abort();
    }
    if (auto state = parse_ui_state(text)) {
        auto written = serialize_ui_state(*state);
        if (!written) std::abort();
        auto back = parse_ui_state(*written);
        if (!back || back->minimize_on_close != state->minimize_on_close ||
            back->close_behavior_asked != state->close_behavior_asked ||
            back->close_behavior != state->close_behavior)
            std::abort();
    }
    return 0;
}
