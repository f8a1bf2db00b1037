/*
 * Turns key paths into components that can serve as file names. The splitter cuts at either slash
 * and passes each non-empty part through the encoder, which can also be called alone for value
 * names.
 */
#include "shell/platform/key_value_store.h"

namespace shell::platform {

std::string encode_key_component(std::string_view component) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(component.size());
    for (std::size_t i = 0; i < component.size(); ++i) {
        // Unsigned, since a negative char would give a negative index into `hex`.
        const auto c = static_cast<unsigned char>(component[i]);
        // The percent sign is not plain, so different inputs stay different: "a%b" becomes
        // "a%25b", and ".x" becomes "%2Ex".
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == ' ' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::expected<std::vector<std::string>, std::string> key_path_components(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Running up to and including the size lets "a/" end with one empty part, which is dropped. An
    // empty key makes one pass and is then refused.
    while (start <= key.size()) {
        std::size_t end = key.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = key.size();
        const std::string_view part = key.substr(start, end - start);
        if (part == "." || part == "..")
            return std::unexpected("invalid key path component: " + std::string(part));
        if (!part.empty()) parts.push_back(encode_key_component(part));
        start = end + 1;
    }
    if (parts.empty()) return std::unexpected(std::string("empty key path"));
    return parts;
}

}  // namespace shell::platform
