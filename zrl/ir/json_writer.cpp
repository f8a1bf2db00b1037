#include "zrl/ir/json_writer.h"

#include <charconv>
#include <cmath>

#include "base/utf8.h"
#include "zrl/diagnostics/number_format.h"

namespace zrl::ir {

namespace {

// A comma, a line feed and the indentation of up to `max_level` levels, so that a separator
// and indentation take a single append.
constexpr std::size_t max_level = 128;
struct Separators {
    char text[2 + 2 * max_level];
    constexpr Separators() : text() {
        text[0] = ',';
        text[1] = '\n';
        for (std::size_t i = 2; i < sizeof text; ++i) text[i] = ' ';
    }
};
constexpr Separators separators;

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
                out.append(esc, 6);
            }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

JsonWriter::JsonWriter(std::string& out, bool refuse_non_finite) : out_(out), refuse_non_finite_(refuse_non_finite) {
    frames_.reserve(32);
}

void JsonWriter::new_line_and_indent(std::size_t level) {
    if (level <= max_level) {
        out_.append(separators.text + 1, 1 + 2 * level);
        return;
    }
    out_.push_back('\n');
    for (std::size_t n = level; n > 0;) {
        const std::size_t chunk = n < max_level ? n : max_level;
        out_.append(separators.text + 2, 2 * chunk);
        n -= chunk;
    }
}

void JsonWriter::next_item(Frame& frame) {
    const std::size_t level = frames_.size();
    if (frame.has_items && level <= max_level) {
        out_.append(separators.text, 2 + 2 * level);
        return;
    }
    if (frame.has_items) out_.push_back(',');
    frame.has_items = true;
    new_line_and_indent(level);
}

void JsonWriter::begin_object() {
    out_.push_back('{');
    frames_.push_back(Frame{});
}

void JsonWriter::begin_array() {
    out_.push_back('[');
    frames_.push_back(Frame{false, true, {}, 0});
}

void JsonWriter::end_object() {
    const bool had_items = frames_.back().has_items;
    frames_.pop_back();
    if (had_items) new_line_and_indent(frames_.size());
    out_.push_back('}');
}

void JsonWriter::end_array() {
    const bool had_items = frames_.back().has_items;
    frames_.pop_back();
    if (had_items) new_line_and_indent(frames_.size());
    out_.push_back(']');
}

namespace {

// True when every byte is printable ASCII other than the quotation mark and reverse solidus,
// so the text needs neither escapes nor a UTF-8 check.
bool plain_ascii(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

void JsonWriter::key(std::string_view name) {
    Frame& frame = frames_.back();
    next_item(frame);
    frame.key = name;
    if (plain_ascii(name)) {
        out_.push_back('"');
        out_.append(name);
        out_.append("\": ", 3);
        return;
    }
    if (!base::is_valid_utf8(name)) fail("has a name that is not valid UTF-8");
    append_json_string(out_, name);
    out_.append(": ", 2);
}

void JsonWriter::element() {
    Frame& frame = frames_.back();
    if (frame.has_items) ++frame.index;
    next_item(frame);
}

void JsonWriter::string(std::string_view text) {
    if (plain_ascii(text)) {
        out_.push_back('"');
        out_.append(text);
        out_.push_back('"');
        return;
    }
    if (!base::is_valid_utf8(text)) fail("is text that is not valid UTF-8");
    append_json_string(out_, text);
}

void JsonWriter::number(double value) {
    if (refuse_non_finite_ && !std::isfinite(value)) {
        std::string what = "is not a finite number (";
        diagnostics::append_plain_number(what, value);
        what += ')';
        fail(what);
    }
    diagnostics::append_file_number(out_, value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonWriter::signed_integer(std::int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonWriter::boolean(bool value) { out_ += value ? "true" : "false"; }

void JsonWriter::null() { out_ += "null"; }

std::string JsonWriter::path() const {
    std::string p;
    for (const Frame& f : frames_) {
        if (f.is_array) {
            p += '[';
            p += std::to_string(f.index);
            p += ']';
        } else {
            if (!p.empty()) p += '.';
            p += f.key;
        }
    }
    return p;
}

void JsonWriter::fail(std::string_view what) {
    if (error_) return;
    error_ = "the value at " + path() + " " + std::string(what);
}

void JsonWriter::optional_string(const std::optional<std::string>& value) {
    if (value) {
        string(*value);
    } else {
        null();
    }
}

void JsonWriter::optional_number(const std::optional<double>& value) {
    if (value) {
        number(*value);
    } else {
        null();
    }
}

}  // namespace zrl::ir
