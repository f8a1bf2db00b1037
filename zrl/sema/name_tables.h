// The tables of declared names: one global namespace and one scope per block name. Both keep
// declaration order for iteration and find names through a hash index; names compare byte
// for byte. The tables hold views of the names they are given (texts of the syntax tree),
// not copies: whatever the names view must outlive the tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zrl/diagnostics/span.h"

namespace zrl::sema {

enum class DeclarationKind : uint8_t { Entity, ParameterName, BackendValue };

// 24 bytes: a large model declares a name or two per line of its PARAMETERS and per block.
// The name is a view, not a copy (see the top of this file), kept as a pointer and a 32-bit
// size to fit.
struct Declaration {
    Declaration() = default;
    Declaration(std::string_view name, diagnostics::Span where, DeclarationKind what,
                uint8_t block_position = 0)
        : name_data(name.data()),
          name_size(static_cast<uint32_t>(name.size())),
          span(where),
          kind(what),
          block(block_position) {}

    const char* name_data = nullptr;
    uint32_t name_size = 0;
    diagnostics::Span span;
    DeclarationKind kind = DeclarationKind::Entity;
    // Entity: the position in the block catalogue of the declaring block's entry.
    uint8_t block = 0;

    std::string_view name() const { return {name_data, name_size}; }
    // Entity: the entity kind of the declaring block (Reservoir, Process, ...), a text of the
    // block catalogue; empty for the other kinds.
    std::string_view entity_kind() const;
};

// How a declaration is named in messages: its entity kind, "parameter" or "backend value".
std::string_view describe(const Declaration& d);

struct TransparentStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The hash of a name as the name indexes use it; inline, as every reference is hashed. Words
// of eight bytes are folded in by a multiply and a shift, the length seeding the state. A
// tail is read in whole loads that may overlap bytes already read: the last eight bytes of a
// longer name, two four-byte loads of four to seven bytes, else the first, middle and last.
inline uint64_t name_hash(std::string_view name) noexcept {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = 0x2545F4914F6CDD1Dull ^ (name.size() * kMultiplier);
    auto fold = [&](uint64_t word) {
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    };
    auto load = [](const char* p, auto word) {
        std::memcpy(&word, p, sizeof word);
        return static_cast<uint64_t>(word);
    };
    const char* p = name.data();
    const size_t n = name.size();
    if (n >= 8) {
        size_t at = 0;
        for (; at + 8 <= n; at += 8) fold(load(p + at, uint64_t{}));
        if (at < n) fold(load(p + n - 8, uint64_t{}));
    } else if (n >= 4) {
        fold(load(p, uint32_t{}) | load(p + n - 4, uint32_t{}) << 32);
    } else if (n > 0) {
        const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
        fold(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

// An open-addressing index over an insertion-ordered array of keyed entries: each slot holds
// the upper half of an entry's hash and its position, so a probe compares a key only when the
// stored hashes agree, and the keys themselves stay in the entries. Up to kScanned entries (a
// block's few local names) have no slots: their keys are scanned, so such an index allocates
// nothing. Growing the slots hashes the keys again, through `hash_at(position)`.
class NameIndex {
public:
    static constexpr size_t kScanned = 8;

    // The position whose entry `matches(position)`, the entry sought having `hash`.
    template <class Matches>
    std::optional<uint32_t> find(uint64_t hash, const Matches& matches) const {
        if (slots_.empty()) {
            for (uint32_t at = 0; at < count_; ++at) {
                if (matches(at)) return at;
            }
            return std::nullopt;
        }
        const auto tag = static_cast<uint32_t>(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.position == kEmpty) return std::nullopt;
            if (slot.tag == tag && matches(slot.position)) return slot.position;
        }
    }
    // Records that the next position, `size()`, holds an entry with `hash` that the index
    // does not hold yet.
    template <class HashAt>
    void add(uint64_t hash, const HashAt& hash_at) {
        const uint32_t position = count_++;
        if (slots_.empty()) {
            if (count_ > kScanned) grow(4 * kScanned, hash_at);  // places every entry
        } else if (4 * size_t{count_} > 3 * slots_.size()) {
            grow(2 * slots_.size(), hash_at);
        } else {
            place(hash, position);
        }
    }
    // Room for `count` entries in all, so that adding them never rebuilds the slots.
    template <class HashAt>
    void reserve(size_t count, const HashAt& hash_at) {
        if (count <= kScanned) return;
        size_t capacity = slots_.empty() ? 4 * kScanned : slots_.size();
        while (3 * capacity < 4 * count) capacity *= 2;
        if (capacity > slots_.size()) grow(capacity, hash_at);
    }
    uint32_t size() const { return count_; }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint32_t tag = 0;
        uint32_t position = kEmpty;
    };
    void place(uint64_t hash, uint32_t position);
    template <class HashAt>
    void grow(size_t capacity, const HashAt& hash_at) {
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (uint32_t position = 0; position < count_; ++position) place(hash_at(position), position);
    }

    // A power of two in size, at most three quarters full: probes stay short, as each slot is
    // small and neighbouring slots share a cache line, and a large model's tables (a scope and
    // a local name per reservoir) take half the room they would at half full.
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    uint32_t count_ = 0;
};

// A set of names, kept in insertion order.
class NameSet {
public:
    bool contains(std::string_view name) const;
    // Adds the name when new: its position, and whether it was added.
    std::pair<uint32_t, bool> emplace(std::string_view name);
    void insert(std::string_view name) { emplace(name); }
    const std::vector<std::string>& entries() const { return names_; }
    size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_;
    NameIndex index_;
};

// An insertion-ordered map from name to declaration. The overloads taking `hash` (the
// name's `name_hash`) let a caller that looks one name up in several tables hash it once.
class OrderedDeclarations {
public:
    // Inserts when the name is new and returns null; otherwise returns the existing entry.
    const Declaration* insert(Declaration d);
    const Declaration* insert(Declaration d, uint64_t hash);
    const Declaration* find(std::string_view name) const { return find(name, name_hash(name)); }
    const Declaration* find(std::string_view name, uint64_t hash) const;
    const std::vector<Declaration>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    // Room for `count` declarations in all.
    void reserve(size_t count);

private:
    std::vector<Declaration> entries_;
    NameIndex index_;
};

// A block name that has local parameters; the parameters themselves are in its ScopeTable.
struct Scope {
    std::string_view name;
};

// The scopes, and the local declarations of them all in one array: a large model has a scope
// per reservoir with a parameter or two each, and a table of their own for each would cost an
// allocation and a table's room per scope. One index finds a local declaration by its scope
// and its name.
class ScopeTable {
public:
    // The scope of the name, created at the end when new.
    Scope& get_or_create(std::string_view name);
    const Scope* find(std::string_view name) const;
    // The position of the scope of the name in entries(), if there is one.
    std::optional<uint32_t> position(std::string_view name) const;
    const std::vector<Scope>& entries() const { return entries_; }
    Scope& at(uint32_t position) { return entries_[position]; }

    // A local declaration of one of this table's scopes: inserted when the scope does not hold
    // the name yet, returning null; otherwise the existing entry is returned. `hash` is the
    // name's `name_hash`.
    const Declaration* insert_local(const Scope& scope, Declaration d, uint64_t hash);
    const Declaration* insert_local(const Scope& scope, Declaration d) {
        const uint64_t hash = name_hash(d.name());
        return insert_local(scope, d, hash);
    }
    const Declaration* find_local(const Scope& scope, std::string_view name, uint64_t hash) const;
    const Declaration* find_local(const Scope& scope, std::string_view name) const {
        return find_local(scope, name, name_hash(name));
    }
    // Room for `count` scopes and as many local declarations, as a first guess.
    void reserve(size_t count);

private:
    struct Local {
        Declaration declaration;
        uint32_t scope = 0;  // position in entries_
    };
    uint32_t position_of(const Scope& scope) const { return static_cast<uint32_t>(&scope - entries_.data()); }

    std::vector<Scope> entries_;
    NameIndex index_;
    std::vector<Local> locals_;  // in declaration order, the scopes interleaved
    NameIndex local_index_;
};

struct NameTables {
    OrderedDeclarations globals;
    ScopeTable scopes;
};

// Null when the declaration was inserted, else the span of the existing one.
std::optional<diagnostics::Span> declare_global(NameTables& tables, Declaration d);
std::optional<diagnostics::Span> declare_name(NameTables& tables, std::string_view scope, Declaration d);

const Declaration* lookup_global(const NameTables& tables, std::string_view name);
const Declaration* lookup_scoped(const NameTables& tables, std::string_view scope, std::string_view name);
// The scoped declaration when a scope is given and holds the name, else the global one.
const Declaration* lookup_name(const NameTables& tables, std::optional<std::string_view> scope,
                               std::string_view name);
// The same with the scope already found (null for none): the name is hashed once for both
// tables.
const Declaration* lookup_name_in(const NameTables& tables, const Scope* scope, std::string_view name);

}  // namespace zrl::sema
