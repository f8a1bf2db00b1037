#include "zrl/syntax/formatter.h"

#include <cstdint>
#include <vector>

namespace zrl::syntax {
namespace {

// Byte length of the Unicode white-space character at the start of `s`, or 0.
size_t white_space_prefix(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (s.size() >= 2 && b0 == 0xC2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        if (b1 == 0x85 || b1 == 0xA0) return 2;  // next line, no-break space
    }
    if (s.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // ogham space mark
        if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
        if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // medium mathematical space
        if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // ideographic space
    }
    return 0;
}

// Byte length of the white-space character that ends `s`, or 0.
size_t white_space_suffix(std::string_view s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        const std::string_view tail = s.substr(s.size() - len);
        if (white_space_prefix(tail) == len) return len;
    }
    return 0;
}

struct Level {
    size_t width;
    uint32_t depth;
};

// Depth of an indented line of `width` under the stack: one below the innermost level
// narrower than it.
uint32_t depth_under(const std::vector<Level>& stack, size_t width) {
    for (size_t i = stack.size(); i > 0; --i) {
        if (stack[i - 1].width < width) return stack[i - 1].depth + 1;
    }
    return 1;
}

}  // namespace

std::string format_source(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::vector<Level> stack;
    bool blank_seen = false;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;

        size_t width = 0;
        while (size_t n = white_space_prefix(line.substr(width))) width += n;
        std::string_view content = line.substr(width);
        while (size_t n = white_space_suffix(content)) content.remove_suffix(n);

        if (content.empty()) {
            blank_seen = true;
            continue;
        }

        const bool comment = content.front() == '#';
        const bool header = width == 0 && !comment;
        uint32_t depth = 0;
        if (header) {
            stack.clear();
        } else if (comment) {
            // Comments are invisible to the parser, so they must not move the statements
            // after them: they take a depth but leave the stack alone.
            depth = width == 0 ? 1 : depth_under(stack, width);
        } else {
            while (!stack.empty() && stack.back().width >= width) stack.pop_back();
            depth = stack.empty() ? 1 : stack.back().depth + 1;
            stack.push_back(Level{width, depth});
        }

        if (!out.empty() && (blank_seen || header)) out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 4, ' ');
        out.append(content);
        out.push_back('\n');
        blank_seen = false;
    }
    return out;
}

}  // namespace zrl::syntax
