// JSON reading for the shell's small settings files: a member given twice, anything after
// the value, or nesting deeper than a small limit makes the document invalid.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell::app {

using Json = nlohmann::ordered_json;

// The most bytes that a settings file or manifest of the shell may hold; a larger one counts
// as unreadable.
inline constexpr std::uint64_t settings_file_max_bytes = std::uint64_t{1} << 20;

std::expected<Json, std::string> parse_strict_json(std::string_view text);

// Any JSON document; the last of repeated members wins.
std::expected<Json, std::string> parse_lenient_json(std::string_view text);

// Two-space indented form, members in their order, no line break after the last brace.
std::expected<std::string, std::string> to_pretty_json(const Json& value);
// Compact form.
std::expected<std::string, std::string> to_compact_json(const Json& value);

// Reads the members of one JSON object into a record, with error texts that name the
// record ("invalid type: string \"x\", expected struct AppConfig").
class RecordReader {
public:
    RecordReader(const Json& value, std::string_view record_name);

    // Each returns false once an error is recorded; absent optional members leave `out`.
    bool text(std::string_view key, std::string& out, bool required);
    bool optional_text(std::string_view key, std::optional<std::string>& out);  // null counts as absent
    bool boolean(std::string_view key, bool& out);
    bool optional_text_list(std::string_view key, std::optional<std::vector<std::string>>& out);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    const Json* member(std::string_view key);
    bool fail(std::string text);
    const Json& value_;
    std::string record_name_;
    std::string error_;
};

// "string \"x\"", "integer `3`", "boolean `true`", "null", "map", "sequence".
std::string describe_json_value(const Json& value);

}  // namespace shell::app
