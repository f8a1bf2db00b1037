// The typed arguments of a command, read from the page's argument object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/app/strict_json.h"

namespace shell::commands {

enum class ArgKind {
    text,
    text_list,
    boolean,
    optional_text,
    optional_number,  // any JSON number, read as a 64-bit float
    optional_boolean,
    i32,
    u64,               // at most 2^53: a page's number is a double
    optional_geometry  // four 32-bit signed integers
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind = ArgKind::text;
};

inline constexpr std::size_t max_arguments = 5;

// The arguments of one command row, in the order they are read.
struct ArgList {
    std::array<ArgSpec, max_arguments> items{};
    std::size_t size = 0;
};

template <typename... Specs>
constexpr ArgList args(Specs... specs) {
    static_assert(sizeof...(Specs) <= max_arguments);
    return ArgList{{specs...}, sizeof...(Specs)};
}

using Geometry = std::array<std::int32_t, 4>;
using ArgValue = std::variant<std::monostate, std::string, std::vector<std::string>, bool, double,
                              std::int32_t, std::uint64_t, Geometry>;

// Values read for one invocation; std::monostate stands for an absent optional argument.
// Asking for a key or a kind the row does not declare is a defect and stops the program.
class Arguments {
public:
    // The value slot of `key`, empty (absent) until assigned.
    ArgValue& add(std::string_view key) { return values_.emplace_back(key, ArgValue{}).second; }

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    const std::vector<std::string>& text_list(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    std::int32_t i32(std::string_view key) const { return get<std::int32_t>(key); }
    std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
    std::optional<std::string> optional_text(std::string_view key) const {
        return optional<std::string>(key);
    }
    std::optional<double> optional_number(std::string_view key) const { return optional<double>(key); }
    std::optional<bool> optional_boolean(std::string_view key) const { return optional<bool>(key); }
    std::optional<Geometry> optional_geometry(std::string_view key) const { return optional<Geometry>(key); }

private:
    const ArgValue& find(std::string_view key) const;
    [[noreturn]] static void defect(std::string_view key);
    template <typename T>
    const T& get(std::string_view key) const {
        if (const T* v = std::get_if<T>(&find(key))) return *v;
        defect(key);
    }
    template <typename T>
    std::optional<T> optional(std::string_view key) const {
        const ArgValue& v = find(key);
        if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
        return get<T>(key);
    }
    std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// Reads the declared arguments out of `object` for command `command`. The error is the
// argument error the page receives, naming the key and the command.
std::expected<Arguments, std::string> read_arguments(std::string_view command, const ArgList& specs,
                                                     const app::Json& object);

// The argument object of an invocation: a JSON object, or null/empty text for none.
std::expected<app::Json, std::string> parse_argument_object(std::string_view command, std::string_view text);

}  // namespace shell::commands
