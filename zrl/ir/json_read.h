// The JSON reading core of the model file: one pass over the text, no document tree. The
// reader keeps the position, the nesting budget and one error slot; every reading step
// returns false once the error slot is filled, and the first error ends the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrl::ir {

// The one error of a reading: its message and, once placed, its line and column.
struct JsonReadError {
    std::string message;
    uint32_t line = 0;  // 0: not placed yet
    uint32_t column = 0;

    bool placed() const { return line != 0; }
    // The message, followed by " at line L column C" once placed.
    std::string text() const;
};

// A JSON value held in memory until the tag that decides its meaning is known. Objects keep
// their members in text order, duplicates included: `names[i]` is the name of `items[i]`.
struct BufferedValue {
    enum class Kind : uint8_t {
        null,
        boolean,
        unsigned_integer,
        signed_integer,
        floating,
        string,
        array,
        object
    };
    Kind kind = Kind::null;
    bool boolean = false;
    uint64_t unsigned_value = 0;
    int64_t signed_value = 0;
    double float_value = 0.0;
    std::string text;
    std::vector<BufferedValue> items;
    std::vector<std::string> names;

    bool is_object() const { return kind == Kind::object; }
    bool is_array() const { return kind == Kind::array; }
};

// The room a buffered array or object takes at once: the buffered values of a model file
// (the payloads of tagged values) have a few members, which then need one allocation.
inline constexpr size_t kBufferedRoom = 4;

// The description of a buffered value in "invalid type" and "invalid value" messages.
std::string describe_found(const BufferedValue& value);
// The description of a float ("floating point `1.5`") and of a string ("string \"a\"").
std::string describe_float(double value);
std::string describe_string(std::string_view text);

// A number as the grammar reads it, in one of the three kinds.
struct JsonNumber {
    enum class Kind : uint8_t { unsigned_integer, signed_integer, floating };
    Kind kind = Kind::unsigned_integer;
    uint64_t unsigned_value = 0;
    int64_t signed_value = 0;
    double float_value = 0.0;

    double as_double() const;
    std::string describe() const;
};

// A list of names for "unknown variant" and "unknown field" messages, with its expected-list
// text ("`a`", "`a` or `b`", "one of `a`, `b`, `c`").
struct NameList {
    std::span<const std::string_view> names;
    std::string_view expected;

    // The position of `name`, or -1.
    int find(std::string_view name) const;
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    JsonReadError& error() { return error_; }
    size_t position() const { return pos_; }
    std::string_view text() const { return text_; }
    uint8_t budget() const { return budget_; }

    // White space is skipped; the next byte is returned without consuming it, or -1 at the end.
    // Every byte that begins a token is above the space, so that test alone is inline.
    int peek_ws() {
        if (pos_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c > ' ') return c;
            // One space, as after the colon of a member.
            if (c == ' ' && text_.size() - pos_ > 1) {
                const unsigned char d = static_cast<unsigned char>(text_[pos_ + 1]);
                if (d > ' ') {
                    ++pos_;
                    return d;
                }
            }
        }
        return skip_ws();
    }
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void bump() { ++pos_; }

    // Errors. Syntax errors are placed at once: `fail_after` just after the byte at the
    // position (the end of the text at most), `fail_here` at the position itself. Data errors
    // are made unplaced and placed later by `place`. All return false.
    bool fail_after(std::string_view message);
    bool fail_here(std::string_view message);
    bool fail_data(std::string message);
    // Places an unplaced error at the current position.
    void place();

    // Nesting: `enter` lowers the budget and consumes the bracket at the position, or fails
    // with "recursion limit exceeded"; `leave` gives the level back.
    bool enter() {
        if (--budget_ == 0) return fail_after("recursion limit exceeded");
        ++pos_;
        return true;
    }
    void leave() { ++budget_; }

    // Closing steps of an object and an array whose contents were read. With `ok` false the
    // contents already failed: the closing step still moves the position but its own failure
    // is dropped. Returns whether the whole value succeeded.
    bool close_object(bool ok);
    bool close_array(bool ok);

    // Member names of an object being read. `first` is true before the first member. Gives
    // 1 with `name` set, 0 at the end of the object (the closing brace is left), or -1 on error.
    int next_member(bool& first, std::string_view& name);
    // The same when one name is likely next (members mostly come in their declared order):
    // gives 2, with `name` viewing `expected`, when the name is `expected`, found without
    // scanning the string. `expected` holds no quote, backslash or control byte.
    int next_member(bool& first, std::string_view expected, std::string_view& name);
    // The colon after a member name.
    bool member_colon() {
        if (pos_ < text_.size() && text_[pos_] == ':') {
            ++pos_;
            return true;
        }
        return colon_after_ws();
    }
    // Elements of an array being read: 1 when an element follows (the position is at it),
    // 0 at the end (the closing bracket is left), -1 on error.
    int next_element(bool& first);

    // Scalars read from the text. Each takes the reader before the value (white space may
    // come first) and places its own errors.
    bool read_string(std::string_view& out);  // valid until the next string is read
    bool read_string(std::string& out);
    bool read_f64(double& out);
    bool read_u32(uint32_t& out);
    bool read_u16(uint16_t& out);
    bool read_bool(bool& out);
    // A name-only enumeration: a string naming the variant or an object of one member whose
    // name is the variant and whose value is null.
    bool read_unit_enum(const NameList& names, int& index);
    // A variant name that must be a string (the tag of an array form or of an internally
    // tagged value); any other value gives "invalid type: <found>, expected variant identifier".
    bool read_variant_name(const NameList& names, int& index);
    // The value null and nothing else ("invalid type: <found>, expected <expected>").
    bool read_null(std::string_view expected);
    // The value null, when `null` is next: true with `is_null` set; otherwise leaves the
    // reader at the value with `is_null` false.
    bool read_optional_null(bool& is_null);
    // A number at the position (its first byte is '-' or a digit); with `compute` false only
    // its grammar is checked.
    bool read_number(JsonNumber& out, bool compute = true);

    // Fails with "invalid type: <found>, expected <expected>" for the value at the position,
    // which is read when it is a scalar and left in place when it is an array or object;
    // a byte that begins no value gives "expected value". Always returns false.
    bool invalid_type(std::string_view expected);
    // End of input where a value is due: "EOF while parsing a value".
    bool eof_value() { return fail_after("EOF while parsing a value"); }

    // Skips one well-formed value of any depth without recursion and without the budget.
    bool skip_value();
    // Reads one value whole into memory (arrays and objects under the budget).
    bool buffer_value(BufferedValue& out);

    // The end of the document: only white space may follow.
    bool end_document();

private:
    int skip_ws();
    int open_member(bool& first);
    bool colon_after_ws();
    bool scan_string(std::string_view& out);
    bool decode_hex(uint16_t& out);
    bool skip_string();
    bool expect_ident(std::string_view rest);
    void set_error(std::string_view message, size_t point);

    std::string_view text_;
    size_t pos_ = 0;
    uint8_t budget_ = 128;
    std::string scratch_;
    std::string frames_;
    JsonReadError error_;
};

// Message helpers shared by the record readers.
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(size_t count, std::string_view expected);
std::string elements_in_sequence(size_t count);  // "1 element in sequence", "2 elements in sequence"
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string unknown_variant(std::string_view name, const NameList& names);

}  // namespace zrl::ir
