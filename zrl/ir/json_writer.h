// The JSON writer of the model and results files: pretty-printed with two spaces per level,
// members and elements one per line, empty containers as {} and [], file-number form.
//
// The caller drives it: begin_object, then key + value for each member, end_object;
// begin_array, then element + value for each element, end_array. The first error (a text
// that is not UTF-8, or a non-finite number when those are refused) is kept with the path of
// the value; writing goes on, and the caller discards the text when there is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"

namespace zrl::ir {

class JsonWriter {
public:
    // With `refuse_non_finite`, a number that is not finite is an error instead of null.
    JsonWriter(base::OutputBuffer& out, bool refuse_non_finite);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The separator, indentation and `"name": ` of the next member of the current object.
    void key(std::string_view name);
    // The separator and indentation of the next element of the current array.
    void element();

    void string(std::string_view text);
    void number(double value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void boolean(bool value);
    void null();
    // The value, or null when absent.
    void optional_string(const std::optional<std::string>& value);
    void optional_number(const std::optional<double>& value);
    // An array of numbers, one element each (a row of the results table).
    void number_array(std::span<const double> values);
    // An array with one element per item, each written by `write_item(item)`.
    template <class T, class F>
    void array(const std::vector<T>& items, F&& write_item) {
        begin_array();
        for (const T& item : items) {
            element();
            write_item(item);
        }
        end_array();
    }

    const std::optional<std::string>& error() const { return error_; }

private:
    struct Frame {
        bool has_items = false;
        bool is_array = false;
        std::string_view key;
        std::uint64_t index = 0;
    };
    void next_item(Frame& frame);
    void new_line_and_indent(std::size_t level);
    void text(std::string_view text, std::string_view what_if_not_utf8);
    void fail(std::string_view what);
    std::string path() const;

    base::OutputBuffer& out_;
    bool refuse_non_finite_;
    std::vector<Frame> frames_;
    std::optional<std::string> error_;
};

}  // namespace zrl::ir
