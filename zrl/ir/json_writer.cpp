/*
 * Appends JSON text straight to the output buffer as calls arrive, with no tree in between. A
 * stack of frames, one per open container, records whether an item was written, which sets commas,
 * line breaks and the closing bracket's place, and holds the current key or index for error paths.
 * key and element write what goes before a value through next_item, and the value calls then
 * append the value itself. The exception is number_array's quick way, which formats a whole row
 * without a frame.
 */
#include "zrl/ir/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/json_string.h"
#include "base/utf8.h"
#include "zrl/diagnostics/number_format.h"

namespace zrl::ir {

namespace {

// A comma, a line feed and the indentation of up to `max_level` levels, so that a separator
// and indentation take a single append.
constexpr std::size_t max_level = 128;
// Reading from text gives a comma, line feed and spaces; from text + 1 the comma is left out, and
// from text + 2 there are spaces alone.
struct Separators {
    char text[2 + 2 * max_level];
    constexpr Separators() : text() {
        text[0] = ',';
        text[1] = '\n';
        for (std::size_t i = 2; i < sizeof text; ++i) text[i] = ' ';
    }
};
constexpr Separators separators;

constexpr base::JsonEscapes escapes = base::json_escapes("\b\t\n\f\r");

}  // namespace

JsonWriter::JsonWriter(base::OutputBuffer& out, bool refuse_non_finite)
    : out_(out), refuse_non_finite_(refuse_non_finite) {
    frames_.reserve(32);
}

// Level 0 gives a bare line feed and level 3 gives 7 bytes: the line feed and six spaces.
void JsonWriter::new_line_and_indent(std::size_t level) {
    if (level <= max_level) {
        out_.append_from_block(separators.text + 1, 1 + 2 * level);
        return;
    }
    out_.push_back('\n');
    // Deeper levels are written in runs: level 300 takes chunks of 128, 128 and 44 levels.
    for (std::size_t n = level; n > 0;) {
        const std::size_t chunk = n < max_level ? n : max_level;
        out_.append(separators.text + 2, 2 * chunk);
        n -= chunk;
    }
}

void JsonWriter::next_item(Frame& frame) {
    // The open container's own frame is counted, so members of the outermost object get level 1,
    // two spaces.
    const std::size_t level = frames_.size();
    if (frame.has_items && level <= max_level) {
        out_.append_from_block(separators.text, 2 + 2 * level);
        return;
    }
    // Reached for a first item, which takes no comma, or for a later one too deep for the prepared
    // text.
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

void JsonWriter::number_array(std::span<const double> values) {
    // No frame is pushed on the quick way, so the array's own level is added here to match what
    // element would use.
    const std::size_t level = frames_.size() + 1;
    if (refuse_non_finite_ || level > max_level) {
        // The general way, which keeps the element's index for an error's path.
        begin_array();
        for (const double v : values) {
            element();
            number(v);
        }
        end_array();
        return;
    }
    // Each element is its separator and indentation and the number, written in one room.
    out_.push_back('[');
    const std::size_t indent = 1 + 2 * level;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const char* separator = i == 0 ? separators.text + 1 : separators.text;
        // At level 2 the first element is preceded by 5 bytes and each later one by 6, the comma
        // included.
        const std::size_t n = i == 0 ? indent : indent + 1;
        // A short separator is copied as one fixed block (a few stores, not a call), as in
        // append_from_block; the number then overwrites what is past it.
        constexpr std::size_t block = base::OutputBuffer::block_size;
        // Room is asked for the fixed block as well as the separator and number, since the copy
        // may run past n.
        char* at = out_.room_for(block + n + diagnostics::max_file_number_length);
        std::memcpy(at, separator, n <= block ? block : n);
        out_.commit(diagnostics::put_file_number(at + n, values[i]));
    }
    if (!values.empty()) new_line_and_indent(level - 1);
    out_.push_back(']');
}

void JsonWriter::end_object() {
    // Read before the pop discards the frame; afterwards the stack's size is the indentation of
    // the closing brace. Without items the result is {}.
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
// so the text needs neither escapes nor a UTF-8 check: the names and most values.
bool plain_ascii(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

void JsonWriter::text(std::string_view text, std::string_view what_if_not_utf8) {
    if (plain_ascii(text)) {
        char* at = out_.room_for(text.size() + 2);
        *at++ = '"';
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        at += text.size();
        *at++ = '"';
        out_.commit(at);
        return;
    }
    if (!base::is_valid_utf8(text)) fail(what_if_not_utf8);
    base::append_json_string(out_, text, escapes);
}

void JsonWriter::key(std::string_view name) {
    Frame& frame = frames_.back();
    next_item(frame);
    // Set before the name is written, so that an error in the name itself is reported under it.
    // The frame keeps a view, not a copy: the name's characters must live until the next key or
    // the object's end.
    frame.key = name;
    text(name, "has a name that is not valid UTF-8");
    out_.append(": ", 2);
}

void JsonWriter::element() {
    Frame& frame = frames_.back();
    // The first element keeps index 0; the test must come before next_item, which sets has_items.
    if (frame.has_items) ++frame.index;
    next_item(frame);
}

void JsonWriter::string(std::string_view value) {
    text(value, "is text that is not valid UTF-8");
}

void JsonWriter::number(double value) {
    if (refuse_non_finite_ && !std::isfinite(value)) {
        std::string what = "is not a finite number (";
        diagnostics::append_plain_number(what, value);
        what += ')';
        fail(what);
    }
    char* at = out_.room_for(diagnostics::max_file_number_length);
    out_.commit(diagnostics::put_file_number(at, value));
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    // The largest value has 20 digits, so 24 characters suffice and to_chars cannot run out of
    // room.
    char* at = out_.room_for(24);
    out_.commit(std::to_chars(at, at + 24, value).ptr);
}

void JsonWriter::signed_integer(std::int64_t value) {
    char* at = out_.room_for(24);
    out_.commit(std::to_chars(at, at + 24, value).ptr);
}

void JsonWriter::boolean(bool value) {
    out_ += value ? std::string_view("true") : std::string_view("false");
}

void JsonWriter::null() {
    out_ += "null";
}

// Joins the open frames from the outside in: key "rows", index 2, key "x" gives rows[2].x.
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
    // Later errors are dropped. The path is built at once because the frames change as writing
    // goes on.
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
