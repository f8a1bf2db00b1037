// Table-driven readers of records: one descriptor per record (member names in declared order,
// whether each is required, optional or defaulted, whether unknown names are refused) drives
// one generic reader of the object and array forms, from the text or from a buffered value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zrl/ir/json_read.h"

namespace zrl::ir {

// What a member that is not given becomes: required fails ("missing field" in the object
// form, "invalid length" in the array form); optional is absent in the object form but must
// be given in the array form; defaulted keeps its default in both forms.
enum class Presence : uint8_t { required, optional, defaulted };

template <class T>
struct Member {
    std::string_view name;
    Presence presence;
    bool (*read)(JsonReader&, T&);
};

template <class T, size_t N>
struct RecordSpec {
    std::string_view description;         // "struct Species"
    std::string_view length_description;  // "struct Species with 3 elements"
    std::array<Member<T>, N> members;
    const NameList& (*refuse_unknown)() = nullptr;  // the record's own names, when others are refused
    bool object_only = false;                       // payloads of struct variants have no array form
};

template <class T, size_t N>
int find_member(const std::array<Member<T>, N>& members, std::string_view name) {
    for (size_t i = 0; i < N; ++i) {
        if (members[i].name.size() == name.size() && members[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

std::string unknown_field(std::string_view name, const NameList& names);

template <class T, size_t N>
bool read_object_members(JsonReader& r, const RecordSpec<T, N>& spec, T& out) {
    static_assert(N <= 32);
    uint32_t seen = 0;
    bool first = true;
    size_t next = 0;  // the member that follows the last one in declared order
    for (;;) {
        std::string_view name;
        const int k =
            next < N ? r.next_member(first, spec.members[next].name, name) : r.next_member(first, name);
        if (k < 0) return false;
        if (k == 0) break;
        const int index = k == 2 ? static_cast<int>(next) : find_member(spec.members, name);
        if (index < 0) {
            if (spec.refuse_unknown != nullptr)
                return r.fail_data(unknown_field(name, spec.refuse_unknown()));
            if (!r.member_colon() || !r.skip_value()) return false;
            continue;
        }
        const uint32_t bit = uint32_t{1} << index;
        if ((seen & bit) != 0)
            return r.fail_data(duplicate_field(spec.members[static_cast<size_t>(index)].name));
        seen |= bit;
        next = static_cast<size_t>(index) + 1;
        if (!r.member_colon() || !spec.members[static_cast<size_t>(index)].read(r, out)) return false;
    }
    for (size_t i = 0; i < N; ++i) {
        if ((seen & (uint32_t{1} << i)) == 0 && spec.members[i].presence == Presence::required) {
            return r.fail_data(missing_field(spec.members[i].name));
        }
    }
    return true;
}

template <class T, size_t N>
bool read_array_members(JsonReader& r, const RecordSpec<T, N>& spec, T& out) {
    bool first = true;
    bool ended = false;
    for (size_t i = 0; i < N; ++i) {
        if (!ended) {
            const int k = r.next_element(first);
            if (k < 0) return false;
            ended = k == 0;
        }
        if (ended) {
            if (spec.members[i].presence == Presence::defaulted) continue;
            return r.fail_data(invalid_length(i, spec.length_description));
        }
        if (!spec.members[i].read(r, out)) return false;
    }
    return true;
}

// One record in its object or array form; its errors are placed after its closing step.
template <class T, size_t N>
bool read_record(JsonReader& r, const RecordSpec<T, N>& spec, T& out) {
    const int c = r.peek_ws();
    bool ok = false;
    if (c == '{') {
        if (!r.enter()) return false;
        ok = read_object_members(r, spec, out);
        r.leave();
        ok = r.close_object(ok);
    } else if (c == '[' && !spec.object_only) {
        if (!r.enter()) return false;
        ok = read_array_members(r, spec, out);
        r.leave();
        ok = r.close_array(ok);
    } else if (c < 0) {
        return r.eof_value();
    } else {
        return r.invalid_type(spec.description);
    }
    if (!ok) r.place();
    return ok;
}

// ---------------------------------------------------------------------------------------
// Values read from the text, chosen by the type of the field.

inline bool read_value(JsonReader& r, uint32_t& out) {
    return r.read_u32(out);
}
inline bool read_value(JsonReader& r, uint16_t& out) {
    return r.read_u16(out);
}
inline bool read_value(JsonReader& r, double& out) {
    return r.read_f64(out);
}
inline bool read_value(JsonReader& r, bool& out) {
    return r.read_bool(out);
}
inline bool read_value(JsonReader& r, std::string& out) {
    return r.read_string(out);
}

// Optional values: null is absent, anything else is the value's own reading, in place (a
// failed reading fails the whole document).
template <class T>
bool read_value(JsonReader& r, std::optional<T>& out) {
    bool is_null = false;
    if (!r.read_optional_null(is_null)) return false;
    if (is_null) {
        out.reset();
        return true;
    }
    return read_value(r, out.emplace());
}

// Lists: a JSON array whose elements are read in order.
template <class T>
bool read_value(JsonReader& r, std::vector<T>& out) {
    const int c = r.peek_ws();
    if (c != '[') {
        if (c < 0) return r.eof_value();
        return r.invalid_type("a sequence");
    }
    if (!r.enter()) return false;
    bool first = true;
    bool ok = true;
    for (;;) {
        const int k = r.next_element(first);
        if (k <= 0) {
            ok = k == 0;
            break;
        }
        out.emplace_back();
        if (!read_value(r, out.back())) {
            ok = false;
            break;
        }
    }
    r.leave();
    ok = r.close_array(ok);
    if (!ok) r.place();
    return ok;
}

template <class>
struct MemberTraits;
template <class C, class M>
struct MemberTraits<M C::*> {
    using Class = C;
    using Type = M;
};

template <auto Field>
bool read_field(JsonReader& r, typename MemberTraits<decltype(Field)>::Class& record) {
    return read_value(r, record.*Field);
}

// A member of a record whose field is read by the reader of its type.
template <auto Field>
constexpr Member<typename MemberTraits<decltype(Field)>::Class> member(std::string_view name,
                                                                       Presence presence) {
    return {name, presence, &read_field<Field>};
}

// ---------------------------------------------------------------------------------------
// Buffered values. Conversions take the value by value and leave their errors unplaced.

bool from_content(JsonReader& r, BufferedValue&& v, uint32_t& out);
bool from_content(JsonReader& r, BufferedValue&& v, double& out);
bool from_content(JsonReader& r, BufferedValue&& v, std::string& out);

// Lists from a buffered array, each element converted in order.
template <class T>
bool from_content(JsonReader& r, BufferedValue&& v, std::vector<T>& out) {
    if (!v.is_array()) return r.fail_data(invalid_type_message(describe_found(v), "a sequence"));
    out.reserve(v.items.size());
    for (BufferedValue& item : v.items) {
        out.emplace_back();
        if (!from_content(r, std::move(item), out.back())) return false;
    }
    return true;
}

template <class T>
struct ContentMember {
    std::string_view name;
    bool (*convert)(JsonReader&, BufferedValue&&, T&);
};

template <class T, size_t N>
struct ContentSpec {
    std::string_view description;         // "struct variant Subject::Amount"
    std::string_view length_description;  // "struct variant Subject::Amount with 2 elements"
    std::array<ContentMember<T>, N> members;
    bool accepts_array = true;  // the rest of an internally tagged array
};

// A record from a buffered object (members in text order, others dropped unexamined) or,
// when its descriptor accepts it, a buffered array of the members in declared order.
template <class T, size_t N>
bool read_content_record(JsonReader& r, BufferedValue&& v, const ContentSpec<T, N>& spec, T& out) {
    if (v.is_array() && spec.accepts_array) {
        for (size_t i = 0; i < N; ++i) {
            if (i >= v.items.size()) return r.fail_data(invalid_length(i, spec.length_description));
            if (!spec.members[i].convert(r, std::move(v.items[i]), out)) return false;
        }
        if (v.items.size() > N) return r.fail_data(invalid_length(v.items.size(), elements_in_sequence(N)));
        return true;
    }
    if (!v.is_object()) return r.fail_data(invalid_type_message(describe_found(v), spec.description));
    uint32_t seen = 0;
    for (size_t k = 0; k < v.items.size(); ++k) {
        int index = -1;
        for (size_t i = 0; i < N; ++i) {
            if (spec.members[i].name == v.names[k]) {
                index = static_cast<int>(i);
                break;
            }
        }
        if (index < 0) continue;
        const uint32_t bit = uint32_t{1} << index;
        if ((seen & bit) != 0)
            return r.fail_data(duplicate_field(spec.members[static_cast<size_t>(index)].name));
        seen |= bit;
        if (!spec.members[static_cast<size_t>(index)].convert(r, std::move(v.items[k]), out)) return false;
    }
    for (size_t i = 0; i < N; ++i) {
        if ((seen & (uint32_t{1} << i)) == 0) return r.fail_data(missing_field(spec.members[i].name));
    }
    return true;
}

template <auto Field>
bool convert_field(JsonReader& r, BufferedValue&& v, typename MemberTraits<decltype(Field)>::Class& record) {
    return from_content(r, std::move(v), record.*Field);
}

template <auto Field>
constexpr ContentMember<typename MemberTraits<decltype(Field)>::Class> content_member(std::string_view name) {
    return {name, &convert_field<Field>};
}

}  // namespace zrl::ir
