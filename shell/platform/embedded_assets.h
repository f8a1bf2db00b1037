// Pages compiled into the program as Brotli data and served from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::platform {

struct EmbeddedAsset {
    std::string_view name;  // e.g. "index.html"
    std::string_view mime;
    std::span<const std::uint8_t> brotli;
    std::size_t size;  // decompressed size
    std::string_view
        script_hashes;  // CSP sources of the page's inline scripts ("'sha256-...'" joined by spaces)
};

// The asset's bytes, or the decoder's error.
std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

struct ServedAsset {
    std::string body;
    std::string mime;
    std::string content_security_policy;
};

// Custom scheme served by the window system: "<scheme>://<host>/<path>".
struct AssetProtocol {
    std::string scheme = "corvane";
    std::string host = "app";
    // Resolves the path after the host (without the leading "/"); none answers "not found".
    std::function<std::optional<ServedAsset>(std::string_view path)> resolve;

    std::string origin() const { return scheme + "://" + host; }
    std::string url(std::string_view path) const { return origin() + "/" + std::string(path); }
};

}  // namespace shell::platform
