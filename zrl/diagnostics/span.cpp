#include "zrl/diagnostics/span.h"

#include <algorithm>
#include <cstring>

namespace zrl::diagnostics {

SourceFile::SourceFile(std::string name, std::string text, uint32_t id)
    : name_(std::move(name)), text_(std::move(text)), id_(id) {
    const char* data = text_.data();
    const char* end = data + text_.size();
    size_t lines = 1;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
        ++lines;
    }
    line_starts_.reserve(lines);
    line_starts_.push_back(0);
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
        line_starts_.push_back(static_cast<uint32_t>(p - data + 1));
    }
}

LineColumn SourceFile::locate(uint32_t offset) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    const size_t index = static_cast<size_t>(it - line_starts_.begin()) - 1;
    return LineColumn{static_cast<uint32_t>(index + 1), offset - line_starts_[index] + 1};
}

std::string_view SourceFile::line_text(uint32_t line) const {
    const size_t index = line - 1;
    const size_t begin = line_starts_[index];
    const size_t end = index + 1 < line_starts_.size() ? line_starts_[index + 1] : text_.size();
    std::string_view s(text_.data() + begin, end - begin);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

uint32_t SourceMap::add(std::string name, std::string text) {
    const auto id = static_cast<uint32_t>(files_.size());
    files_.emplace_back(std::move(name), std::move(text), id);
    return id;
}

}  // namespace zrl::diagnostics
