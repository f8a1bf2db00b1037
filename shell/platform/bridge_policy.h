// Which documents, in which windows, may invoke the shell's commands and receive its events.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::platform {

struct BridgeRule {
    std::string origin;                // exact origin: scheme "://" host [":" port], default port left out
    std::vector<std::string> windows;  // labels allowed; empty means every window
    bool open = true;                  // a closed rule allows nothing
};

struct BridgePolicy {
    std::vector<BridgeRule> rules;

    bool allows(std::string_view window_label, std::string_view document_uri) const;
    // Opens or closes the rules of `origin`.
    void set_open(std::string_view origin, bool open);
};

// The origin of an absolute URI, lower-cased, without user information and without the
// scheme's default port ("http://LocalHost:80/x" gives "http://localhost"); none for URIs
// without an authority (data:, about:blank) or with a malformed port.
std::optional<std::string> origin_of(std::string_view uri);

}  // namespace shell::platform
