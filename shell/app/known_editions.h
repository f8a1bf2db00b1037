// The fixed table of the known editions offered to the page.
#pragma once

#include <array>
#include <string_view>

namespace shell::app {

struct KnownEdition {
    std::string_view id;
    std::string_view display_name;
    std::string_view family;
    std::string_view accent_color_hex;
};

extern const std::array<KnownEdition, 7> KNOWN_EDITIONS;

}  // namespace shell::app
