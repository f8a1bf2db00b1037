/*
 * Reads JSON text strictly or leniently, writes values back as text, and copies members of an
 * object into typed variables. Both readers first refuse invalid UTF-8 and later any nesting
 * beyond 64 levels. The strict one feeds parser events to a builder that also refuses repeated
 * members; the lenient one lets the library build the value and turns to the strict one for an
 * error text. Parse and write failures come back as text in std::expected. RecordReader instead
 * remembers its first error, after which every read returns false, so a caller can chain reads and
 * look at the error once.
 */
#include "shell/app/strict_json.h"

#include <set>
#include <vector>

#include "base/utf8.h"

namespace shell::app {
namespace {

// Counts open containers, for both readers: 64 nested arrays pass and the 65th is refused.
constexpr std::size_t max_depth = 64;

// Leaves texts without that prefix whole. The npos test matters because npos + 2 would wrap round
// to 1 and cut off the first character.
std::string without_prefix(const std::string& what) {
    // nlohmann's messages begin with "[json.exception.parse_error.101] ".
    const std::size_t close = what.find("] ");
    return what.starts_with("[json.exception.") && close != std::string::npos ? what.substr(close + 2) : what;
}

// Builds the value iteratively while checking for repeated members.
class StrictBuilder final : public nlohmann::json_sax<Json> {
public:
    // Scalars go straight to put(). A callback that returns false makes the parser stop.
    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    // The set belongs to the innermost open object, so [{"k": 1}, {"k": 2}] is accepted while
    // {"k": 1, "k": 1} fails at the second key.
    bool key(string_t& k) override {
        Frame& f = frames_.back();
        if (!f.keys.insert(k).second) return fail("duplicate field `" + k + "`");
        // Remembered until the member's value is complete: put() uses it at once for a scalar, but
        // only after the matching close() for a nested object or array.
        f.key = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (error_.empty()) error_ = without_prefix(ex.what());
        return false;
    }

    Json result;
    const std::string& error() const { return error_; }

private:
    // One container that is still open. The key fields matter for objects only and stay empty for
    // arrays.
    struct Frame {
        Json value;
        std::set<std::string> keys;
        std::string key;
    };
    bool fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }
    // Stores a finished value in the innermost open container, or as the result when none is open.
    bool put(Json v) {
        if (frames_.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& f = frames_.back();
        if (f.value.is_object())
            f.value[f.key] = std::move(v);
        else
            f.value.push_back(std::move(v));
        return true;
    }
    bool open(Json v) {
        // Tested before the push, so the stack never holds more than max_depth frames.
        if (frames_.size() >= max_depth) return fail("recursion limit exceeded");
        frames_.push_back(Frame{std::move(v), {}, {}});
        return true;
    }
    bool close() {
        // The value is moved out before pop_back() destroys its frame; after that the parent is on
        // top, and put() files the value there under the parent's remembered key.
        Json v = std::move(frames_.back().value);
        frames_.pop_back();
        return put(std::move(v));
    }
    std::vector<Frame> frames_;
    std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
    if (!base::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    StrictBuilder builder;
    // The last argument makes the parser demand the end of input after the value, so {"a": 1}
    // {"b": 2} is an error.
    const bool ok =
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    if (!ok || !builder.error().empty())
        return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return std::move(builder.result);
}

std::expected<Json, std::string> parse_lenient_json(std::string_view text) {
    if (!base::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    std::size_t depth = 0;
    bool too_deep = false;
    // The final false turns exceptions off: a syntax error yields a discarded value instead.
    Json v = Json::parse(
        text.begin(), text.end(),
        [&](int, Json::parse_event_t event, Json&) {
            if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
                // Once set, the flag stays set, so all later events are refused as well and the
                // count no longer matters.
                if (++depth > max_depth) too_deep = true;
            } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
                --depth;
            }
            return !too_deep;
        },
        false);
    // Has to come before the other checks: refusing an inner container merely drops it from its
    // parent, so a shortened document could otherwise be returned as valid.
    if (too_deep) return std::unexpected(std::string("recursion limit exceeded"));
    if (v.is_discarded()) {
        // Parse again through the strict reader only for its error text.
        auto strict = parse_strict_json(text);
        return std::unexpected(strict ? std::string("invalid JSON") : strict.error());
    }
    return v;
}

std::expected<std::string, std::string> to_pretty_json(const Json& value) {
    try {
        // The strict handler throws on a string that isn't valid UTF-8 rather than replacing
        // bytes; the catch turns that into an error text.
        return value.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return std::unexpected(without_prefix(e.what()));
    }
}

std::expected<std::string, std::string> to_compact_json(const Json& value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return std::unexpected(without_prefix(e.what()));
    }
}

std::string describe_json_value(const Json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Floats are tested first because is_number() is true for them too.
    if (v.is_number_float()) return "floating point `" + v.dump() + "`";
    if (v.is_number()) return "integer `" + v.dump() + "`";
    if (v.is_string()) return "string " + v.dump();
    if (v.is_array()) return "sequence";
    return "map";
}

// Only a reference to `value` is kept, so it must outlive the reader. A value that isn't an object
// records an error here, and every later read then returns false.
RecordReader::RecordReader(const Json& value, std::string_view record_name)
    : value_(value), record_name_(record_name) {
    if (!value_.is_object())
        fail("invalid type: " + describe_json_value(value_) + ", expected struct " + record_name_);
}

// Keeps the first error and returns false, so that a reader method can report and leave in one
// statement.
bool RecordReader::fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
}

// The pointer leads into the caller's value. Null means absent or an earlier error; the methods
// below test ok() first, so for them it means absent.
const Json* RecordReader::member(std::string_view key) {
    if (!ok()) return nullptr;
    const auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

// An explicit null is a type error here, whereas optional_text() treats it as absent.
bool RecordReader::text(std::string_view key, std::string& out, bool required) {
    if (!ok()) return false;
    const Json* m = member(key);
    if (!m) return required ? fail("missing field `" + std::string(key) + "`") : true;
    if (!m->is_string()) return fail("invalid type: " + describe_json_value(*m) + ", expected a string");
    out = m->get<std::string>();
    return true;
}

bool RecordReader::optional_text(std::string_view key, std::optional<std::string>& out) {
    if (!ok()) return false;
    const Json* m = member(key);
    if (!m || m->is_null()) return true;
    if (!m->is_string()) return fail("invalid type: " + describe_json_value(*m) + ", expected a string");
    out = m->get<std::string>();
    return true;
}

// An absent member keeps the default that the caller put in `out`; null is an error.
bool RecordReader::boolean(std::string_view key, bool& out) {
    if (!ok()) return false;
    const Json* m = member(key);
    if (!m) return true;
    if (!m->is_boolean()) return fail("invalid type: " + describe_json_value(*m) + ", expected a boolean");
    out = m->get<bool>();
    return true;
}

bool RecordReader::optional_text_list(std::string_view key, std::optional<std::vector<std::string>>& out) {
    if (!ok()) return false;
    const Json* m = member(key);
    if (!m || m->is_null()) return true;
    if (!m->is_array()) return fail("invalid type: " + describe_json_value(*m) + ", expected a sequence");
    // Collected aside so that `out` is untouched when a later element is wrong, as in ["a", 3].
    std::vector<std::string> items;
    for (const Json& e : *m) {
        if (!e.is_string()) return fail("invalid type: " + describe_json_value(e) + ", expected a string");
        items.push_back(e.get<std::string>());
    }
    out = std::move(items);
    return true;
}

}  // namespace shell::app
