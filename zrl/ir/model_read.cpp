/*
 * Turns the JSON text of a model file into a `ModelGraph`. Constant descriptors tie member names
 * to fields, and the type of a field selects the `read_value` overload that reads it, which may
 * descend into further records, enumerations or tagged values. Where data must wait for its tag,
 * it is held in a `BufferedValue` and converted by the `from_content` overloads, so several types
 * have a reader for each route. Readers return false on failure and leave the error in the shared
 * `JsonReader`; callers must stop at once. `model_graph_from_json` starts the descent and hands
 * out either the graph or that error.
 */
#include "zrl/ir/model_read.h"

#include <span>
#include <string>
#include <utility>

#include "zrl/ir/json_read_record.h"
#include "zrl/ir/variant_names.h"

namespace zrl::ir {

namespace {

using P = Presence;

// ---------------------------------------------------------------------------------------
// Name lists with their expected-list text, built once from the name tables.

std::string expected_list(std::span<const std::string_view> names) {
    // Stays empty for an empty list. One name gives just that name in backquotes.
    std::string out;
    if (names.size() >= 3) out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        // Two names are joined by " or ", longer lists by commas alone: a, b gives "`a` or `b`",
        // while a, b, c gives "one of `a`, `b`, `c`".
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out.push_back('`');
        out += names[i];
        out.push_back('`');
    }
    return out;
}

// Each name table gets its own instance of this function and so its own pair of statics. They are
// built on the first call, and C++ guarantees that this happens once even with several threads.
// The returned reference stays valid for the rest of the program.
template <const auto& Names>
const NameList& name_list() {
    // Must come before `list`, which is initialized from it.
    static const std::string text = expected_list(Names);
    static const NameList list{Names, text};
    return list;
}

// These two lists are handed to `kMeta` and `kConditions`, the only record descriptors here that
// name such a list. A member added to either record has to be added to its list as well as to its
// descriptor.
constexpr std::array meta_member_names{"title"sv,    "author"sv,      "date"sv,    "version"sv,
                                       "language"sv, "description"sv, "license"sv, "reference"sv};
constexpr std::array conditions_member_names{"temperature_k"sv, "pressure_bar"sv, "ph"sv, "eh_mv"sv,
                                             "ionic_strength"sv};

}  // namespace

// ---------------------------------------------------------------------------------------
// Name-only enumerations, from the text and from a buffered value.

namespace {

// Reads an enumeration straight from the text. On failure `out` keeps its value and the error is
// in the reader.
template <class E, const auto& Names>
bool read_enum(JsonReader& r, E& out) {
    int index = 0;
    if (!r.read_unit_enum(name_list<Names>(), index)) return false;
    // The position in the name table becomes the enumerator's value, so the two orders must be the
    // same. With `less` at position 0 and `less_equal` at 1, index 1 gives
    // `Comparison::less_equal`.
    out = static_cast<E>(index);
    return true;
}

// A buffered string, or a buffered object of one member whose value is null or empty.
bool content_enum(JsonReader& r, BufferedValue&& v, const NameList& names, int& index) {
    // Views text owned by `v`, which lives until the function returns.
    std::string_view name;
    // Stays null for the plain string form, which has no value to check.
    const BufferedValue* member = nullptr;
    if (v.kind == BufferedValue::Kind::string) {
        name = v.text;
    } else if (v.is_object()) {
        // The object form is `{"name": null}`. No member or more than one leaves the choice open
        // and is refused.
        if (v.items.size() != 1) return r.fail_data("invalid value: map, expected map with a single key");
        name = v.names[0];
        member = &v.items[0];
    } else {
        return r.fail_data(invalid_type_message(describe_found(v), "string or map"));
    }
    // The name is looked up before the attached value is checked, so an unknown name is reported
    // even when that value is wrong too.
    index = names.find(name);
    if (index < 0) return r.fail_data(unknown_variant(name, names));
    // Only null and an object without members count as no data. `{"time": null}` and `{"time":
    // {}}` pass, but `{"time": 0}` and `{"time": []}` fail.
    if (member != nullptr && member->kind != BufferedValue::Kind::null &&
        !(member->is_object() && member->items.empty())) {
        return r.fail_data(invalid_type_message(describe_found(*member), "unit"));
    }
    return true;
}

// The buffered counterpart of `read_enum`, with the same dependence on the order of names and
// enumerators.
template <class E, const auto& Names>
bool convert_enum(JsonReader& r, BufferedValue&& v, E& out) {
    int index = 0;
    if (!content_enum(r, std::move(v), name_list<Names>(), index)) return false;
    out = static_cast<E>(index);
    return true;
}

}  // namespace

// One overload for each enumeration that can be read directly from the text. They bind a type to
// its name table, so descriptors need only the field and overload resolution finds the rest. A
// wrong pairing of type and table would still compile, because the result is a cast.
bool read_value(JsonReader& r, UnaryOp& out) {
    return read_enum<UnaryOp, unary_op_names>(r, out);
}
bool read_value(JsonReader& r, BinaryOp& out) {
    return read_enum<BinaryOp, binary_op_names>(r, out);
}
bool read_value(JsonReader& r, MathFunction& out) {
    return read_enum<MathFunction, math_function_names>(r, out);
}
bool read_value(JsonReader& r, BackendKind& out) {
    return read_enum<BackendKind, backend_kind_names>(r, out);
}
bool read_value(JsonReader& r, BackendMode& out) {
    return read_enum<BackendMode, backend_mode_names>(r, out);
}
bool read_value(JsonReader& r, ExportFormat& out) {
    return read_enum<ExportFormat, export_format_names>(r, out);
}
bool read_value(JsonReader& r, UncertaintyKind& out) {
    return read_enum<UncertaintyKind, uncertainty_kind_names>(r, out);
}
bool read_value(JsonReader& r, ProductIs& out) {
    return read_enum<ProductIs, product_is_names>(r, out);
}
bool read_value(JsonReader& r, IdentificationMode& out) {
    return read_enum<IdentificationMode, identification_mode_names>(r, out);
}
bool read_value(JsonReader& r, Progress& out) {
    return read_enum<Progress, progress_names>(r, out);
}
bool read_value(JsonReader& r, Comparison& out) {
    return read_enum<Comparison, comparison_names>(r, out);
}
bool read_value(JsonReader& r, ProcessContext& out) {
    return read_enum<ProcessContext, process_context_names>(r, out);
}
bool read_value(JsonReader& r, Regime& out) {
    return read_enum<Regime, regime_names>(r, out);
}

// Overloads for buffered values exist only for enumerations that occur inside buffered data: the
// three used by expressions, and `TransferMode`.
bool from_content(JsonReader& r, BufferedValue&& v, UnaryOp& out) {
    return convert_enum<UnaryOp, unary_op_names>(r, std::move(v), out);
}
bool from_content(JsonReader& r, BufferedValue&& v, BinaryOp& out) {
    return convert_enum<BinaryOp, binary_op_names>(r, std::move(v), out);
}
bool from_content(JsonReader& r, BufferedValue&& v, MathFunction& out) {
    return convert_enum<MathFunction, math_function_names>(r, std::move(v), out);
}
// There is no `read_value` for this type. It occurs only in `ProcessTransfer`, whose members are
// always buffered first because the kind is internally tagged.
bool from_content(JsonReader& r, BufferedValue&& v, TransferMode& out) {
    return convert_enum<TransferMode, transfer_mode_names>(r, std::move(v), out);
}

// Readers of the records and tagged values, defined below.
bool read_value(JsonReader& r, Expr& out);
// Reads into the expression the box already holds, so the box must not be empty when a node is
// being filled.
bool read_value(JsonReader& r, Box<Expr>& out) {
    return read_value(r, *out);
}
bool from_content(JsonReader& r, BufferedValue&& v, Expr& out);
bool from_content(JsonReader& r, BufferedValue&& v, Box<Expr>& out) {
    return from_content(r, std::move(v), *out);
}
// Mixing sources have just this form, since they are reached only through the buffered members of
// `ProcessMixing`.
bool from_content(JsonReader& r, BufferedValue&& v, MixingSource& out);
bool read_value(JsonReader& r, Meta& out);
bool read_value(JsonReader& r, Provenance& out);
bool read_value(JsonReader& r, DatabaseRef& out);
bool read_value(JsonReader& r, Conditions& out);
bool read_value(JsonReader& r, Parameter& out);
bool read_value(JsonReader& r, Species& out);
bool read_value(JsonReader& r, IsotopeSystem& out);
bool read_value(JsonReader& r, Standard& out);
bool read_value(JsonReader& r, Reservoir& out);
bool read_value(JsonReader& r, Extent& out);
bool read_value(JsonReader& r, Pool& out);
bool read_value(JsonReader& r, Amount& out);
bool read_value(JsonReader& r, Composition& out);
bool read_value(JsonReader& r, Process& out);
bool read_value(JsonReader& r, ProcessKind& out);
bool read_value(JsonReader& r, Fractionation& out);
bool read_value(JsonReader& r, FractionationFactor& out);
bool read_value(JsonReader& r, Kinetics& out);
bool read_value(JsonReader& r, RateLaw& out);
bool read_value(JsonReader& r, Simulation& out);
bool read_value(JsonReader& r, StopCondition& out);
bool read_value(JsonReader& r, Subject& out);
bool read_value(JsonReader& r, Output& out);
bool read_value(JsonReader& r, Variable& out);
bool read_value(JsonReader& r, Sample& out);
bool read_value(JsonReader& r, Identification& out);
bool read_value(JsonReader& r, Backend& out);
bool read_value(JsonReader& r, BackendExport& out);
bool read_value(JsonReader& r, Export& out);

namespace {

// ---------------------------------------------------------------------------------------
// Internally tagged values: the tag under "kind" (or first in the array form), the rest
// buffered and handed to the variant's reader, whose errors stay unplaced.

template <class T>
using ContentReader = bool (*)(JsonReader&, BufferedValue&&, T&);
// Reads the data from the text as it stands, without a buffer. This is possible only when the tag
// is already known.
template <class T>
using TextReader = bool (*)(JsonReader&, T&);

// Describes one internally tagged type with V variants. `T` is the type the chosen reader fills.
template <class T, size_t V>
struct InternalSpec {
    std::string_view description;  // "internally tagged enum Subject"
    // A function and not a reference, because the descriptor is a compile-time constant while the
    // name list is built at run time on first use.
    const NameList& (*tags)();
    // Indexed by the tag's position in the name list, so entries must stand in that order. An
    // entry left out would be a null pointer that still compiles.
    std::array<ContentReader<T>, V> variants;
};

// Reads the whole value once, separating the tag from everything else, and only then lets the
// variant's reader convert the rest. This makes the place of `kind` within an object irrelevant:
// `{"litres": 2, "kind": "volume"}` gives the same result as the reverse order.
template <class T, size_t V>
bool read_internal(JsonReader& r, const InternalSpec<T, V>& spec, T& out) {
    const NameList& tags = spec.tags();
    const int c = r.peek_ws();
    // Negative means that no tag has been seen yet. The object branch uses this to detect both a
    // repeated and a missing `kind`.
    int tag = -1;
    BufferedValue rest;
    bool ok = true;
    if (c == '{') {
        // After a successful `enter`, every path must reach the matching `leave` below, which is
        // why the loops break with `ok` set and do not return.
        if (!r.enter()) return false;
        rest.kind = BufferedValue::Kind::object;
        rest.names.reserve(kBufferedRoom);
        rest.items.reserve(kBufferedRoom);
        bool first = true;
        for (;;) {
            std::string_view name;
            // A positive result is a member, 0 the end of the object, and a negative one an error
            // already stored in the reader.
            const int k = r.next_member(first, "kind", name);
            if (k <= 0) {
                ok = k == 0;
                break;
            }
            if (name == "kind") {
                // A second `kind` is refused even when it repeats the same name.
                if (tag >= 0) {
                    ok = r.fail_data(duplicate_field("kind"));
                    break;
                }
                if (!r.member_colon() || !r.read_variant_name(tags, tag)) {
                    ok = false;
                    break;
                }
            } else {
                // Members are buffered whatever their names, because which names belong to the
                // variant is not known until the tag is. Names and items are appended together so
                // that equal positions belong together.
                rest.names.emplace_back(name);
                rest.items.emplace_back();
                if (!r.member_colon() || !r.buffer_value(rest.items.back())) {
                    ok = false;
                    break;
                }
            }
        }
        // Can be decided only after the last member, since `kind` may come at the end. Testing
        // `ok` first keeps an earlier error from being replaced by this one.
        if (ok && tag < 0) ok = r.fail_data(missing_field("kind"));
        r.leave();
        // Called after a failure as well. It receives the state so far and returns the final one,
        // so its result must replace `ok`.
        ok = r.close_object(ok);
    } else if (c == '[') {
        if (!r.enter()) return false;
        // In the array form the first element is the tag and the remaining ones stay an array:
        // `["volume", 2]` gives tag 0 and a rest of `[2]`, which the content reader takes by
        // position.
        rest.kind = BufferedValue::Kind::array;
        rest.items.reserve(kBufferedRoom);
        bool first = true;
        int k = r.next_element(first);
        if (k < 0) {
            ok = false;
        } else if (k == 0) {
            // An empty array is reported as a missing `kind`, the same error as for an object
            // without it.
            ok = r.fail_data(missing_field("kind"));
        } else if (!r.read_variant_name(tags, tag)) {
            ok = false;
        } else {
            for (;;) {
                // Reuses `first`, which the tag's element has already passed through, so that the
                // reader treats what follows as a later element.
                k = r.next_element(first);
                if (k <= 0) {
                    ok = k == 0;
                    break;
                }
                rest.items.emplace_back();
                if (!r.buffer_value(rest.items.back())) {
                    ok = false;
                    break;
                }
            }
        }
        r.leave();
        ok = r.close_array(ok);
    } else if (c < 0) {
        return r.eof_value();
    } else {
        return r.invalid_type(spec.description);
    }
    // Errors found while splitting the value get their position here. Those from the variant's
    // reader below do not, because by then the text has been consumed and the position would be
    // that of the end of the value.
    if (!ok) {
        r.place();
        return false;
    }
    // The tag is a valid index here: the object branch has rejected a negative one, and the array
    // branch gets this far only after reading a name successfully.
    return spec.variants[static_cast<size_t>(tag)](r, std::move(rest), out);
}

// A fresh alternative of a tagged value, read in place (a failed reading fails the whole
// graph, so what it leaves there does not matter).
template <class Alt>
Alt& fresh_alternative(Expr& out) {
    // `Expr` keeps its variant in the member `node`, hence a separate overload. `emplace` destroys
    // what was there before and makes a default value of the new alternative.
    return out.node.emplace<Alt>();
}
template <class Alt, class... Alts>
Alt& fresh_alternative(std::variant<Alts...>& out) {
    return out.template emplace<Alt>();
}

// A variant whose members come from a buffered object or array by its content spec.
template <class T, class Alt, const auto& Spec>
bool content_variant(JsonReader& r, BufferedValue&& v, T& out) {
    // The alternative is already switched when its members are read, so `out` changes even if the
    // reading then fails.
    return read_content_record(r, std::move(v), Spec, fresh_alternative<Alt>(out));
}

// ---------------------------------------------------------------------------------------
// Adjacently tagged values: "kind" and "of" in either order, or [kind, of].

template <class T, size_t V>
struct AdjacentSpec {
    std::string_view description;  // "adjacently tagged enum Expr"
    const NameList& (*tags)();
    // Bit i belongs to the variant with tag i, so this field has room for 32 variants. A set bit
    // lets `{"kind": ...}` stand alone.
    uint32_t unit_variants;  // variants complete without "of"
    // Used when the tag comes before the data, so that the data need not be buffered.
    std::array<TextReader<T>, V> from_text;
    // Used when the data came first or when the whole value was already buffered. Both arrays
    // follow the order of the tag list, and a new variant needs an entry in each.
    std::array<ContentReader<T>, V> from_buffer;
};

// Seeks the next "kind" (0) or "of" (1) member, skipping others; -1 at the end. "kind" is
// looked for first, as written.
bool next_tag_or_content(JsonReader& r, bool& first, int& which) {
    for (;;) {
        std::string_view name;
        // The name passed in is only the expected one: `kind` for the first member and `of`
        // afterwards. Other orders still work, since the name actually found is compared below.
        const int k = r.next_member(first, first ? std::string_view("kind") : std::string_view("of"), name);
        if (k < 0) return false;
        if (k == 0) {
            which = -1;
            return true;
        }
        if (name == "kind") {
            which = 0;
            return true;
        }
        if (name == "of") {
            which = 1;
            return true;
        }
        // Unknown members are passed over with their values, unlike in `read_internal`, which
        // keeps them for the variant's reader.
        if (!r.member_colon() || !r.skip_value()) return false;
    }
}

// Handles both orders of the two members. With `kind` first the data is read directly into `out`;
// with `of` first it is buffered until the tag is known. The caller has entered the object and
// also closes it.
template <class T, size_t V>
bool adjacent_map(JsonReader& r, const AdjacentSpec<T, V>& spec, T& out) {
    const NameList& tags = spec.tags();
    bool first = true;
    int which = -1;
    int tag = 0;
    if (!next_tag_or_content(r, first, which)) return false;
    // Neither member was found. The missing `kind` is what gets reported, since without it nothing
    // can be said about `of`.
    if (which < 0) return r.fail_data(missing_field("kind"));
    if (which == 0) {
        if (!r.member_colon() || !r.read_unit_enum(tags, tag)) return false;
        if (!next_tag_or_content(r, first, which)) return false;
        if (which == 0) return r.fail_data(duplicate_field("kind"));
        // The object ended after the tag. `{"kind":"time"}` is complete for a variant whose bit is
        // set; for the others the data is missing.
        if (which < 0) {
            if ((spec.unit_variants & (1u << tag)) != 0) {
                // Goes through the buffered route with an empty value, as there is no text left to
                // read. The end of the object has been reached, so the check for repeated members
                // below is not needed.
                return spec.from_buffer[static_cast<size_t>(tag)](r, BufferedValue{}, out);
            }
            return r.fail_data(missing_field("of"));
        }
        if (!r.member_colon() || !spec.from_text[static_cast<size_t>(tag)](r, out)) return false;
    } else {
        // The type of the data is still unknown here, so it has to be stored whole.
        BufferedValue content;
        if (!r.member_colon() || !r.buffer_value(content)) return false;
        if (!next_tag_or_content(r, first, which)) return false;
        if (which < 0) return r.fail_data(missing_field("kind"));
        if (which == 1) return r.fail_data(duplicate_field("of"));
        if (!r.member_colon() || !r.read_unit_enum(tags, tag)) return false;
        if (!spec.from_buffer[static_cast<size_t>(tag)](r, std::move(content), out)) return false;
    }
    // Runs through the rest of the object, so that a repeated `kind` or `of` is found even after
    // the value is complete. Other members are skipped on the way.
    if (!next_tag_or_content(r, first, which)) return false;
    if (which == 0) return r.fail_data(duplicate_field("kind"));
    if (which == 1) return r.fail_data(duplicate_field("of"));
    return true;
}

// Reads `[kind, of]`, where the order is fixed, so nothing needs buffering.
template <class T, size_t V>
bool adjacent_seq(JsonReader& r, const AdjacentSpec<T, V>& spec, T& out) {
    bool first = true;
    int k = r.next_element(first);
    if (k < 0) return false;
    if (k == 0) return r.fail_data(invalid_length(0, spec.description));
    int tag = 0;
    if (!r.read_variant_name(spec.tags(), tag)) return false;
    k = r.next_element(first);
    if (k < 0) return false;
    // The second element is required even for variants without data: `["time"]` fails with a
    // length of 1, while `["time", null]` is accepted.
    if (k == 0) return r.fail_data(invalid_length(1, spec.description));
    // Does not look for further elements; the caller's `close_array` deals with whatever comes
    // before the closing bracket.
    return spec.from_text[static_cast<size_t>(tag)](r, out);
}

// Chooses between object and array form and keeps `enter` and `leave` paired, so that the two
// helpers can return early on any error.
template <class T, size_t V>
bool read_adjacent(JsonReader& r, const AdjacentSpec<T, V>& spec, T& out) {
    const int c = r.peek_ws();
    bool ok = false;
    if (c == '{') {
        if (!r.enter()) return false;
        ok = adjacent_map(r, spec, out);
        r.leave();
        // Must run after a failure too; it takes the state and returns the final result.
        ok = r.close_object(ok);
    } else if (c == '[') {
        if (!r.enter()) return false;
        ok = adjacent_seq(r, spec, out);
        r.leave();
        ok = r.close_array(ok);
    } else if (c < 0) {
        return r.eof_value();
    } else {
        return r.invalid_type(spec.description);
    }
    // Gives any failure its position, including one from the variant's data. This differs from
    // `read_internal`, whose data is converted only after the text has been read.
    if (!ok) r.place();
    return ok;
}

// The same value from a buffered object or array; in the array form the tag may also be the
// variant's number.
template <class T, size_t V>
bool adjacent_from_content(JsonReader& r, BufferedValue&& v, const AdjacentSpec<T, V>& spec, T& out) {
    // Follows the same steps as `adjacent_map`, with an index into the buffered members in place
    // of the reader. A change to the rules of one route has to be made in the other too, or a
    // nested expression would be judged differently from a direct one.
    const NameList& tags = spec.tags();
    if (v.is_object()) {
        size_t i = 0;
        const size_t n = v.items.size();
        // Stops at the next `kind` (0) or `of` (1) and returns -1 at the end. It does not step
        // past what it finds, so the caller must advance `i` after using the member, or the next
        // search would return the same one.
        auto seek = [&]() {
            for (; i < n; ++i) {
                if (v.names[i] == "kind") return 0;
                if (v.names[i] == "of") return 1;
            }
            return -1;
        };
        int tag = 0;
        int which = seek();
        if (which < 0) return r.fail_data(missing_field("kind"));
        if (which == 0) {
            if (!content_enum(r, std::move(v.items[i]), tags, tag)) return false;
            ++i;
            which = seek();
            if (which == 0) return r.fail_data(duplicate_field("kind"));
            if (which < 0) {
                // As in the text route, a variant without data needs no `of`.
                if ((spec.unit_variants & (1u << tag)) != 0) {
                    return spec.from_buffer[static_cast<size_t>(tag)](r, BufferedValue{}, out);
                }
                return r.fail_data(missing_field("of"));
            }
            BufferedValue content = std::move(v.items[i]);
            ++i;
            if (!spec.from_buffer[static_cast<size_t>(tag)](r, std::move(content), out)) return false;
        } else {
            // The data is moved out and `i` advanced before the search for the tag, since that
            // search changes `i`.
            BufferedValue content = std::move(v.items[i]);
            ++i;
            which = seek();
            if (which < 0) return r.fail_data(missing_field("kind"));
            if (which == 1) return r.fail_data(duplicate_field("of"));
            if (!content_enum(r, std::move(v.items[i]), tags, tag)) return false;
            ++i;
            if (!spec.from_buffer[static_cast<size_t>(tag)](r, std::move(content), out)) return false;
        }
        // Looks for repeated members after the value has been read. `out` is filled by then, but
        // the false result makes the caller discard it.
        which = seek();
        if (which == 0) return r.fail_data(duplicate_field("kind"));
        if (which == 1) return r.fail_data(duplicate_field("of"));
        return true;
    }
    if (v.is_array()) {
        if (v.items.empty()) return r.fail_data(invalid_length(0, spec.description));
        BufferedValue& head = v.items[0];
        int tag = 0;
        // By name: `["constant", 2.5]`.
        if (head.kind == BufferedValue::Kind::string) {
            tag = tags.find(head.text);
            if (tag < 0) return r.fail_data(unknown_variant(head.text, tags));
        } else if (head.kind == BufferedValue::Kind::unsigned_integer) {
            // By number: for the seven variants of `Expr`, `[0, 2.5]` means a constant and 6 is
            // the last valid number; 7 is refused with "0 <= i < 7". The check also keeps the cast
            // and the array access below in range.
            if (head.unsigned_value >= V) {
                return r.fail_data("invalid value: " + describe_found(head) +
                                   ", expected variant index 0 <= i < " + std::to_string(V));
            }
            tag = static_cast<int>(head.unsigned_value);
        } else {
            return r.fail_data(invalid_type_message(describe_found(head), "variant identifier"));
        }
        if (v.items.size() < 2) return r.fail_data(invalid_length(1, spec.description));
        if (!spec.from_buffer[static_cast<size_t>(tag)](r, std::move(v.items[1]), out)) return false;
        // Surplus elements are checked after the data has been read, so an error in the data is
        // reported first.
        if (v.items.size() > 2) return r.fail_data(invalid_length(v.items.size(), elements_in_sequence(2)));
        return true;
    }
    return r.fail_data(invalid_type_message(describe_found(v), spec.description));
}

// The data of a data-less variant: null only.
template <class T, class Alt, const std::string_view& Description>
bool unit_from_text(JsonReader& r, T& out) {
    // Requires a null to be present in the text. A missing `of` does not come this way;
    // `adjacent_map` handles it.
    if (!r.read_null(Description)) return false;
    out = T(Alt{});
    return true;
}
// The counterpart for buffered data. It also serves a variant whose `of` was left out, which
// arrives as a default-made value.
template <class T, class Alt, const std::string_view& Description>
bool unit_from_content(JsonReader& r, BufferedValue&& v, T& out) {
    if (v.kind != BufferedValue::Kind::null)
        return r.fail_data(invalid_type_message(describe_found(v), Description));
    out = T(Alt{});
    return true;
}

// A payload object read from the text by its descriptor (object form only).
template <class T, class Alt, const auto& Spec>
bool payload_from_text(JsonReader& r, T& out) {
    // Makes the alternative first and reads the members straight into it, so no temporary record
    // has to be moved.
    return read_record(r, Spec, fresh_alternative<Alt>(out));
}
// Takes a content descriptor where the text route takes a record descriptor. The two describe the
// same payload and must name the same members.
template <class T, class Alt, const auto& Spec>
bool payload_from_content(JsonReader& r, BufferedValue&& v, T& out) {
    return read_content_record(r, std::move(v), Spec, fresh_alternative<Alt>(out));
}

// ---------------------------------------------------------------------------------------
// Expr

constexpr std::string_view kUnitTemperature = "unit variant Expr::Temperature";
// These texts are named constants because they are passed as reference template arguments, which
// must refer to an object with static storage; a string literal cannot be used there.
constexpr std::string_view kUnitTime = "unit variant Expr::Time";
constexpr std::string_view kUnitVariableTime = "unit variant Variable::Time";

// Reads into a local first, so `out` is replaced only after the number has been read successfully.
bool expr_constant_text(JsonReader& r, Expr& out) {
    double value = 0.0;
    if (!r.read_f64(value)) return false;
    out = Expr::constant(value);
    return true;
}
// The data is the bare index of a parameter: `{"kind":"parameter","of":2}` refers to entry 2 of
// the graph's parameter table.
bool expr_parameter_text(JsonReader& r, Expr& out) {
    uint32_t index = 0;
    if (!r.read_u32(index)) return false;
    out = Expr::parameter(index);
    return true;
}
bool expr_constant_content(JsonReader& r, BufferedValue&& v, Expr& out) {
    double value = 0.0;
    if (!from_content(r, std::move(v), value)) return false;
    out = Expr::constant(value);
    return true;
}
// Reaches the number through the `from_content` overload for 32-bit values, so the index has the
// same width on both routes.
bool expr_parameter_content(JsonReader& r, BufferedValue&& v, Expr& out) {
    uint32_t index = 0;
    if (!from_content(r, std::move(v), index)) return false;
    out = Expr::parameter(index);
    return true;
}

// The empty second text and the closing `true` go with the object-only form of a payload. Reading
// `operand` leads back to the reader for `Expr`, so the depth of nesting in the file becomes depth
// of recursion here.
constexpr RecordSpec<ExprUnary, 2> kExprUnary{
    "struct variant Expr::Unary",
    "",
    {{member<&ExprUnary::op>("op", P::required), member<&ExprUnary::operand>("operand", P::required)}},
    nullptr,
    true};
constexpr RecordSpec<ExprBinary, 3> kExprBinary{
    "struct variant Expr::Binary",
    "",
    {{member<&ExprBinary::op>("op", P::required), member<&ExprBinary::lhs>("lhs", P::required),
      member<&ExprBinary::rhs>("rhs", P::required)}},
    nullptr,
    true};
constexpr RecordSpec<ExprCall, 2> kExprCall{
    "struct variant Expr::Call",
    "",
    {{member<&ExprCall::function>("function", P::required), member<&ExprCall::args>("args", P::required)}},
    nullptr,
    true};
// The buffered twins of the three descriptors above. They come into play when `of` precedes
// `kind`, or when the expression lies within an internally tagged value such as a rate law. A
// member added to a node must be added in both places.
constexpr ContentSpec<ExprUnary, 2> kExprUnaryContent{
    "struct variant Expr::Unary",
    "",
    {{content_member<&ExprUnary::op>("op"), content_member<&ExprUnary::operand>("operand")}},
    false};
constexpr ContentSpec<ExprBinary, 3> kExprBinaryContent{
    "struct variant Expr::Binary",
    "",
    {{content_member<&ExprBinary::op>("op"), content_member<&ExprBinary::lhs>("lhs"),
      content_member<&ExprBinary::rhs>("rhs")}},
    false};
constexpr ContentSpec<ExprCall, 2> kExprCallContent{
    "struct variant Expr::Call",
    "",
    {{content_member<&ExprCall::function>("function"), content_member<&ExprCall::args>("args")}},
    false};

// The mask sets bits 2 and 3, giving 12: temperature and time, the third and fourth entries of
// both arrays, need no `of`. If an entry is inserted before them, the mask has to move along with
// the name list and both arrays.
constexpr AdjacentSpec<Expr, 7> kExpr{
    "adjacently tagged enum Expr",
    &name_list<expr_tag_names>,
    (1u << 2) | (1u << 3),
    {{&expr_constant_text, &expr_parameter_text, &unit_from_text<Expr, ExprTemperature, kUnitTemperature>,
      &unit_from_text<Expr, ExprTime, kUnitTime>, &payload_from_text<Expr, ExprUnary, kExprUnary>,
      &payload_from_text<Expr, ExprBinary, kExprBinary>, &payload_from_text<Expr, ExprCall, kExprCall>}},
    {{&expr_constant_content, &expr_parameter_content,
      &unit_from_content<Expr, ExprTemperature, kUnitTemperature>,
      &unit_from_content<Expr, ExprTime, kUnitTime>,
      &payload_from_content<Expr, ExprUnary, kExprUnaryContent>,
      &payload_from_content<Expr, ExprBinary, kExprBinaryContent>,
      &payload_from_content<Expr, ExprCall, kExprCallContent>}}};

// ---------------------------------------------------------------------------------------
// Variable

constexpr RecordSpec<VariableAmount, 2> kVariableAmount{
    "struct variant Variable::Amount",
    "",
    {{member<&VariableAmount::reservoir>("reservoir", P::required),
      member<&VariableAmount::species>("species", P::required)}},
    nullptr,
    true};
// The payload descriptors of `Variable` follow one pattern: all members required, object form
// only. The descriptions name the variant and not the C++ type, as they end up in error messages.
constexpr RecordSpec<VariableComposition, 2> kVariableComposition{
    "struct variant Variable::Composition",
    "",
    {{member<&VariableComposition::reservoir>("reservoir", P::required),
      member<&VariableComposition::isotope>("isotope", P::required)}},
    nullptr,
    true};
constexpr RecordSpec<VariablePoolComposition, 3> kVariablePoolComposition{
    "struct variant Variable::PoolComposition",
    "",
    {{member<&VariablePoolComposition::reservoir>("reservoir", P::required),
      member<&VariablePoolComposition::species>("species", P::required),
      member<&VariablePoolComposition::isotope>("isotope", P::required)}},
    nullptr,
    true};
constexpr RecordSpec<VariableFractionRemaining, 2> kVariableFractionRemaining{
    "struct variant Variable::FractionRemaining",
    "",
    {{member<&VariableFractionRemaining::reservoir>("reservoir", P::required),
      member<&VariableFractionRemaining::species>("species", P::required)}},
    nullptr,
    true};
constexpr RecordSpec<VariableFractionReacted, 2> kVariableFractionReacted{
    "struct variant Variable::FractionReacted",
    "",
    {{member<&VariableFractionReacted::reservoir>("reservoir", P::required),
      member<&VariableFractionReacted::species>("species", P::required)}},
    nullptr,
    true};
// From here on the same five payloads again for the buffered route, used when `of` is written
// before `kind`.
constexpr ContentSpec<VariableAmount, 2> kVariableAmountContent{
    "struct variant Variable::Amount",
    "",
    {{content_member<&VariableAmount::reservoir>("reservoir"),
      content_member<&VariableAmount::species>("species")}},
    false};
constexpr ContentSpec<VariableComposition, 2> kVariableCompositionContent{
    "struct variant Variable::Composition",
    "",
    {{content_member<&VariableComposition::reservoir>("reservoir"),
      content_member<&VariableComposition::isotope>("isotope")}},
    false};
constexpr ContentSpec<VariablePoolComposition, 3> kVariablePoolCompositionContent{
    "struct variant Variable::PoolComposition",
    "",
    {{content_member<&VariablePoolComposition::reservoir>("reservoir"),
      content_member<&VariablePoolComposition::species>("species"),
      content_member<&VariablePoolComposition::isotope>("isotope")}},
    false};
constexpr ContentSpec<VariableFractionRemaining, 2> kVariableFractionRemainingContent{
    "struct variant Variable::FractionRemaining",
    "",
    {{content_member<&VariableFractionRemaining::reservoir>("reservoir"),
      content_member<&VariableFractionRemaining::species>("species")}},
    false};
constexpr ContentSpec<VariableFractionReacted, 2> kVariableFractionReactedContent{
    "struct variant Variable::FractionReacted",
    "",
    {{content_member<&VariableFractionReacted::reservoir>("reservoir"),
      content_member<&VariableFractionReacted::species>("species")}},
    false};

// The data is a bare number and not an object, so this variant has its own pair of readers and no
// descriptor.
bool variable_parameter_text(JsonReader& r, Variable& out) {
    uint32_t index = 0;
    if (!r.read_u32(index)) return false;
    out = VariableParameter{index};
    return true;
}
bool variable_parameter_content(JsonReader& r, BufferedValue&& v, Variable& out) {
    uint32_t index = 0;
    if (!from_content(r, std::move(v), index)) return false;
    out = VariableParameter{index};
    return true;
}

// Only bit 0 is set, so time is the one variable complete without `of`. The six entries shared
// with `Subject` come first and parameter last, in the order of the `Variable` alternatives.
constexpr AdjacentSpec<Variable, 7> kVariable{
    "adjacently tagged enum Variable",
    &name_list<variable_tag_names>,
    1u << 0,
    {{&unit_from_text<Variable, VariableTime, kUnitVariableTime>,
      &payload_from_text<Variable, VariableAmount, kVariableAmount>,
      &payload_from_text<Variable, VariableComposition, kVariableComposition>,
      &payload_from_text<Variable, VariablePoolComposition, kVariablePoolComposition>,
      &payload_from_text<Variable, VariableFractionRemaining, kVariableFractionRemaining>,
      &payload_from_text<Variable, VariableFractionReacted, kVariableFractionReacted>,
      &variable_parameter_text}},
    {{&unit_from_content<Variable, VariableTime, kUnitVariableTime>,
      &payload_from_content<Variable, VariableAmount, kVariableAmountContent>,
      &payload_from_content<Variable, VariableComposition, kVariableCompositionContent>,
      &payload_from_content<Variable, VariablePoolComposition, kVariablePoolCompositionContent>,
      &payload_from_content<Variable, VariableFractionRemaining, kVariableFractionRemainingContent>,
      &payload_from_content<Variable, VariableFractionReacted, kVariableFractionReactedContent>,
      &variable_parameter_content}}};

// ---------------------------------------------------------------------------------------
// FractionationFactor and Amount

bool factor_constant_text(JsonReader& r, FractionationFactor& out) {
    // On failure `out` keeps its former alternative, since it is assigned only after the number
    // has been read.
    double value = 0.0;
    if (!r.read_f64(value)) return false;
    out = FactorConstant{value};
    return true;
}
bool factor_law_text(JsonReader& r, FractionationFactor& out) {
    // The expression is read into a local law and moved in once complete. Reading it goes through
    // the full `Expr` reader, so a law can be any expression tree.
    FactorLaw law;
    if (!read_value(r, law.law)) return false;
    out = std::move(law);
    return true;
}
bool factor_constant_content(JsonReader& r, BufferedValue&& v, FractionationFactor& out) {
    double value = 0.0;
    if (!from_content(r, std::move(v), value)) return false;
    out = FactorConstant{value};
    return true;
}
// Same steps for a law that was buffered because its `of` came before `kind`.
bool factor_law_content(JsonReader& r, BufferedValue&& v, FractionationFactor& out) {
    FactorLaw law;
    if (!from_content(r, std::move(v), law.law)) return false;
    out = std::move(law);
    return true;
}

constexpr RecordSpec<FactorTable, 1> kFactorTable{"struct variant FractionationFactor::Table",
                                                  "",
                                                  {{member<&FactorTable::path>("path", P::required)}},
                                                  nullptr,
                                                  true};
constexpr ContentSpec<FactorTable, 1> kFactorTableContent{
    "struct variant FractionationFactor::Table", "", {{content_member<&FactorTable::path>("path")}}, false};

// No bit is set, so each of the three factors needs its `of`. The data is a number for a constant,
// an expression for a law, and an object with `path` for a table.
constexpr AdjacentSpec<FractionationFactor, 3> kFactor{
    "adjacently tagged enum FractionationFactor",
    &name_list<fractionation_factor_tag_names>,
    0,
    {{&factor_constant_text, &factor_law_text,
      &payload_from_text<FractionationFactor, FactorTable, kFactorTable>}},
    {{&factor_constant_content, &factor_law_content,
      &payload_from_content<FractionationFactor, FactorTable, kFactorTableContent>}}};

// The tag's position selects the instance and the instance fixes `kind`. The kind is written
// before the number is read, so a failed read can leave it changed.
template <AmountKind Kind>
bool amount_text(JsonReader& r, Amount& out) {
    out.kind = Kind;
    return r.read_f64(out.value);
}
template <AmountKind Kind>
bool amount_content(JsonReader& r, BufferedValue&& v, Amount& out) {
    out.kind = Kind;
    return from_content(r, std::move(v), out.value);
}

// The order of the instances ties tag to kind: entry 0 is molality and entry 1 mass concentration.
// Swapping them would still compile and silently exchange the meaning of the numbers.
constexpr AdjacentSpec<Amount, 2> kAmount{
    "adjacently tagged enum Amount",
    &name_list<amount_tag_names>,
    0,
    {{&amount_text<AmountKind::molality>, &amount_text<AmountKind::mass_concentration>}},
    {{&amount_content<AmountKind::molality>, &amount_content<AmountKind::mass_concentration>}}};

// ---------------------------------------------------------------------------------------
// Extent, ProcessKind, RateLaw, Subject

constexpr ContentSpec<ExtentVolume, 1> kExtentVolume{"struct variant Extent::Volume",
                                                     "struct variant Extent::Volume with 1 element",
                                                     {{content_member<&ExtentVolume::litres>("litres")}}};
// The extent, process, rate and subject variants have content descriptors alone, because
// `read_internal` always buffers their members. Unlike the payloads above, they also allow the
// array form and so carry a text with the number of elements.
constexpr ContentSpec<ExtentMass, 1> kExtentMass{"struct variant Extent::Mass",
                                                 "struct variant Extent::Mass with 1 element",
                                                 {{content_member<&ExtentMass::kilograms>("kilograms")}}};
// `{"kind":"mass","kilograms":3}` gives tag 1 and so the second entry, which makes an `ExtentMass`
// and fills it from the buffered member.
constexpr InternalSpec<Extent, 2> kExtent{"internally tagged enum Extent",
                                          &name_list<extent_tag_names>,
                                          {{&content_variant<Extent, ExtentVolume, kExtentVolume>,
                                            &content_variant<Extent, ExtentMass, kExtentMass>}}};

constexpr ContentSpec<MixingSource, 2> kMixingSource{"struct MixingSource",
                                                     "struct MixingSource with 2 elements",
                                                     {{content_member<&MixingSource::reservoir>("reservoir"),
                                                       content_member<&MixingSource::fraction>("fraction")}}};
// In the array form the values follow the tag in the order listed here: `["transfer", 0, 1,
// "reduction"]` sets reactant 0, product 1 and the mode. Reordering the members would change the
// meaning of such files.
constexpr ContentSpec<ProcessTransfer, 3> kTransfer{
    "struct variant ProcessKind::Transfer",
    "struct variant ProcessKind::Transfer with 3 elements",
    {{content_member<&ProcessTransfer::reactant>("reactant"),
      content_member<&ProcessTransfer::product>("product"), content_member<&ProcessTransfer::mode>("mode")}}};
// Each element of `sources` is converted by the `from_content` overload for `MixingSource`,
// declared above for this purpose.
constexpr ContentSpec<ProcessMixing, 2> kMixing{"struct variant ProcessKind::Mixing",
                                                "struct variant ProcessKind::Mixing with 2 elements",
                                                {{content_member<&ProcessMixing::sources>("sources"),
                                                  content_member<&ProcessMixing::product>("product")}}};
constexpr ContentSpec<ProcessAdsorption, 2> kAdsorption{
    "struct variant ProcessKind::Adsorption",
    "struct variant ProcessKind::Adsorption with 2 elements",
    {{content_member<&ProcessAdsorption::reactant>("reactant"),
      content_member<&ProcessAdsorption::sorbent>("sorbent")}}};
// Names the same members as `kAdsorption`, but fills another alternative and reports errors under
// its own name.
constexpr ContentSpec<ProcessUptake, 2> kUptake{"struct variant ProcessKind::Uptake",
                                                "struct variant ProcessKind::Uptake with 2 elements",
                                                {{content_member<&ProcessUptake::reactant>("reactant"),
                                                  content_member<&ProcessUptake::sorbent>("sorbent")}}};
constexpr ContentSpec<ProcessExchange, 2> kExchange{"struct variant ProcessKind::Exchange",
                                                    "struct variant ProcessKind::Exchange with 2 elements",
                                                    {{content_member<&ProcessExchange::phase_a>("phase_a"),
                                                      content_member<&ProcessExchange::phase_b>("phase_b")}}};
// The order must match both the tag list and the alternatives of `ProcessKind`. The reader uses
// the first, while `index()` on the finished value reflects the second.
constexpr InternalSpec<ProcessKind, 5> kProcessKind{
    "internally tagged enum ProcessKind",
    &name_list<process_kind_tag_names>,
    {{&content_variant<ProcessKind, ProcessTransfer, kTransfer>,
      &content_variant<ProcessKind, ProcessMixing, kMixing>,
      &content_variant<ProcessKind, ProcessAdsorption, kAdsorption>,
      &content_variant<ProcessKind, ProcessUptake, kUptake>,
      &content_variant<ProcessKind, ProcessExchange, kExchange>}}};

constexpr ContentSpec<RateZeroOrder, 1> kZeroOrder{"struct variant RateLaw::ZeroOrder",
                                                   "struct variant RateLaw::ZeroOrder with 1 element",
                                                   {{content_member<&RateZeroOrder::constant>("constant")}}};
constexpr ContentSpec<RateFirstOrder, 1> kFirstOrder{
    "struct variant RateLaw::FirstOrder",
    "struct variant RateLaw::FirstOrder with 1 element",
    {{content_member<&RateFirstOrder::constant>("constant")}}};
constexpr ContentSpec<RateSecondOrder, 1> kSecondOrder{
    "struct variant RateLaw::SecondOrder",
    "struct variant RateLaw::SecondOrder with 1 element",
    {{content_member<&RateSecondOrder::constant>("constant")}}};
// Both members are expressions. They are already buffered when this descriptor is used, so they
// take the `adjacent_from_content` route, in which a tag in array form may also be a number.
constexpr ContentSpec<RateMonod, 2> kMonod{
    "struct variant RateLaw::Monod",
    "struct variant RateLaw::Monod with 2 elements",
    {{content_member<&RateMonod::constant>("constant"),
      content_member<&RateMonod::half_saturation>("half_saturation")}}};
constexpr InternalSpec<RateLaw, 4> kRateLaw{"internally tagged enum RateLaw",
                                            &name_list<rate_law_tag_names>,
                                            {{&content_variant<RateLaw, RateZeroOrder, kZeroOrder>,
                                              &content_variant<RateLaw, RateFirstOrder, kFirstOrder>,
                                              &content_variant<RateLaw, RateSecondOrder, kSecondOrder>,
                                              &content_variant<RateLaw, RateMonod, kMonod>}}};

// Time has no members. Of the array form only the tag may be present: `["time"]` leaves an empty
// rest and passes, `["time", 5]` leaves one element and fails. In the object form, extra members
// are ignored.
bool subject_time(JsonReader& r, BufferedValue&& v, Subject& out) {
    if (v.is_array() && !v.items.empty())
        return r.fail_data(invalid_length(v.items.size(), elements_in_sequence(0)));
    out = SubjectTime{};
    return true;
}
constexpr ContentSpec<SubjectAmount, 2> kSubjectAmount{
    "struct variant Subject::Amount",
    "struct variant Subject::Amount with 2 elements",
    {{content_member<&SubjectAmount::reservoir>("reservoir"),
      content_member<&SubjectAmount::species>("species")}}};
constexpr ContentSpec<SubjectComposition, 2> kSubjectComposition{
    "struct variant Subject::Composition",
    "struct variant Subject::Composition with 2 elements",
    {{content_member<&SubjectComposition::reservoir>("reservoir"),
      content_member<&SubjectComposition::isotope>("isotope")}}};
constexpr ContentSpec<SubjectPoolComposition, 3> kSubjectPoolComposition{
    "struct variant Subject::PoolComposition",
    "struct variant Subject::PoolComposition with 3 elements",
    {{content_member<&SubjectPoolComposition::reservoir>("reservoir"),
      content_member<&SubjectPoolComposition::species>("species"),
      content_member<&SubjectPoolComposition::isotope>("isotope")}}};
constexpr ContentSpec<SubjectFractionRemaining, 2> kSubjectFractionRemaining{
    "struct variant Subject::FractionRemaining",
    "struct variant Subject::FractionRemaining with 2 elements",
    {{content_member<&SubjectFractionRemaining::reservoir>("reservoir"),
      content_member<&SubjectFractionRemaining::species>("species")}}};
constexpr ContentSpec<SubjectFractionReacted, 2> kSubjectFractionReacted{
    "struct variant Subject::FractionReacted",
    "struct variant Subject::FractionReacted with 2 elements",
    {{content_member<&SubjectFractionReacted::reservoir>("reservoir"),
      content_member<&SubjectFractionReacted::species>("species")}}};
// Entry 0 is a plain function because time has nothing to describe; the other five go through
// their descriptors.
constexpr InternalSpec<Subject, 6> kSubject{
    "internally tagged enum Subject",
    &name_list<subject_tag_names>,
    {{&subject_time, &content_variant<Subject, SubjectAmount, kSubjectAmount>,
      &content_variant<Subject, SubjectComposition, kSubjectComposition>,
      &content_variant<Subject, SubjectPoolComposition, kSubjectPoolComposition>,
      &content_variant<Subject, SubjectFractionRemaining, kSubjectFractionRemaining>,
      &content_variant<Subject, SubjectFractionReacted, kSubjectFractionReacted>}}};

// ---------------------------------------------------------------------------------------
// Records

constexpr RecordSpec<Meta, 8> kMeta{
    "struct Meta",
    "struct Meta with 8 elements",
    {{member<&Meta::title>("title", P::defaulted), member<&Meta::author>("author", P::defaulted),
      member<&Meta::date>("date", P::defaulted), member<&Meta::version>("version", P::defaulted),
      member<&Meta::language>("language", P::defaulted),
      member<&Meta::description>("description", P::defaulted),
      member<&Meta::license>("license", P::defaulted), member<&Meta::reference>("reference", P::defaulted)}},
    &name_list<meta_member_names>};

// Two kinds of absence meet here: `resolved` is defaulted because the file omits it when absent,
// while `sha256` is marked optional. Keep the marks in line with what is written to the file.
constexpr RecordSpec<DatabaseRef, 3> kDatabaseRef{"struct DatabaseRef",
                                                  "struct DatabaseRef with 3 elements",
                                                  {{member<&DatabaseRef::path>("path", P::required),
                                                    member<&DatabaseRef::resolved>("resolved", P::defaulted),
                                                    member<&DatabaseRef::sha256>("sha256", P::optional)}}};

// `databases` and `ir_version` must be present; an empty array serves when there are no databases.
constexpr RecordSpec<Provenance, 5> kProvenance{
    "struct Provenance",
    "struct Provenance with 5 elements",
    {{member<&Provenance::source_path>("source_path", P::optional),
      member<&Provenance::source_sha256>("source_sha256", P::optional),
      member<&Provenance::databases>("databases", P::required),
      member<&Provenance::generator>("generator", P::optional),
      member<&Provenance::ir_version>("ir_version", P::required)}}};

// All members are defaulted, and the list of names is supplied as in `kMeta`.
constexpr RecordSpec<Conditions, 5> kConditions{
    "struct Conditions",
    "struct Conditions with 5 elements",
    {{member<&Conditions::temperature_k>("temperature_k", P::defaulted),
      member<&Conditions::pressure_bar>("pressure_bar", P::defaulted),
      member<&Conditions::ph>("ph", P::defaulted), member<&Conditions::eh_mv>("eh_mv", P::defaulted),
      member<&Conditions::ionic_strength>("ionic_strength", P::defaulted)}},
    &name_list<conditions_member_names>};

// From here on the descriptors list members in the order of the struct, which is also the order in
// the file. The count in the type and in the text must be changed together with the list.
constexpr RecordSpec<Parameter, 4> kParameter{
    "struct Parameter",
    "struct Parameter with 4 elements",
    {{member<&Parameter::id>("id", P::required), member<&Parameter::name>("name", P::required),
      member<&Parameter::owner>("owner", P::optional), member<&Parameter::value>("value", P::optional)}}};

constexpr RecordSpec<Species, 3> kSpecies{
    "struct Species",
    "struct Species with 3 elements",
    {{member<&Species::id>("id", P::required), member<&Species::formula>("formula", P::required),
      member<&Species::element>("element", P::optional)}}};

constexpr RecordSpec<Standard, 3> kStandard{
    "struct Standard",
    "struct Standard with 3 elements",
    {{member<&Standard::name>("name", P::required), member<&Standard::ratio>("ratio", P::required),
      member<&Standard::uncertainty>("uncertainty", P::optional)}}};

// `standard` is the only member that may be missing. The others are required although the struct
// gives some of them default values.
constexpr RecordSpec<IsotopeSystem, 7> kIsotopeSystem{
    "struct IsotopeSystem",
    "struct IsotopeSystem with 7 elements",
    {{member<&IsotopeSystem::id>("id", P::required),
      member<&IsotopeSystem::notation>("notation", P::required),
      member<&IsotopeSystem::element>("element", P::required),
      member<&IsotopeSystem::heavy_mass>("heavy_mass", P::required),
      member<&IsotopeSystem::light_mass>("light_mass", P::required),
      member<&IsotopeSystem::standard>("standard", P::optional),
      member<&IsotopeSystem::relative>("relative", P::required)}}};

constexpr RecordSpec<Composition, 2> kComposition{"struct Composition",
                                                  "struct Composition with 2 elements",
                                                  {{member<&Composition::isotope>("isotope", P::required),
                                                    member<&Composition::ratio>("ratio", P::required)}}};

// `amount` is an adjacently tagged value and `compositions` an array of records; the types of the
// fields alone lead to the right readers.
constexpr RecordSpec<Pool, 3> kPool{
    "struct Pool",
    "struct Pool with 3 elements",
    {{member<&Pool::species>("species", P::required), member<&Pool::amount>("amount", P::required),
      member<&Pool::compositions>("compositions", P::required)}}};

constexpr RecordSpec<Reservoir, 6> kReservoir{
    "struct Reservoir",
    "struct Reservoir with 6 elements",
    {{member<&Reservoir::id>("id", P::required), member<&Reservoir::name>("name", P::required),
      member<&Reservoir::extent>("extent", P::optional),
      member<&Reservoir::temperature_k>("temperature_k", P::optional),
      member<&Reservoir::pools>("pools", P::required),
      member<&Reservoir::parameters>("parameters", P::required)}}};

constexpr RecordSpec<Fractionation, 3> kFractionation{
    "struct Fractionation",
    "struct Fractionation with 3 elements",
    {{member<&Fractionation::isotope>("isotope", P::required),
      member<&Fractionation::factor>("factor", P::required),
      member<&Fractionation::phase_permil>("phase_permil", P::optional)}}};

constexpr RecordSpec<Kinetics, 1> kKinetics{
    "struct Kinetics", "struct Kinetics with 1 element", {{member<&Kinetics::rate>("rate", P::required)}}};

// `kind` here is the name of a member whose value is again an object with its own `kind`: `"kind":
// {"kind": "transfer", ...}`. The lists of fractionations and parameters are required even when
// empty.
constexpr RecordSpec<Process, 13> kProcess{
    "struct Process",
    "struct Process with 13 elements",
    {{member<&Process::id>("id", P::required), member<&Process::name>("name", P::required),
      member<&Process::kind>("kind", P::required), member<&Process::location>("location", P::optional),
      member<&Process::from>("from", P::optional), member<&Process::into>("into", P::optional),
      member<&Process::extent>("extent", P::optional), member<&Process::context>("context", P::optional),
      member<&Process::regime>("regime", P::optional),
      member<&Process::fractionations>("fractionations", P::required),
      member<&Process::kinetics>("kinetics", P::optional),
      member<&Process::parameters>("parameters", P::required),
      member<&Process::open_system>("open_system", P::required)}}};

constexpr RecordSpec<StopCondition, 3> kStopCondition{
    "struct StopCondition",
    "struct StopCondition with 3 elements",
    {{member<&StopCondition::subject>("subject", P::required),
      member<&StopCondition::comparison>("comparison", P::required),
      member<&StopCondition::value>("value", P::required)}}};

// `step_seconds` and `stop` may be missing. The two index lists and `progress` must be given, so
// the default of `progress` in the struct does not excuse a file without it.
constexpr RecordSpec<Simulation, 6> kSimulation{
    "struct Simulation",
    "struct Simulation with 6 elements",
    {{member<&Simulation::name>("name", P::required),
      member<&Simulation::reservoirs>("reservoirs", P::required),
      member<&Simulation::processes>("processes", P::required),
      member<&Simulation::step_seconds>("step_seconds", P::optional),
      member<&Simulation::progress>("progress", P::required),
      member<&Simulation::stop>("stop", P::optional)}}};

constexpr RecordSpec<Output, 2> kOutput{
    "struct Output",
    "struct Output with 2 elements",
    {{member<&Output::variable>("variable", P::required), member<&Output::label>("label", P::required)}}};

// The two members that the file omits when absent are marked defaulted; the other optional ones
// are marked optional, as in `kDatabaseRef`.
constexpr RecordSpec<Sample, 10> kSample{
    "struct Sample",
    "struct Sample with 10 elements",
    {{member<&Sample::id>("id", P::required), member<&Sample::name>("name", P::required),
      member<&Sample::element>("element", P::required),
      member<&Sample::compositions>("compositions", P::required),
      member<&Sample::series>("series", P::required),
      member<&Sample::uncertainty_permil>("uncertainty_permil", P::optional),
      member<&Sample::uncertainty_kind>("uncertainty_kind", P::defaulted),
      member<&Sample::dispersion_permil>("dispersion_permil", P::defaulted),
      member<&Sample::material>("material", P::optional), member<&Sample::note>("note", P::optional)}}};

// `product_is` is defaulted though it is not an optional in the struct: without it, the initial
// value `ProductIs::product` remains.
constexpr RecordSpec<Identification, 13> kIdentification{
    "struct Identification",
    "struct Identification with 13 elements",
    {{member<&Identification::name>("name", P::required),
      member<&Identification::source>("source", P::required),
      member<&Identification::product>("product", P::required),
      member<&Identification::mode>("mode", P::required),
      member<&Identification::candidates>("candidates", P::required),
      member<&Identification::context>("context", P::optional),
      member<&Identification::regime>("regime", P::optional),
      member<&Identification::product_is>("product_is", P::defaulted),
      member<&Identification::max_chain>("max_chain", P::optional),
      member<&Identification::tolerance_permil>("tolerance_permil", P::optional),
      member<&Identification::coverage>("coverage", P::defaulted),
      member<&Identification::top>("top", P::optional),
      member<&Identification::extent>("extent", P::optional)}}};

constexpr RecordSpec<BackendExport, 2> kBackendExport{
    "struct BackendExport",
    "struct BackendExport with 2 elements",
    {{member<&BackendExport::column>("column", P::required),
      member<&BackendExport::parameter>("parameter", P::required)}}};

// `mode` and `exports` are required, while `database` may be missing.
constexpr RecordSpec<Backend, 6> kBackend{
    "struct Backend",
    "struct Backend with 6 elements",
    {{member<&Backend::name>("name", P::required), member<&Backend::kind>("kind", P::required),
      member<&Backend::input_path>("input_path", P::required),
      member<&Backend::database>("database", P::optional), member<&Backend::mode>("mode", P::required),
      member<&Backend::exports>("exports", P::required)}}};

constexpr RecordSpec<Export, 2> kExport{
    "struct Export",
    "struct Export with 2 elements",
    {{member<&Export::format>("format", P::required), member<&Export::path>("path", P::required)}}};

// The root: every member defaulted.
struct Root {
    // The wrapper gives the root its own member type, so its readers are made by `root_member`,
    // which fixes the presence mark for every entry.
    ModelGraph graph;
};

// `Field` is a pointer to a member of `ModelGraph`, applied to the graph inside the wrapper. The
// type of that member then selects the `read_value` overload.
template <auto Field>
bool root_field(JsonReader& r, Root& root) {
    return read_value(r, root.graph.*Field);
}
// Sets the defaulted mark in one place, so a table of the graph cannot become required by a slip
// in the list below.
template <auto Field>
constexpr Member<Root> root_member(std::string_view name) {
    return {name, P::defaulted, &root_field<Field>};
}

// The one name that differs from its field is `requires`, stored in `requires_`. A new member of
// the graph needs an entry here and a higher count in both the type and the text.
constexpr RecordSpec<Root, 16> kModelGraph{
    "struct ModelGraph",
    "struct ModelGraph with 16 elements",
    {{root_member<&ModelGraph::meta>("meta"), root_member<&ModelGraph::provenance>("provenance"),
      root_member<&ModelGraph::conditions>("conditions"), root_member<&ModelGraph::parameters>("parameters"),
      root_member<&ModelGraph::species>("species"), root_member<&ModelGraph::isotopes>("isotopes"),
      root_member<&ModelGraph::reservoirs>("reservoirs"), root_member<&ModelGraph::processes>("processes"),
      root_member<&ModelGraph::samples>("samples"),
      root_member<&ModelGraph::identifications>("identifications"),
      root_member<&ModelGraph::requires_>("requires"), root_member<&ModelGraph::backends>("backends"),
      root_member<&ModelGraph::simulation>("simulation"), root_member<&ModelGraph::outputs>("outputs"),
      root_member<&ModelGraph::sampling_seconds>("sampling_seconds"),
      root_member<&ModelGraph::exports>("exports")}}};

}  // namespace

// From here on the overloads only join a type to its descriptor. They stand after the descriptors
// because those are constants that must be defined before use.
bool read_value(JsonReader& r, Expr& out) {
    return read_adjacent(r, kExpr, out);
}
bool from_content(JsonReader& r, BufferedValue&& v, Expr& out) {
    return adjacent_from_content(r, std::move(v), kExpr, out);
}
bool from_content(JsonReader& r, BufferedValue&& v, MixingSource& out) {
    return read_content_record(r, std::move(v), kMixingSource, out);
}
bool read_value(JsonReader& r, Variable& out) {
    return read_adjacent(r, kVariable, out);
}
bool read_value(JsonReader& r, FractionationFactor& out) {
    return read_adjacent(r, kFactor, out);
}
bool read_value(JsonReader& r, Amount& out) {
    return read_adjacent(r, kAmount, out);
}
// The four internally tagged types have no `from_content` overload: they occur only as members of
// records that are read directly from the text.
bool read_value(JsonReader& r, Extent& out) {
    return read_internal(r, kExtent, out);
}
bool read_value(JsonReader& r, ProcessKind& out) {
    return read_internal(r, kProcessKind, out);
}
bool read_value(JsonReader& r, RateLaw& out) {
    return read_internal(r, kRateLaw, out);
}
bool read_value(JsonReader& r, Subject& out) {
    return read_internal(r, kSubject, out);
}

// Plain records go through `read_record`. A new record type needs a declaration above, a
// descriptor and an overload here before it can be used as a field.
bool read_value(JsonReader& r, Meta& out) {
    return read_record(r, kMeta, out);
}
bool read_value(JsonReader& r, Provenance& out) {
    return read_record(r, kProvenance, out);
}
bool read_value(JsonReader& r, DatabaseRef& out) {
    return read_record(r, kDatabaseRef, out);
}
bool read_value(JsonReader& r, Conditions& out) {
    return read_record(r, kConditions, out);
}
bool read_value(JsonReader& r, Parameter& out) {
    return read_record(r, kParameter, out);
}
bool read_value(JsonReader& r, Species& out) {
    return read_record(r, kSpecies, out);
}
bool read_value(JsonReader& r, IsotopeSystem& out) {
    return read_record(r, kIsotopeSystem, out);
}
bool read_value(JsonReader& r, Standard& out) {
    return read_record(r, kStandard, out);
}
bool read_value(JsonReader& r, Reservoir& out) {
    return read_record(r, kReservoir, out);
}
bool read_value(JsonReader& r, Pool& out) {
    return read_record(r, kPool, out);
}
bool read_value(JsonReader& r, Composition& out) {
    return read_record(r, kComposition, out);
}
bool read_value(JsonReader& r, Process& out) {
    return read_record(r, kProcess, out);
}
bool read_value(JsonReader& r, Fractionation& out) {
    return read_record(r, kFractionation, out);
}
bool read_value(JsonReader& r, Kinetics& out) {
    return read_record(r, kKinetics, out);
}
bool read_value(JsonReader& r, Simulation& out) {
    return read_record(r, kSimulation, out);
}
bool read_value(JsonReader& r, StopCondition& out) {
    return read_record(r, kStopCondition, out);
}
bool read_value(JsonReader& r, Output& out) {
    return read_record(r, kOutput, out);
}
bool read_value(JsonReader& r, Sample& out) {
    return read_record(r, kSample, out);
}
bool read_value(JsonReader& r, Identification& out) {
    return read_record(r, kIdentification, out);
}
bool read_value(JsonReader& r, Backend& out) {
    return read_record(r, kBackend, out);
}
bool read_value(JsonReader& r, BackendExport& out) {
    return read_record(r, kBackendExport, out);
}
bool read_value(JsonReader& r, Export& out) {
    return read_record(r, kExport, out);
}

// The only entry point defined in this namespace for a whole file. The reader and the partly
// filled graph are local, so after a failure the caller receives the error alone and never an
// incomplete graph.
std::expected<ModelGraph, JsonReadError> model_graph_from_json(std::string_view text) {
    JsonReader r(text);
    Root root;
    // The order matters: `end_document` is called only once the root has been read, so a failure
    // inside the graph is not followed by a second check on the text after it.
    if (!read_record(r, kModelGraph, root) || !r.end_document()) {
        // Gives the error its position before it is moved out of the reader.
        r.place();
        return std::unexpected(std::move(r.error()));
    }
    // The move is needed because the result is a member of a local object, which a plain return
    // would copy, together with all the tables.
    return std::move(root.graph);
}

}  // namespace zrl::ir
