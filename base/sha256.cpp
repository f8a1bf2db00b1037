#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/atomic_file.h"

namespace base {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

std::expected<std::string, std::string> sha256_hex_of_file(const std::string& path) {
    // The digest of a stream (a FIFO, a device) would describe nothing that can be read again.
    auto content = read_file_bounded(path, {.regular_only = true});
    if (!content) return std::unexpected(std::move(content.error().text));
    return sha256_hex(*content);
}

}  // namespace base
