// A JSON value built in memory, for the free-form members of the results file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zrl::ir {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
// Members in any order; the writer puts them in ascending byte order of their names.
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

struct JsonValue {
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray,
                 JsonObject>
        value = nullptr;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}                         // NOLINT(google-explicit-constructor)
    JsonValue(bool v) : value(v) {}                      // NOLINT(google-explicit-constructor)
    JsonValue(std::int64_t v) : value(v) {}              // NOLINT(google-explicit-constructor)
    JsonValue(std::uint64_t v) : value(v) {}             // NOLINT(google-explicit-constructor)
    JsonValue(double v) : value(v) {}                    // NOLINT(google-explicit-constructor)
    JsonValue(std::string v) : value(std::move(v)) {}    // NOLINT(google-explicit-constructor)
    JsonValue(const char* v) : value(std::string(v)) {}  // NOLINT(google-explicit-constructor)
    JsonValue(JsonArray v) : value(std::move(v)) {}      // NOLINT(google-explicit-constructor)
    JsonValue(JsonObject v) : value(std::move(v)) {}     // NOLINT(google-explicit-constructor)

    friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

}  // namespace zrl::ir
