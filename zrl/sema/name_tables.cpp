#include "zrl/sema/name_tables.h"

#include <cstring>

namespace zrl::sema {

void NameIndex::place(uint64_t hash, uint32_t position) {
    size_t i = hash & mask_;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask_;
    slots_[i] = Slot{static_cast<uint32_t>(hash >> 32), position};
}

std::string_view describe(const Declaration& d) {
    switch (d.kind) {
        case DeclarationKind::Entity:
            return d.entity_kind;
        case DeclarationKind::ParameterName:
            return "parameter";
        case DeclarationKind::BackendValue:
            return "backend value";
    }
    return {};
}

bool NameSet::contains(std::string_view name) const {
    auto name_at = [this](uint32_t at) -> std::string_view { return names_[at]; };
    return index_.find(name, name_hash(name), name_at).has_value();
}

std::pair<uint32_t, bool> NameSet::emplace(std::string_view name) {
    const uint64_t hash = name_hash(name);
    auto name_at = [this](uint32_t at) -> std::string_view { return names_[at]; };
    if (auto at = index_.find(name, hash, name_at)) return {*at, false};
    const auto position = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    index_.add(hash, name_at);
    return {position, true};
}

const Declaration* OrderedDeclarations::insert(Declaration d) {
    const uint64_t hash = name_hash(d.name);
    return insert(std::move(d), hash);
}

const Declaration* OrderedDeclarations::insert(Declaration d, uint64_t hash) {
    auto name_at = [this](uint32_t at) -> std::string_view { return entries_[at].name; };
    if (auto at = index_.find(d.name, hash, name_at)) return &entries_[*at];
    entries_.push_back(std::move(d));
    index_.add(hash, name_at);
    return nullptr;
}

void OrderedDeclarations::reserve(size_t count) {
    entries_.reserve(count);
    index_.reserve(count, [this](uint32_t at) -> std::string_view { return entries_[at].name; });
}

const Declaration* OrderedDeclarations::find(std::string_view name, uint64_t hash) const {
    auto name_at = [this](uint32_t at) -> std::string_view { return entries_[at].name; };
    auto at = index_.find(name, hash, name_at);
    return at ? &entries_[*at] : nullptr;
}

Scope& ScopeTable::get_or_create(std::string_view name) {
    const uint64_t hash = name_hash(name);
    auto name_at = [this](uint32_t at) -> std::string_view { return entries_[at].name; };
    if (auto at = index_.find(name, hash, name_at)) return entries_[*at];
    entries_.push_back(Scope{std::string(name), {}});
    index_.add(hash, name_at);
    return entries_.back();
}

const Scope* ScopeTable::find(std::string_view name) const {
    const auto at = position(name);
    return at ? &entries_[*at] : nullptr;
}

std::optional<uint32_t> ScopeTable::position(std::string_view name) const {
    if (entries_.empty()) return std::nullopt;
    auto name_at = [this](uint32_t at) -> std::string_view { return entries_[at].name; };
    return index_.find(name, name_hash(name), name_at);
}

std::optional<diagnostics::Span> declare_global(NameTables& tables, Declaration d) {
    if (const Declaration* existing = tables.globals.insert(std::move(d))) return existing->span;
    return std::nullopt;
}

std::optional<diagnostics::Span> declare_name(NameTables& tables, std::string_view scope, Declaration d) {
    if (const Declaration* existing = tables.scopes.get_or_create(scope).names.insert(std::move(d))) {
        return existing->span;
    }
    return std::nullopt;
}

const Declaration* lookup_global(const NameTables& tables, std::string_view name) {
    return tables.globals.find(name);
}

const Declaration* lookup_scoped(const NameTables& tables, std::string_view scope, std::string_view name) {
    const Scope* s = tables.scopes.find(scope);
    return s ? s->names.find(name) : nullptr;
}

const Declaration* lookup_name(const NameTables& tables, std::optional<std::string_view> scope,
                               std::string_view name) {
    if (scope) {
        if (const Declaration* d = lookup_scoped(tables, *scope, name)) return d;
    }
    return lookup_global(tables, name);
}

const Declaration* lookup_name_in(const NameTables& tables, const Scope* scope, std::string_view name) {
    const uint64_t hash = name_hash(name);
    if (scope) {
        if (const Declaration* d = scope->names.find(name, hash)) return d;
    }
    return tables.globals.find(name, hash);
}

}  // namespace zrl::sema
