/*
 * Stores declarations in vectors in the order they arrive and finds them through hash indexes that
 * hold only positions. Every insert searches first, then appends the entry, then adds it to the
 * index, which numbers entries by its own count, so vector and index must grow in step. Locals of
 * all scopes share one vector and one index. Returned pointers and references lead into these
 * vectors, so a later insert into the same vector can invalidate them.
 */
#include "zrl/sema/name_tables.h"

#include <cstring>

#include "zrl/sema/block_catalogue.h"

namespace zrl::sema {

// Linear probing: the low bits of the hash pick the first slot, the upper half becomes the tag.
// The walk wraps by the mask, so with 32 slots 31 is followed by 0. It ends because the index
// grows before it is over three quarters full, and it does not look for duplicates.
void NameIndex::place(uint64_t hash, uint32_t position) {
    size_t i = hash & mask_;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask_;
    slots_[i] = Slot{static_cast<uint32_t>(hash >> 32), position};
}

// 256 entries still fit, as their positions run from 0 to 255.
static_assert(kBlockCount <= 256, "a declaration names its block's catalogue entry in a byte");

std::string_view Declaration::entity_kind() const {
    if (kind != DeclarationKind::Entity) return {};
    return BLOCK_CATALOGUE[block].entity_kind.value_or(std::string_view{});
}

std::string_view describe(const Declaration& d) {
    switch (d.kind) {
        case DeclarationKind::Entity:
            return d.entity_kind();
        case DeclarationKind::ParameterName:
            return "parameter";
        case DeclarationKind::BackendValue:
            return "backend value";
    }
    return {};
}

namespace {

// The hash of a local name within its scope: the name's hash mixed with the scope's position,
// so that the same name in many scopes (a `local` per reservoir) lands in different slots.
uint64_t local_hash(uint64_t name_hash, uint32_t scope) {
    // Adding one keeps scope 0 from multiplying to zero, which would leave the name's hash
    // unmixed.
    uint64_t h = name_hash ^ (uint64_t{scope} + 1) * 0x9E3779B97F4A7C15ull;
    h *= 0xD6E8FEB86659FD93ull;
    // Brings the upper bits down into the low ones, which choose the slot.
    return h ^ (h >> 32);
}

}  // namespace

bool NameSet::contains(std::string_view name) const {
    return index_.find(name_hash(name), [&](uint32_t p) { return names_[p] == name; }).has_value();
}

std::pair<uint32_t, bool> NameSet::emplace(std::string_view name) {
    const uint64_t hash = name_hash(name);
    if (auto at = index_.find(hash, [&](uint32_t p) { return names_[p] == name; })) return {*at, false};
    const auto position = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    // The name must already be stored, since growing hashes every position again, the new one
    // included. The ninth name does this first, when scanning gives way to 32 slots.
    index_.add(hash, [this](uint32_t p) { return name_hash(names_[p]); });
    return {position, true};
}

const Declaration* OrderedDeclarations::insert(Declaration d) {
    const uint64_t hash = name_hash(d.name());
    return insert(d, hash);
}

const Declaration* OrderedDeclarations::insert(Declaration d, uint64_t hash) {
    // The first declaration stays as it was, and the caller gets it back to report the clash.
    if (const Declaration* existing = find(d.name(), hash)) return existing;
    entries_.push_back(d);
    index_.add(hash, [this](uint32_t p) { return name_hash(entries_[p].name()); });
    return nullptr;
}

void OrderedDeclarations::reserve(size_t count) {
    entries_.reserve(count);
    // Entries already present are hashed again if the slots grow. Room for 100 takes 256 slots,
    // since three quarters of 128 is only 96.
    index_.reserve(count, [this](uint32_t p) { return name_hash(entries_[p].name()); });
}

const Declaration* OrderedDeclarations::find(std::string_view name, uint64_t hash) const {
    auto at = index_.find(hash, [&](uint32_t p) { return entries_[p].name() == name; });
    return at ? &entries_[*at] : nullptr;
}

Scope& ScopeTable::get_or_create(std::string_view name) {
    const uint64_t hash = name_hash(name);
    if (auto at = index_.find(hash, [&](uint32_t p) { return entries_[p].name == name; }))
        return entries_[*at];
    entries_.push_back(Scope{name});
    index_.add(hash, [this](uint32_t p) { return name_hash(entries_[p].name); });
    return entries_.back();
}

const Scope* ScopeTable::find(std::string_view name) const {
    const auto at = position(name);
    return at ? &entries_[*at] : nullptr;
}

std::optional<uint32_t> ScopeTable::position(std::string_view name) const {
    // Spares the hash when no scope exists.
    if (entries_.empty()) return std::nullopt;
    return index_.find(name_hash(name), [&](uint32_t p) { return entries_[p].name == name; });
}

const Declaration* ScopeTable::insert_local(const Scope& scope, Declaration d, uint64_t hash) {
    if (const Declaration* existing = find_local(scope, d.name(), hash)) return existing;
    // The scope must be an element of this table's own vector, not a copy, because its position is
    // computed from its address.
    locals_.push_back(Local{d, position_of(scope)});
    local_index_.add(local_hash(hash, position_of(scope)), [this](uint32_t p) {
        return local_hash(name_hash(locals_[p].declaration.name()), locals_[p].scope);
    });
    return nullptr;
}

const Declaration* ScopeTable::find_local(const Scope& scope, std::string_view name, uint64_t hash) const {
    const uint32_t in = position_of(scope);
    // The match must test the scope as well as the name: up to eight locals are scanned without
    // using the hash, and two scopes may hold the same name.
    const auto at = local_index_.find(local_hash(hash, in), [&](uint32_t p) {
        return locals_[p].scope == in && locals_[p].declaration.name() == name;
    });
    return at ? &locals_[*at].declaration : nullptr;
}

// Reserves the vectors only; the indexes still grow as entries are added.
void ScopeTable::reserve(size_t count) {
    entries_.reserve(count);
    locals_.reserve(count);
}

std::optional<diagnostics::Span> declare_global(NameTables& tables, Declaration d) {
    if (const Declaration* existing = tables.globals.insert(d)) return existing->span;
    return std::nullopt;
}

std::optional<diagnostics::Span> declare_name(NameTables& tables, std::string_view scope, Declaration d) {
    ScopeTable& scopes = tables.scopes;
    // The scope is created by its first local. Its reference stays valid during the insert, which
    // appends to the locals and not to the scopes.
    if (const Declaration* existing = scopes.insert_local(scopes.get_or_create(scope), d))
        return existing->span;
    return std::nullopt;
}

const Declaration* lookup_global(const NameTables& tables, std::string_view name) {
    return tables.globals.find(name);
}

const Declaration* lookup_scoped(const NameTables& tables, std::string_view scope, std::string_view name) {
    const Scope* s = tables.scopes.find(scope);
    // An unknown scope gives null, just as an unknown name does.
    return s ? tables.scopes.find_local(*s, name) : nullptr;
}

const Declaration* lookup_name(const NameTables& tables, std::optional<std::string_view> scope,
                               std::string_view name) {
    // A local hides a global of the same name.
    if (scope) {
        if (const Declaration* d = lookup_scoped(tables, *scope, name)) return d;
    }
    return lookup_global(tables, name);
}

const Declaration* lookup_name_in(const NameTables& tables, const Scope* scope, std::string_view name) {
    // The plain name hash serves both tables, as find_local mixes in the scope itself.
    const uint64_t hash = name_hash(name);
    if (scope) {
        if (const Declaration* d = tables.scopes.find_local(*scope, name, hash)) return d;
    }
    return tables.globals.find(name, hash);
}

}  // namespace zrl::sema
