/*
 * Reads JSON text by moving one position, pos_, forward, and words each failure exactly, with its
 * line and column. Typed reads peek at the next byte, take the value if it fits and otherwise let
 * invalid_type read it to name it. Containers are loops over next_member or next_element, closed
 * by close_object or close_array, which receive the loop's result. A failure fills error_ and is
 * passed up as false or -1. Unneeded values go through skip_value; buffer_value keeps a value for
 * from_content, whose errors have no position until place() adds one.
 */
#include "zrl/ir/json_read.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/decimal.h"
#include "base/json_string.h"
#include "zrl/ir/json_read_record.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zrl/diagnostics/number_format.h"

namespace zrl::ir {

namespace {

// Shared texts, so that one condition reads the same wherever it is met. The end of the text has
// different wordings for a value, a string, an object and a list, depending on what was open.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `size` bytes at `a` and `b` are the same. Names are a few bytes long, where a loop
// beats a call of memcmp.
bool same_bytes(const char* a, const char* b, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Runs of bytes are taken sixteen at a time where the processor has SSE2 (every x86-64):
// half of a pretty-printed model file is indentation, and strings are runs of plain bytes.
// The mask of the bytes that end a run has its lowest bit at the first of them.

// The end of a run of spaces that starts at `i`: the first other byte, or `n`.
size_t space_run_end(const char* data, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    // The subtraction is unsigned and needs i <= n, which holds for skip_ws: it passes one past a
    // byte it has just read.
    for (; n - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // One bit per byte, set where the byte is not a space. With three spaces and then a quote,
        // bits 0 to 2 are clear and bit 3 is the lowest one set, so the run ends at i + 3.
        const auto others = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(block, spaces)) & 0xFFFF);
        if (others != 0) return i + static_cast<size_t>(std::countr_zero(others));
    }
#endif
    while (i < n && data[i] == ' ') ++i;
    return i;
}

// The end of the plain run of a string that starts at `i`: the first stop byte or `n`.
size_t plain_run_end(const char* data, size_t i, size_t n) {
    return i + base::json_plain_length(std::string_view(data + i, n - i));
}

// Gives -1 for anything that is not a hexadecimal digit; decode_hex relies on that to refuse the
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point in one to four bytes: U+20AC becomes E2 82 AC. Surrogates are not refused
// here, so scan_string has to join pairs and reject lone halves before it calls this.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Code points that a debug-quoted string shows as \u{..}: control and format characters,
// separators other than the space, private use, non-characters and the common combining marks.
struct CodeRange {
    // Both ends belong to the range.
    uint32_t first;
    uint32_t last;
};
// The ranges must stay sorted and must not overlap, since shown_escaped stops at the first one
// that starts beyond the code point.
constexpr CodeRange kEscapedRanges[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0300, 0x036F},
    {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F}, {0x1680, 0x1680}, {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20FF},
    {0x3000, 0x3000}, {0xD800, 0xF8FF}, {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xE0000, 0xE007F}, {0xE0100, 0xE01EF}, {0xF0000, 0x10FFFF},
};

// For 'A' (0x41) the first range ends too low and the second starts at 0x7F, so the answer is
// false after two steps; common text does not walk the whole table.
bool shown_escaped(uint32_t cp) {
    for (const CodeRange& r : kEscapedRanges) {
        if (cp < r.first) return false;
        if (cp <= r.last) return true;
    }
    return false;
}

void append_hex_escape(std::string& out, uint32_t cp) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, cp, 16);
    out += "\\u{";
    out.append(buf, res.ptr);
    out.push_back('}');
}

void append_decimal(std::string& out, uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// The value of a short decimal without its sign, when one correctly rounded operation gives
// it: its digits (the integer part's value `int_value` of `int_digits` digits, then the
// fraction [frac_start, frac_end)) as an integer of at most 2^53 and a power of ten of at
// most 22 in magnitude are both exact doubles, so their product or quotient is the nearest
// double to the decimal, the same value a full conversion gives. Otherwise false, for the
// full conversion.
bool exact_short_decimal(const char* data, uint64_t int_value, size_t int_digits, size_t frac_start,
                         size_t frac_end, int64_t exponent, double& out) {
    constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr size_t kMaxDigits = 19;  // cannot overflow 64 bits
    constexpr uint64_t kMaxExact = uint64_t{1} << 53;
    // Leading zeros count as digits too, which at worst sends a short number to the full
    // conversion. The test also guards the loop below from overflow.
    if (int_digits + (frac_end - frac_start) > kMaxDigits) return false;
    uint64_t digits = int_value;
    for (size_t i = frac_start; i < frac_end; ++i)
        digits = digits * 10 + static_cast<uint64_t>(data[i] - '0');
    // Above 2^53 not every integer is a double, so the conversion could round once and the scaling
    // a second time.
    if (digits > kMaxExact) return false;
    // Each fraction digit taken into the integer lowers the power by one. For 12.5e3 the digits
    // are 125 and the power is 3 - 1 = 2, giving 125 * 100 = 12500; for 0.25 it is 25 / 100.
    const int64_t power = exponent - static_cast<int64_t>(frac_end - frac_start);
    if (power < -22 || power > 22) return false;
    const double d = static_cast<double>(digits);
    out = power < 0 ? d / kPowers[-power] : d * kPowers[power];
    return true;
}

}  // namespace

// An error without a position, as fail_data leaves it, is shown as the bare message.
std::string JsonReadError::text() const {
    if (!placed()) return message;
    std::string out = message;
    out += " at line ";
    append_decimal(out, line);
    out += " column ";
    append_decimal(out, column);
    return out;
}

std::string describe_float(double value) {
    std::string out = "floating point `";
    std::string digits = zrl::diagnostics::format_file_number(value);
    // A plus sign in the exponent is left out, so 1e+20 reads 1e20.
    for (char c : digits) {
        if (c != '+') out.push_back(c);
    }
    out.push_back('`');
    return out;
}

std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\0':
                out += "\\0";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '"':
                out += "\\\"";
                ++i;
                continue;
            default:
                break;
        }
        // The length follows from the lead byte: 0xC3 shifted right by 5 is 6, so two bytes. A
        // continuation byte or another impossible lead gives 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            append_hex_escape(out, c);  // not UTF-8: shown byte by byte
            ++i;
            continue;
        }
        // Takes the payload bits of the lead byte, then adds six bits per following byte: C3 A9
        // gives 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (shown_escaped(cp)) {
            append_hex_escape(out, cp);
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

std::string describe_found(const BufferedValue& value) {
    switch (value.kind) {
        case BufferedValue::Kind::null:
            return "null";
        case BufferedValue::Kind::boolean:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case BufferedValue::Kind::unsigned_integer: {
            std::string out = "integer `";
            append_decimal(out, value.unsigned_value);
            out.push_back('`');
            return out;
        }
        case BufferedValue::Kind::signed_integer: {
            std::string out = "integer `-";
            // The minus sign is already in the text, so this kind has to hold a negative number,
            // as read_number ensures. Subtracting in unsigned arithmetic yields the magnitude even
            // for -2^63, which has no positive counterpart in int64_t.
            append_decimal(out, 0 - static_cast<uint64_t>(value.signed_value));
            out.push_back('`');
            return out;
        }
        case BufferedValue::Kind::floating:
            return describe_float(value.float_value);
        case BufferedValue::Kind::string:
            return describe_string(value.text);
        case BufferedValue::Kind::array:
            return "sequence";
        case BufferedValue::Kind::object:
            return "map";
    }
    return "map";
}

// Integers beyond 2^53 in magnitude may be rounded here.
double JsonNumber::as_double() const {
    switch (kind) {
        case Kind::unsigned_integer:
            return static_cast<double>(unsigned_value);
        case Kind::signed_integer:
            return static_cast<double>(signed_value);
        case Kind::floating:
            return float_value;
    }
    return float_value;
}

std::string JsonNumber::describe() const {
    // Goes through a BufferedValue so that numbers read directly and numbers read from a buffer
    // are worded alike. All three values are copied, but describe_found reads just the one that
    // `kind` selects.
    BufferedValue v;
    v.kind = kind == Kind::unsigned_integer ? BufferedValue::Kind::unsigned_integer
             : kind == Kind::signed_integer ? BufferedValue::Kind::signed_integer
                                            : BufferedValue::Kind::floating;
    v.unsigned_value = unsigned_value;
    v.signed_value = signed_value;
    v.float_value = float_value;
    return describe_found(v);
}

// A linear search that compares lengths before bytes. The result is the position in `names`, which
// callers use as the field or variant index; -1 means the name is unknown.
int NameList::find(std::string_view name) const {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() == name.size() && same_bytes(names[i].data(), name.data(), name.size())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string missing_field(std::string_view name) {
    std::string out = "missing field `";
    out += name;
    out.push_back('`');
    return out;
}

std::string duplicate_field(std::string_view name) {
    std::string out = "duplicate field `";
    out += name;
    out.push_back('`');
    return out;
}

std::string invalid_length(size_t count, std::string_view expected) {
    std::string out = "invalid length ";
    append_decimal(out, count);
    out += ", expected ";
    out += expected;
    return out;
}

std::string elements_in_sequence(size_t count) {
    std::string out;
    append_decimal(out, count);
    out += count == 1 ? " element in sequence" : " elements in sequence";
    return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

std::string unknown_variant(std::string_view name, const NameList& names) {
    std::string out = "unknown variant `";
    out += name;
    // The list of accepted names comes ready-made from the NameList, so it has to be kept in step
    // with `names`.
    out += "`, expected ";
    out += names.expected;
    return out;
}

// ---------------------------------------------------------------------------------------
// Errors and positions

void JsonReader::set_error(std::string_view message, size_t point) {
    error_.message.assign(message);
    uint32_t line = 1;
    size_t line_start = 0;
    const char* base = text_.data();
    const char* p = base;
    const char* end = base + point;
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (nl == nullptr) break;
        p = static_cast<const char*>(nl) + 1;
        ++line;
        line_start = static_cast<size_t>(p - base);
    }
    error_.line = line;
    error_.column = static_cast<uint32_t>(point - line_start);
}

// For an offending byte that has been peeked at but not consumed: the position is put behind it,
// or at the end when no byte is left. Where the byte is already consumed, fail_here is the
// matching call.
bool JsonReader::fail_after(std::string_view message) {
    set_error(message, pos_ < text_.size() ? pos_ + 1 : text_.size());
    return false;
}

bool JsonReader::fail_here(std::string_view message) {
    set_error(message, pos_);
    return false;
}

bool JsonReader::fail_data(std::string message) {
    error_.message = std::move(message);
    error_.line = 0;
    error_.column = 0;
    return false;
}

void JsonReader::place() {
    // An error that has a position keeps it, so callers further out may call this without moving
    // the place of the fault.
    if (error_.placed()) return;
    // Moved to a local first, because set_error assigns to error_.message and must not be handed a
    // view of that same string.
    std::string message = std::move(error_.message);
    set_error(message, pos_);
}

// ---------------------------------------------------------------------------------------
// Structure

// The white space bytes below the space, as bits: tab, line feed and carriage return.
constexpr uint32_t kWhiteBelowSpace = (1u << '\t') | (1u << '\n') | (1u << '\r');

// Moves pos_ to the next byte that is not white space and returns it without consuming it, or -1
// at the end of the text.
int JsonReader::skip_ws() {
    const char* data = text_.data();
    const size_t n = text_.size();
    size_t i = pos_;
    while (i < n) {
        // Unsigned, so that bytes from 0x80 up stay positive and cannot be taken for the -1 of the
        // end. The test against the space further down keeps the shift count below 32.
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == ' ') {
            i = space_run_end(data, i + 1, n);
        } else if (c < ' ' && ((kWhiteBelowSpace >> c) & 1) != 0) {
            ++i;
        } else {
            pos_ = i;
            return c;
        }
    }
    pos_ = i;
    return -1;
}

// `ok` tells how the member loop ended. After a failure a closing brace is still consumed, so an
// unplaced error can be placed behind it, but the first error is never replaced by one from here.
bool JsonReader::close_object(bool ok) {
    const int c = peek_ws();
    if (c == '}') {
        ++pos_;
        return ok;
    }
    if (!ok) return false;
    if (c == ',') return fail_after("trailing comma");
    if (c < 0) return fail_after(kEofObject);
    return fail_after("trailing characters");
}

bool JsonReader::close_array(bool ok) {
    const int c = peek_ws();
    if (c == ']') {
        ++pos_;
        return ok;
    }
    if (c == ',') {
        // Unlike close_object, this consumes the comma and looks at the byte behind it, so the
        // error is placed one token further on. The look comes before the test of `ok`, so pos_
        // moves even when an error is already held.
        ++pos_;
        const int d = peek_ws();
        if (!ok) return false;
        return fail_after(d == ']' ? "trailing comma" : "trailing characters");
    }
    if (!ok) return false;
    if (c < 0) return fail_after(kEofList);
    return fail_after("trailing characters");
}

// Returns 1 with pos_ behind the opening quote of a name, 0 at the closing brace, which is left
// for close_object, and -1 after an error. `first` must start as true for each object and is
// cleared by the first member.
int JsonReader::open_member(bool& first) {
    int c = peek_ws();
    if (c == '}') return 0;
    // A comma counts as a separator only after a member. In {,"a":1} it falls to the next branch
    // and ends as "key must be a string", while {"a":1,} reaches "trailing comma".
    if (c == ',' && !first) {
        ++pos_;
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) {
            fail_after("expected `,` or `}`");
            return -1;
        }
        first = false;
    } else {
        fail_after(kEofObject);
        return -1;
    }
    if (c == '"') {
        ++pos_;
        return 1;
    }
    if (c == '}') {
        fail_after("trailing comma");
    } else if (c < 0) {
        fail_after(kEofValue);
    } else {
        fail_after("key must be a string");
    }
    return -1;
}

int JsonReader::next_member(bool& first, std::string_view& name) {
    const int k = open_member(first);
    if (k <= 0) return k;
    // The name may be a view of the scratch buffer, so it has to be used or copied before another
    // string with escapes is scanned.
    return scan_string(name) ? 1 : -1;
}

int JsonReader::next_member(bool& first, std::string_view expected, std::string_view& name) {
    const int k = open_member(first);
    if (k <= 0) return k;
    // The name is the expected one when its bytes and then the closing quote follow: the
    // expected name holds no quote, backslash or control byte, so nothing else could end
    // or escape the string earlier.
    const size_t size = expected.size();
    // The strict comparison leaves room for the closing quote behind the name, so the index pos_ +
    // size is in range. With expected "id" and the text id": the position moves 3 bytes, to the
    // colon.
    if (text_.size() - pos_ > size && text_[pos_ + size] == '"' &&
        same_bytes(text_.data() + pos_, expected.data(), size)) {
        pos_ += size + 1;
        name = expected;
        return 2;
    }
    // Nothing was consumed by the failed comparison, so the full scan starts from the same byte. A
    // name written with escapes also ends here and is returned with 1, even if it decodes to the
    // expected one.
    return scan_string(name) ? 1 : -1;
}

bool JsonReader::colon_after_ws() {
    const int c = peek_ws();
    if (c == ':') {
        ++pos_;
        return true;
    }
    return fail_after(c < 0 ? kEofObject : std::string_view("expected `:`"));
}

// Follows the pattern of open_member: 1 with pos_ at the first byte of the element, 0 at the
// closing bracket, which is left for close_array, and -1 after an error.
int JsonReader::next_element(bool& first) {
    int c = peek_ws();
    if (c == ']') return 0;
    if (c == ',' && !first) {
        ++pos_;
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) {
            fail_after("expected `,` or `]`");
            return -1;
        }
        first = false;
    } else {
        fail_after(kEofList);
        return -1;
    }
    if (c == ']') {
        fail_after("trailing comma");
        return -1;
    }
    if (c < 0) {
        fail_after(kEofValue);
        return -1;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Strings

bool JsonReader::decode_hex(uint16_t& out) {
    // With fewer than four bytes left the text counts as cut off, whatever those bytes are, and
    // the position goes to its end.
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return fail_here(kEofString);
    }
    uint16_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hex_value(text_[pos_]);
        ++pos_;
        if (v < 0) return fail_here(kInvalidEscape);
        // Four bits per digit: 00e9 gives 0xE9. A bad digit is refused after pos_ has passed it,
        // so the error stands behind that digit.
        n = static_cast<uint16_t>((n << 4) | v);
    }
    out = n;
    return true;
}

// Reads the rest of a string after its opening quote. Without escapes the result views the
// text; with escapes it views the scratch buffer.
bool JsonReader::scan_string(std::string_view& out) {
    const size_t n = text_.size();
    const char* data = text_.data();
    // Start of the bytes not yet copied. For a\nb the run "a" goes to the scratch buffer, then the
    // line feed, then `start` moves behind the escape and "b" follows at the closing quote.
    size_t start = pos_;
    bool copied = false;
    for (;;) {
        pos_ = plain_run_end(data, pos_, n);
        if (pos_ == n) return fail_here(kEofString);
        const char c = data[pos_];
        if (c == '"') {
            if (!copied) {
                out = text_.substr(start, pos_ - start);
            } else {
                scratch_.append(data + start, pos_ - start);
                out = scratch_;
            }
            ++pos_;
            return true;
        }
        // A plain run ends at a quote, a backslash or a control byte, so what is left here is a
        // control byte. It is consumed first, which puts the error behind it; skip_string leaves
        // it in place.
        if (c != '\\') {
            ++pos_;
            return fail_here(kControlCharacter);
        }
        if (!copied) {
            // Cleared at the first escape and not on entry, so a string without escapes leaves an
            // earlier view of the buffer intact.
            scratch_.clear();
            copied = true;
        }
        scratch_.append(data + start, pos_ - start);
        ++pos_;
        if (pos_ == n) return fail_here(kEofString);
        const char e = data[pos_++];
        switch (e) {
            case '"':
                scratch_.push_back('"');
                break;
            case '\\':
                scratch_.push_back('\\');
                break;
            case '/':
                scratch_.push_back('/');
                break;
            case 'b':
                scratch_.push_back('\b');
                break;
            case 'f':
                scratch_.push_back('\f');
                break;
            case 'n':
                scratch_.push_back('\n');
                break;
            case 'r':
                scratch_.push_back('\r');
                break;
            case 't':
                scratch_.push_back('\t');
                break;
            case 'u': {
                uint16_t u = 0;
                if (!decode_hex(u)) return false;
                if (u >= 0xDC00 && u <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                if (u < 0xD800 || u > 0xDBFF) {
                    append_utf8(scratch_, u);
                    break;
                }
                if (pos_ == n) return fail_here(kEofString);
                if (data[pos_++] != '\\') return fail_here("unexpected end of hex escape");
                if (pos_ == n) return fail_here(kEofString);
                if (data[pos_++] != 'u') return fail_here("unexpected end of hex escape");
                uint16_t low = 0;
                if (!decode_hex(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
                // Joins the two halves, ten bits from each: D83D DE00 gives 0x10000 + (0x3D << 10)
                // + 0x200 = 0x1F600.
                append_utf8(scratch_, 0x10000u + ((static_cast<uint32_t>(u) - 0xD800u) << 10) +
                                          (static_cast<uint32_t>(low) - 0xDC00u));
                break;
            }
            default:
                return fail_here(kInvalidEscape);
        }
        start = pos_;
    }
}

// Skipped strings: escapes are checked, surrogate pairs are not; a control byte is placed
// before itself.
bool JsonReader::skip_string() {
    // Nothing is decoded or copied, so a name held as a view of the scratch buffer survives the
    // skipping of its value.
    const size_t n = text_.size();
    const char* data = text_.data();
    for (;;) {
        pos_ = plain_run_end(data, pos_, n);
        if (pos_ == n) return fail_here(kEofString);
        const char c = data[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c != '\\') return fail_here(kControlCharacter);
        ++pos_;
        if (pos_ == n) return fail_here(kEofString);
        const char e = data[pos_++];
        switch (e) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u': {
                uint16_t u = 0;
                if (!decode_hex(u)) return false;
                break;
            }
            default:
                return fail_here(kInvalidEscape);
        }
    }
}

bool JsonReader::read_string(std::string_view& out) {
    const int c = peek_ws();
    if (c == '"') {
        ++pos_;
        return scan_string(out);
    }
    if (c < 0) return eof_value();
    return invalid_type("a string");
}

bool JsonReader::read_string(std::string& out) {
    std::string_view view;
    if (!read_string(view)) return false;
    // Copies the text, because the view may refer to the scratch buffer that a later string
    // overwrites.
    out.assign(view);
    return true;
}

// ---------------------------------------------------------------------------------------
// Literals and numbers

bool JsonReader::expect_ident(std::string_view rest) {
    // The caller has consumed the first letter and passes the rest, such as "ull" for null. A
    // wrong byte is consumed before the error, which is therefore placed behind it.
    for (char expected : rest) {
        if (pos_ == text_.size()) return fail_here(kEofValue);
        if (text_[pos_++] != expected) return fail_here("expected ident");
    }
    return true;
}

// Needs pos_ at a minus sign or a digit, as callers have checked by peeking; the first byte is
// read without a test for the end. With `compute` false the grammar is checked and `out` stays
// untouched.
bool JsonReader::read_number(JsonNumber& out, bool compute) {
    const size_t n = text_.size();
    const char* data = text_.data();
    const size_t start = pos_;
    bool negative = false;
    if (data[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ == n) return fail_here(kEofValue);
    const size_t int_start = pos_;
    // The integer part's value, taken while it is scanned; exact up to kAlwaysFits digits.
    constexpr size_t kAlwaysFits = 19;
    uint64_t int_value = 0;
    if (data[pos_] == '0') {
        ++pos_;
        // A number may not go on after a leading zero: 01 is refused, with the position behind the
        // 1.
        if (pos_ < n && is_digit(data[pos_])) return fail_after(kInvalidNumber);
    } else if (is_digit(data[pos_])) {
        while (pos_ < n && is_digit(data[pos_])) {
            // May wrap around in integers of more than 19 digits; the result is then not used.
            int_value = int_value * 10 + static_cast<uint64_t>(data[pos_] - '0');
            ++pos_;
        }
    } else {
        ++pos_;
        return fail_here(kInvalidNumber);
    }
    const size_t int_end = pos_;
    bool is_float = false;
    bool exponent_overflow = false;
    bool exponent_negative = false;
    size_t overflow_point = 0;
    // Without a fraction both ends stay equal, which exact_short_decimal reads as zero fraction
    // digits.
    size_t frac_start = pos_;
    size_t frac_end = pos_;
    int64_t exponent = 0;
    if (pos_ < n && data[pos_] == '.') {
        is_float = true;
        ++pos_;
        frac_start = pos_;
        while (pos_ < n && is_digit(data[pos_])) ++pos_;
        if (pos_ == frac_start) return fail_after(pos_ == n ? kEofValue : kInvalidNumber);
        frac_end = pos_;
    }
    if (pos_ < n && (data[pos_] == 'e' || data[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < n && (data[pos_] == '+' || data[pos_] == '-')) {
            exponent_negative = data[pos_] == '-';
            ++pos_;
        }
        if (pos_ == n) return fail_here(kEofValue);
        if (!is_digit(data[pos_])) {
            ++pos_;
            return fail_here(kInvalidNumber);
        }
        int64_t e = 0;
        while (pos_ < n && is_digit(data[pos_])) {
            e = e * 10 + (data[pos_] - '0');
            ++pos_;
            // Holding the exponent at the 32-bit limit keeps e * 10 + 9 far inside 64 bits however
            // many digits follow. The first place where the limit was passed is remembered for the
            // error.
            if (e > std::numeric_limits<int32_t>::max()) {
                if (!exponent_overflow) overflow_point = pos_;
                exponent_overflow = true;
                e = std::numeric_limits<int32_t>::max();
            }
        }
        exponent = exponent_negative ? -e : e;
    }
    if (!compute) return true;

    const bool short_int = int_end - int_start <= kAlwaysFits;
    if (!is_float) {
        // Up to 19 digits always fit 64 bits; only longer integers are tested digit by digit.
        uint64_t magnitude = int_value;
        bool fits = short_int;
        if (!short_int) {
            magnitude = 0;
            fits = true;
            for (size_t i = int_start; i < int_end; ++i) {
                const uint64_t d = static_cast<uint64_t>(data[i] - '0');
                // Asks before multiplying whether magnitude * 10 + d would pass the limit. For
                // 18446744073709551615 the last step compares 1844674407370955161 with (max - 5) /
                // 10, which is the same, so it fits; a final 6 would not.
                if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + d;
            }
        }
        if (fits && !negative) {
            out.kind = JsonNumber::Kind::unsigned_integer;
            out.unsigned_value = magnitude;
            return true;
        }
        // Negative integers down to -2^63 stay integers. -0 is left out so that it becomes a
        // floating -0.0 and keeps its sign; integers too large for either kind also go on as
        // floating values.
        if (fits && magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
            out.kind = JsonNumber::Kind::signed_integer;
            out.signed_value = static_cast<int64_t>(0 - magnitude);
            return true;
        }
    }

    out.kind = JsonNumber::Kind::floating;
    if (exponent_overflow) {
        // A huge exponent is an error only for a non-zero number with a positive exponent.
        // 0e9999999999 is zero whatever the exponent, and 1e-9999999999 is too small for a double
        // and becomes zero with its sign.
        bool zero_digits = true;
        for (size_t i = int_start; i < pos_; ++i) {
            const char c = data[i];
            if (c == 'e' || c == 'E') break;
            if (c >= '1' && c <= '9') {
                zero_digits = false;
                break;
            }
        }
        if (!zero_digits && !exponent_negative) {
            // Goes back to the digit at which the exponent passed its limit, so the error is not
            // placed at the end of the number.
            pos_ = overflow_point;
            return fail_here("number out of range");
        }
        out.float_value = negative ? -0.0 : 0.0;
        return true;
    }
    double quick = 0.0;
    if (short_int &&
        exact_short_decimal(data, int_value, int_end - int_start, frac_start, frac_end, exponent, quick)) {
        // The quick path works on digits without a sign, so the sign is applied to the result;
        // this also turns a zero into -0.0.
        out.float_value = negative ? -quick : quick;
        return true;
    }
    // Correctly rounded; past the range of a double the value is infinite, which is refused,
    // and below it the nearest subnormal or signed zero is kept.
    const double value = base::decimal_to_double(text_.substr(start, pos_ - start));
    if (std::isinf(value)) return fail_here("number out of range");
    out.float_value = value;
    return true;
}

// Reads the value that was found in order to name it, so "abc" where a number is due gives:
// invalid type: string "abc", expected u32. If the value is itself malformed, its own error is
// reported and not the type.
bool JsonReader::invalid_type(std::string_view expected) {
    const int c = peek_ws();
    std::string found;
    switch (c) {
        case 'n':
            ++pos_;
            if (!expect_ident("ull")) return false;
            found = "null";
            break;
        case 't':
            ++pos_;
            if (!expect_ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (!expect_ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            JsonNumber number;
            if (!read_number(number)) return false;
            found = number.describe();
            break;
        }
        case '"': {
            ++pos_;
            std::string_view s;
            if (!scan_string(s)) return false;
            found = describe_string(s);
            break;
        }
        // Containers are named from their opening bracket alone and are not read, so the error is
        // placed before the bracket, whereas scalars put it behind the value.
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            return fail_after(kExpectedValue);
    }
    set_error(invalid_type_message(found, expected), pos_);
    return false;
}

bool JsonReader::read_f64(double& out) {
    const int c = peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
        JsonNumber number;
        if (!read_number(number)) return false;
        // Integers are accepted for a floating field: 3 is read as 3.0.
        out = number.as_double();
        return true;
    }
    if (c < 0) return eof_value();
    return invalid_type("f64");
}

namespace {

// Reads an unsigned integer that must fit Int. For 16 bits, 65536 and -1 give "invalid value",
// while a number with a fraction or exponent gives "invalid type", even if its value is whole.
template <class Int>
bool read_unsigned(JsonReader& r, Int& out, std::string_view expected) {
    const int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
        JsonNumber number;
        if (!r.read_number(number)) return false;
        std::string message;
        switch (number.kind) {
            case JsonNumber::Kind::unsigned_integer:
                // The range is tested on the 64-bit value before the cast, which would otherwise
                // cut off the high bits silently.
                if (number.unsigned_value <= std::numeric_limits<Int>::max()) {
                    out = static_cast<Int>(number.unsigned_value);
                    return true;
                }
                message = "invalid value: ";
                break;
            case JsonNumber::Kind::signed_integer:
                message = "invalid value: ";
                break;
            case JsonNumber::Kind::floating:
                message = "invalid type: ";
                break;
        }
        message += number.describe();
        message += ", expected ";
        message += expected;
        // The number has been consumed, so place() puts the error behind it.
        r.fail_data(std::move(message));
        r.place();
        return false;
    }
    if (c < 0) return r.eof_value();
    return r.invalid_type(expected);
}

}  // namespace

bool JsonReader::read_u32(uint32_t& out) {
    return read_unsigned(*this, out, "u32");
}
bool JsonReader::read_u16(uint16_t& out) {
    return read_unsigned(*this, out, "u16");
}

bool JsonReader::read_bool(bool& out) {
    const int c = peek_ws();
    if (c == 't') {
        ++pos_;
        // `out` is set before the rest of the word is checked, so it means nothing when the call
        // fails.
        out = true;
        return expect_ident("rue");
    }
    if (c == 'f') {
        ++pos_;
        out = false;
        return expect_ident("alse");
    }
    if (c < 0) return eof_value();
    return invalid_type("a boolean");
}

bool JsonReader::read_optional_null(bool& is_null) {
    // Consumes a null and nothing else. For any other byte, and at the end of the text, `is_null`
    // is false and the caller's next read takes the value or reports the end.
    if (peek_ws() == 'n') {
        ++pos_;
        is_null = true;
        return expect_ident("ull");
    }
    is_null = false;
    return true;
}

bool JsonReader::read_variant_name(const NameList& names, int& index) {
    const int c = peek_ws();
    if (c == '"') {
        ++pos_;
        std::string_view name;
        if (!scan_string(name)) return false;
        index = names.find(name);
        // The closing quote has been consumed by now, so the error stands behind the whole name.
        if (index < 0) return fail_here(unknown_variant(name, names));
        return true;
    }
    if (c < 0) return eof_value();
    return invalid_type("variant identifier");
}

bool JsonReader::read_null(std::string_view expected) {
    const int c = peek_ws();
    if (c == 'n') {
        ++pos_;
        return expect_ident("ull");
    }
    if (c < 0) return eof_value();
    return invalid_type(expected);
}

// Accepts two spellings of a variant without data: the bare name, as in "add", or an object with
// the name as its one member and null as the value, as in {"add": null}.
bool JsonReader::read_unit_enum(const NameList& names, int& index) {
    int c = peek_ws();
    if (c == '"') {
        ++pos_;
        std::string_view name;
        if (!scan_string(name)) return false;
        index = names.find(name);
        if (index < 0) return fail_here(unknown_variant(name, names));
        return true;
    }
    if (c != '{') {
        if (c < 0) return eof_value();
        return fail_after(kExpectedValue);
    }
    if (!enter()) return false;
    c = peek_ws();
    if (c != '"') {
        if (c == '}') return fail_after(kExpectedValue);
        if (c < 0) return fail_after(kEofObject);
        return fail_after("key must be a string");
    }
    ++pos_;
    std::string_view name;
    if (!scan_string(name)) return false;
    index = names.find(name);
    if (index < 0) return fail_here(unknown_variant(name, names));
    if (!member_colon()) return false;
    c = peek_ws();
    // The member has no data to carry, so null is the one value let through; other values are
    // named by invalid_type as not being a unit.
    if (c == 'n') {
        ++pos_;
        if (!expect_ident("ull")) return false;
    } else if (c < 0) {
        return eof_value();
    } else {
        return invalid_type("unit");
    }
    leave();
    c = peek_ws();
    if (c == '}') {
        ++pos_;
        return true;
    }
    return fail_here(c < 0 ? kEofObject : kExpectedValue);
}

// ---------------------------------------------------------------------------------------
// Skipping and buffering

bool JsonReader::skip_value() {
    // Walks nested containers without recursion: `enclosing` is the bracket of the innermost open
    // container and frames_ holds those around it. Each round takes one value, then closes what
    // ends behind it and moves to the start of the next value.
    frames_.clear();
    char enclosing = 0;
    for (;;) {
        const int c = peek_ws();
        char frame = 0;
        switch (c) {
            case -1:
                return eof_value();
            case 'n':
                ++pos_;
                if (!expect_ident("ull")) return false;
                break;
            case 't':
                ++pos_;
                if (!expect_ident("rue")) return false;
                break;
            case 'f':
                ++pos_;
                if (!expect_ident("alse")) return false;
                break;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': {
                // The grammar is checked; the value and its range are not needed.
                JsonNumber number;
                if (!read_number(number, false)) return false;
                break;
            }
            case '"':
                ++pos_;
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                // The container around the new one goes to the list, and the new bracket becomes
                // the current frame. In [1,[2]] the list holds one '[' while the 2 is read.
                if (enclosing != 0) frames_.push_back(enclosing);
                enclosing = 0;
                ++pos_;
                frame = static_cast<char>(c);
                break;
            default:
                return fail_after(kExpectedValue);
        }
        bool accept_comma = false;
        if (frame != 0) {
            accept_comma = false;
        } else if (enclosing != 0) {
            frame = enclosing;
            enclosing = 0;
            accept_comma = true;
        } else if (!frames_.empty()) {
            frame = frames_.back();
            frames_.pop_back();
            accept_comma = true;
        } else {
            // A scalar outside any container is the whole value.
            return true;
        }
        for (;;) {
            // One value can be followed by several closing brackets. In [1,[2]] the first ] closes
            // the inner list and takes the outer one back from frames_; the second finds the list
            // empty and ends the skip.
            const int d = peek_ws();
            if (d == ',' && accept_comma) {
                ++pos_;
                break;
            }
            if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
                ++pos_;
                if (frames_.empty()) return true;
                frame = frames_.back();
                frames_.pop_back();
                accept_comma = true;
                continue;
            }
            if (d < 0) return fail_after(frame == '[' ? kEofList : kEofObject);
            // Behind a value, a comma or the fitting bracket must follow. Right behind an opening
            // bracket `accept_comma` is false, and another byte is left for the next round to
            // judge as a value.
            if (accept_comma) return fail_after(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            break;
        }
        // In an object the name and its colon are taken here, so that the next round starts at a
        // value just as in a list.
        if (frame == '{') {
            int d = peek_ws();
            if (d != '"') return fail_after(d < 0 ? kEofObject : std::string_view("key must be a string"));
            ++pos_;
            if (!skip_string()) return false;
            d = peek_ws();
            if (d != ':') return fail_after(d < 0 ? kEofObject : std::string_view("expected `:`"));
            ++pos_;
        }
        if (enclosing != 0) frames_.push_back(enclosing);
        enclosing = frame;
    }
}

// Builds a tree of the value, calling itself once per nested value, with enter() and leave()
// around each container. `out` must be fresh: items and names are appended and never cleared.
bool JsonReader::buffer_value(BufferedValue& out) {
    const int c = peek_ws();
    switch (c) {
        case -1:
            return eof_value();
        case 'n':
            ++pos_;
            out.kind = BufferedValue::Kind::null;
            return expect_ident("ull");
        case 't':
            ++pos_;
            out.kind = BufferedValue::Kind::boolean;
            out.boolean = true;
            return expect_ident("rue");
        case 'f':
            ++pos_;
            out.kind = BufferedValue::Kind::boolean;
            out.boolean = false;
            return expect_ident("alse");
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            JsonNumber number;
            if (!read_number(number)) return false;
            // The kind of number is kept, so that from_content can later tell an integer from a
            // floating value with the same words as a direct read.
            switch (number.kind) {
                case JsonNumber::Kind::unsigned_integer:
                    out.kind = BufferedValue::Kind::unsigned_integer;
                    out.unsigned_value = number.unsigned_value;
                    break;
                case JsonNumber::Kind::signed_integer:
                    out.kind = BufferedValue::Kind::signed_integer;
                    out.signed_value = number.signed_value;
                    break;
                case JsonNumber::Kind::floating:
                    out.kind = BufferedValue::Kind::floating;
                    out.float_value = number.float_value;
                    break;
            }
            return true;
        }
        case '"': {
            ++pos_;
            std::string_view s;
            if (!scan_string(s)) return false;
            out.kind = BufferedValue::Kind::string;
            out.text.assign(s);
            return true;
        }
        case '[': {
            if (!enter()) return false;
            out.kind = BufferedValue::Kind::array;
            out.items.reserve(kBufferedRoom);
            bool first = true;
            bool ok = true;
            for (;;) {
                const int r = next_element(first);
                if (r <= 0) {
                    ok = r == 0;
                    break;
                }
                out.items.emplace_back();
                // The reference to the last item stays valid during the call, because the nested
                // read adds to the item's own lists and not to this one.
                if (!buffer_value(out.items.back())) {
                    ok = false;
                    break;
                }
            }
            leave();
            return close_array(ok);
        }
        case '{': {
            if (!enter()) return false;
            out.kind = BufferedValue::Kind::object;
            out.names.reserve(kBufferedRoom);
            out.items.reserve(kBufferedRoom);
            bool first = true;
            bool ok = true;
            for (;;) {
                std::string_view name;
                const int r = next_member(first, name);
                if (r <= 0) {
                    ok = r == 0;
                    break;
                }
                // The name is copied before the value is read, since a string in the value may
                // overwrite the scratch buffer. names[i] belongs to items[i]; repeated names are
                // kept in the order of the text.
                out.names.emplace_back(name);
                out.items.emplace_back();
                if (!member_colon() || !buffer_value(out.items.back())) {
                    ok = false;
                    break;
                }
            }
            leave();
            return close_object(ok);
        }
        default:
            return fail_after(kExpectedValue);
    }
}

// White space is allowed behind the document and nothing else; the error is placed behind the
// first byte that is too much.
bool JsonReader::end_document() {
    if (peek_ws() >= 0) return fail_after("trailing characters");
    return true;
}

std::string unknown_field(std::string_view name, const NameList& names) {
    std::string out = "unknown field `";
    out += name;
    out += "`, expected ";
    out += names.expected;
    return out;
}

// Converts a buffered value under the rules of read_u32: 4294967296 and negative integers are
// invalid values, other kinds invalid types. The error is left without a position, since the value
// no longer knows where it stood.
bool from_content(JsonReader& r, BufferedValue&& v, uint32_t& out) {
    std::string message;
    switch (v.kind) {
        case BufferedValue::Kind::unsigned_integer:
            if (v.unsigned_value <= 0xFFFFFFFFu) {
                out = static_cast<uint32_t>(v.unsigned_value);
                return true;
            }
            message = "invalid value: ";
            break;
        case BufferedValue::Kind::signed_integer:
            message = "invalid value: ";
            break;
        default:
            message = "invalid type: ";
            break;
    }
    message += describe_found(v);
    message += ", expected u32";
    return r.fail_data(std::move(message));
}

// Integers are widened as in read_f64, so a buffered field accepts the same numbers as one read
// directly.
bool from_content(JsonReader& r, BufferedValue&& v, double& out) {
    switch (v.kind) {
        case BufferedValue::Kind::unsigned_integer:
            out = static_cast<double>(v.unsigned_value);
            return true;
        case BufferedValue::Kind::signed_integer:
            out = static_cast<double>(v.signed_value);
            return true;
        case BufferedValue::Kind::floating:
            out = v.float_value;
            return true;
        default:
            return r.fail_data(invalid_type_message(describe_found(v), "f64"));
    }
}

bool from_content(JsonReader& r, BufferedValue&& v, std::string& out) {
    if (v.kind != BufferedValue::Kind::string)
        return r.fail_data(invalid_type_message(describe_found(v), "a string"));
    // Takes the text out of the buffered value, which should not be read again afterwards.
    out = std::move(v.text);
    return true;
}

}  // namespace zrl::ir
