/*
 * Decides whether a document in a given window may use the bridge. The document's URI is reduced
 * by origin_of to a normal form, which BridgePolicy compares as plain text with the origins of its
 * rules. Rule origins therefore have to be written in that same form, lower case and without a
 * default port.
 */
#include "shell/platform/bridge_policy.h"

#include <algorithm>
#include <cctype>

namespace shell::platform {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view uri) {
    const std::size_t colon = uri.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string scheme = lower(uri.substr(0, colon));
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    std::string_view rest = uri.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' ends the user information, so "user@a@b" has the host b.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host = rest;
    std::string_view port;
    // A bracketed IPv6 address has colons of its own, so the port is sought after the ']'.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, close + 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (const std::size_t p = rest.find(':'); p != std::string_view::npos) {
        host = rest.substr(0, p);
        port = rest.substr(p + 1);
    }
    if (host.empty()) return std::nullopt;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        port.size() > 5)
        return std::nullopt;
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
    std::string origin = scheme + "://" + lower(host);
    if (!port.empty()) origin += ":" + std::string(port);
    return origin;
}

bool BridgePolicy::allows(std::string_view window_label, std::string_view document_uri) const {
    const auto origin = origin_of(document_uri);
    if (!origin) return false;
    for (const BridgeRule& rule : rules) {
        // A rule that does not fit is passed over, and a later rule for the same origin can still
        // allow the window.
        if (rule.origin != *origin || !rule.open) continue;
        if (rule.windows.empty()) return true;
        if (std::find(rule.windows.begin(), rule.windows.end(), window_label) != rule.windows.end())
            return true;
    }
    return false;
}

void BridgePolicy::set_open(std::string_view origin, bool open) {
    for (BridgeRule& rule : rules)
        if (rule.origin == origin) rule.open = open;
}

}  // namespace shell::platform
