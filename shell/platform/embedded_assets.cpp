/*
 * Decodes a Brotli asset in one call into a buffer of its declared size, and reports any mismatch
 * as an error.
 */
#include "shell/platform/embedded_assets.h"

#include <brotli/decode.h>

namespace shell::platform {

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    // Holds the buffer's capacity going in and the bytes written coming out.
    std::size_t decoded = out.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.brotli.size(), asset.brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return std::unexpected("corrupt embedded asset " + std::string(asset.name));
    return out;
}

}  // namespace shell::platform
