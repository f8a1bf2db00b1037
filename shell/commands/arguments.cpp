// GCC 12 takes the moves of a std::variant during vector growth for reads of uninitialised
// members (a false positive of -Wmaybe-uninitialized at -O2).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "shell/commands/arguments.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace shell::commands {
namespace {

using app::Json;

// Up to 2^53 a double holds every integer exactly; above it neighbouring integers start to share
// one value.
constexpr std::uint64_t largest_exact_integer = std::uint64_t{1} << 53;

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + app::describe_json_value(v) + ", expected " + std::string(expected);
}

// Goes by how the number was written: 3 qualifies, 3.0 is a float and doesn't.
bool is_integer(const Json& v) {
    return v.is_number_integer() || v.is_number_unsigned();
}

std::expected<std::int32_t, std::string> read_i32(const Json& v) {
    if (!is_integer(v)) return std::unexpected(invalid_type(v, "i32"));
    // Unsigned values are compared as such. Read as int64, 18446744073709551615 would become -1
    // and pass the range test below.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::unexpected("invalid value: " + app::describe_json_value(v) + ", expected i32");
        return static_cast<std::int32_t>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
        return std::unexpected("invalid value: " + app::describe_json_value(v) + ", expected i32");
    return static_cast<std::int32_t>(i);
}

// Stores the value in `out`; the error text, or empty.
std::string read_value(ArgKind kind, const Json& v, ArgValue& out) {
    // Null fits none of the kinds; for optional ones read_arguments() deals with it before calling
    // here.
    switch (kind) {
        case ArgKind::text:
        case ArgKind::optional_text:
            if (!v.is_string()) return invalid_type(v, "a string");
            out.emplace<std::string>(v.get<std::string>());
            return {};
        case ArgKind::text_list: {
            if (!v.is_array()) return invalid_type(v, "a sequence");
            // Filled in place, so a wrong element leaves the earlier ones in `out`. That does no
            // harm to the caller, which gives up the whole result on an error.
            auto& items = out.emplace<std::vector<std::string>>();
            items.reserve(v.size());
            for (const Json& e : v) {
                if (!e.is_string()) return invalid_type(e, "a string");
                items.push_back(e.get<std::string>());
            }
            return {};
        }
        case ArgKind::boolean:
        case ArgKind::optional_boolean:
            if (!v.is_boolean()) return invalid_type(v, "a boolean");
            out.emplace<bool>(v.get<bool>());
            return {};
        case ArgKind::optional_number:
            // Integers are accepted too and converted, so 3 arrives as 3.0.
            if (!v.is_number()) return invalid_type(v, "f64");
            out.emplace<double>(v.get<double>());
            return {};
        case ArgKind::i32: {
            auto i = read_i32(v);
            if (!i) return i.error();
            out.emplace<std::int32_t>(*i);
            return {};
        }
        case ArgKind::u64: {
            if (!is_integer(v)) return invalid_type(v, "u64");
            // Negative values are caught before the conversion, which would turn -1 into
            // 18446744073709551615 and blame the 2^53 limit instead.
            if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0)
                return "invalid value: " + app::describe_json_value(v) + ", expected u64";
            const auto u = v.get<std::uint64_t>();
            // 9007199254740992 itself still passes; 9007199254740993 is refused.
            if (u > largest_exact_integer)
                return "invalid value: " + app::describe_json_value(v) +
                       ", expected u64 no greater than 2^53 (9007199254740992)";
            out.emplace<std::uint64_t>(u);
            return {};
        }
        case ArgKind::optional_geometry: {
            if (!v.is_array()) return invalid_type(v, "an array of four i32");
            if (v.size() != 4)
                return "invalid length " + std::to_string(v.size()) + ", expected an array of four i32";
            // Built aside and stored only once all four numbers have been read.
            Geometry g{};
            for (std::size_t i = 0; i < 4; ++i) {
                auto e = read_i32(v[i]);
                if (!e) return e.error();
                g[i] = *e;
            }
            out.emplace<Geometry>(g);
            return {};
        }
    }
    // Reached only by a kind that has no case above.
    return "unknown argument kind";
}

// These kinds may be missing or null; the others are required. A new optional kind has to be
// listed here as well as in read_value().
bool is_optional(ArgKind kind) {
    return kind == ArgKind::optional_text || kind == ArgKind::optional_number ||
           kind == ArgKind::optional_boolean || kind == ArgKind::optional_geometry;
}

std::string args_error(std::string_view command, std::string_view key, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why;
}

}  // namespace

// Looks the key up by a linear scan. No return is needed after defect(), because it aborts.
const ArgValue& Arguments::find(std::string_view key) const {
    for (const auto& [k, v] : values_)
        if (k == key) return v;
    defect(key);
}

// For mistakes in the program, not in the input: bad input is reported by read_arguments(). The
// precision in the format is needed because a string_view need not end in a zero byte.
void Arguments::defect(std::string_view key) {
    std::fprintf(stderr, "internal error: command argument `%.*s` read as a kind it was not declared with\n",
                 static_cast<int>(key.size()), key.data());
    std::abort();
}

// Walks the declared arguments in order and stops at the first bad one. Members of `object` that
// no spec names are ignored, and an `object` that isn't a JSON object counts as having no members.
std::expected<Arguments, std::string> read_arguments(std::string_view command, const ArgList& specs,
                                                     const Json& object) {
    Arguments out;
    for (std::size_t i = 0; i < specs.size; ++i) {
        const ArgSpec& spec = specs.items[i];
        const auto it = object.is_object() ? object.find(spec.key) : object.end();
        const bool absent = it == object.end();
        if (is_optional(spec.kind) && (absent || it->is_null())) {
            // The key is entered even without a value, so that a later find() succeeds instead of
            // aborting.
            out.add(spec.key);
            continue;
        }
        if (absent)
            return std::unexpected(args_error(
                command, spec.key,
                "command " + std::string(command) + " missing required key " + std::string(spec.key)));
        // add() hands back the new entry, which read_value() fills before another one is added.
        if (std::string why = read_value(spec.kind, *it, out.add(spec.key)); !why.empty())
            return std::unexpected(args_error(command, spec.key, why));
    }
    return out;
}

// Blank text and a JSON null both mean no arguments and give an empty object. Any other value that
// isn't an object is refused: [1] ends in "invalid type: sequence, expected a map". Since the
// lenient reader is used, the last of repeated members wins.
std::expected<Json, std::string> parse_argument_object(std::string_view command, std::string_view text) {
    const std::string prefix = "invalid args for command `" + std::string(command) + "`: ";
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
    auto parsed = app::parse_lenient_json(text);
    if (!parsed) return std::unexpected(prefix + parsed.error());
    if (parsed->is_null()) return Json::object();
    if (!parsed->is_object()) return std::unexpected(prefix + invalid_type(*parsed, "a map"));
    return std::move(*parsed);
}

}  // namespace shell::commands
