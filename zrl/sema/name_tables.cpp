#include "zrl/sema/name_tables.h"

namespace zrl::sema {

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

const Declaration* OrderedDeclarations::insert(Declaration d) {
    auto [it, inserted] = index_.try_emplace(d.name, static_cast<uint32_t>(entries_.size()));
    if (!inserted) return &entries_[it->second];
    entries_.push_back(std::move(d));
    return nullptr;
}

const Declaration* OrderedDeclarations::find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

Scope& ScopeTable::get_or_create(std::string_view name) {
    auto it = index_.find(name);
    if (it != index_.end()) return entries_[it->second];
    index_.emplace(std::string(name), static_cast<uint32_t>(entries_.size()));
    entries_.push_back(Scope{std::string(name), {}});
    return entries_.back();
}

const Scope* ScopeTable::find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second];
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

}  // namespace zrl::sema
