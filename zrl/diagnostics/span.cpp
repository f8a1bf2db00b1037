/*
 * Turns byte offsets into lines and columns through a table of line starts, built on the first
 * request and then kept. Both lookups go through that table, which holds at least the entry 0, so
 * an empty text still has one line. The map hands out ids equal to positions in its file vector.
 */
#include "zrl/diagnostics/span.h"

#include <algorithm>
#include <cstring>

namespace zrl::diagnostics {

SourceFile::SourceFile(std::string name, base::FileText text, uint32_t id)
    : name_(std::move(name)), text_(std::move(text)), id_(id) {}

const std::vector<uint32_t>& SourceFile::line_starts() const {
    if (!line_starts_.empty()) return line_starts_;
    const std::string_view text = text_.text();
    const char* data = text.data();
    const char* end = data + text.size();
    size_t lines = 1;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
        ++lines;
    }
    line_starts_.reserve(lines);
    line_starts_.push_back(0);
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
        line_starts_.push_back(static_cast<uint32_t>(p - data + 1));
    }
    return line_starts_;
}

LineColumn SourceFile::locate(uint32_t offset) const {
    const std::vector<uint32_t>& starts = line_starts();
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    const size_t index = static_cast<size_t>(it - starts.begin()) - 1;
    return LineColumn{static_cast<uint32_t>(index + 1), offset - starts[index] + 1};
}

std::string_view SourceFile::line_text(uint32_t line) const {
    const std::vector<uint32_t>& starts = line_starts();
    // Precondition: `line` lies between 1 and the number of line starts.
    const size_t index = line - 1;
    const size_t begin = starts[index];
    const std::string_view text = text_.text();
    const size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
    std::string_view s(text.data() + begin, end - begin);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

uint32_t SourceMap::add(std::string name, base::FileText text) {
    const auto id = static_cast<uint32_t>(files_.size());
    files_.emplace_back(std::move(name), std::move(text), id);
    return id;
}

}  // namespace zrl::diagnostics
