// Spans and the source map: every position the compiler reports points into a source text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/atomic_file.h"

namespace zrl::diagnostics {

// Bytes [start, end) of one source text. The file is that of whatever holds the span (a
// diagnostic names its file, a syntax tree is one file's), so that the many spans of a
// tree do not each repeat it.
struct Span {
    uint32_t start = 0;
    uint32_t end = 0;

    friend bool operator==(const Span&, const Span&) = default;
};

// The span from the first to the last byte of both.
constexpr Span merge_spans(Span a, Span b) {
    return Span{a.start < b.start ? a.start : b.start, a.end > b.end ? a.end : b.end};
}

struct LineColumn {
    uint32_t line;
    uint32_t column;
    friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

class SourceFile {
public:
    SourceFile(std::string name, base::FileText text, uint32_t id);

    const std::string& name() const { return name_; }
    std::string_view text() const { return text_.text(); }
    uint32_t id() const { return id_; }
    // Offsets of the line starts, found on first use: a clean check never needs them.
    const std::vector<uint32_t>& line_starts() const;

    // 1-based line and byte column of an offset; offsets past the end fall on the last line.
    LineColumn locate(uint32_t offset) const;
    // The text of a 1-based line without its trailing CR and LF characters.
    std::string_view line_text(uint32_t line) const;

private:
    std::string name_;
    base::FileText text_;  // read or mapped; the file's trees and diagnostics point into it
    uint32_t id_;
    mutable std::vector<uint32_t> line_starts_;  // empty until line_starts() fills it
};

// Largest source text a span can address.
inline constexpr uint64_t kMaxSourceBytes = 0xFFFFFFFFull;

class SourceMap {
public:
    // Takes the text (callers ensure it is below kMaxSourceBytes) and returns the new id.
    // A mapped text stays mapped while the map lives.
    uint32_t add(std::string name, base::FileText text);
    uint32_t add(std::string name, std::string text) {
        return add(std::move(name), base::FileText(std::move(text)));
    }
    const SourceFile& get(uint32_t id) const { return files_[id]; }
    size_t size() const { return files_.size(); }

private:
    std::vector<SourceFile> files_;
};

}  // namespace zrl::diagnostics
