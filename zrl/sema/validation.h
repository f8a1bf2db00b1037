// Validation: the facts collected from the whole tree, then the checks of every block, its
// statements, values, units and isotope notations against the catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/name_tables.h"
#include "zrl/sema/resolve.h"
#include "zrl/syntax/tree.h"

namespace zrl::sema {

struct IsotopeSystemEntry {
    // The ratio as written, by which FRACTIONATION and the shorthands name the system.
    std::string notation;
    std::string element;
    uint16_t numerator_mass = 0;
    uint16_t denominator_mass = 0;
    std::optional<std::string> standard;
};

// What blocks need to know of other blocks, collected from the whole tree before any block
// is validated and only read afterwards.
struct ValidationFacts {
    std::vector<IsotopeSystemEntry> isotope_systems;
    // Names of the STANDARD statements in source order, repeats kept; standard_set indexes them.
    std::vector<std::string> standards;
    NameSet standard_set;
    // Quantity name to the default unit that UNITS chose.
    std::unordered_map<std::string, std::string, TransparentStringHash, std::equal_to<>> unit_defaults;
    // Every species the lowering creates: SPECIES entries, species lines of reservoirs and the
    // roles of processes; species_set indexes them.
    std::vector<std::string> species;
    NameSet species_set;
    uint32_t reservoir_count = 0;
    bool relative_mode = false;
    bool has_database = false;
};

// Facts of a tree without blocks.
const ValidationFacts& no_facts();

// The state of validating blocks one after the other: blocks validated at the same time on
// other threads each have a context of their own, sharing the facts.
struct ValidationContext {
    const syntax::SyntaxTree* tree = nullptr;
    const NameTables* tables = nullptr;
    const ValidationFacts* facts = &no_facts();
    // The block being validated: its catalogue keyword and its name, if any.
    std::string_view block_keyword;
    std::optional<std::string_view> block_name;
    diagnostics::Span block_span;
    // The scope of the block's name, or null.
    const Scope* scope = nullptr;
    diagnostics::DiagnosticList diagnostics;
    // Lists the block validator clears for every block, kept here so their room is reused:
    // the first statement of each exclusive group, and the number members given a value.
    std::vector<std::pair<std::string_view, diagnostics::Span>> exclusive_groups;
    std::vector<std::string_view> valued_members;
    // The memory of `global_named`: a copy, as some names looked up are built texts.
    mutable std::string last_global_name;
    mutable const Declaration* last_global = nullptr;
    mutable bool has_last_global = false;
    std::string_view text(syntax::Text t) const { return tree->text(t); }
};

// The global declaration of the name, or null (also without tables). A look-up of the name
// looked up just before (an output's head is checked three times) reuses its answer: the
// tables no longer change while blocks are validated.
const Declaration* global_named(const ValidationContext& ctx, std::string_view name);

// Validation joined to resolution's walks: each block adds its facts once its names are
// declared, and is validated once its uses are resolved, when every block has given its
// facts. Runs of blocks are validated at the same time, each with a context of its own;
// their diagnostics join in block order. Pass it to resolve_names.
class Validation final : public BlockPasses {
public:
    explicit Validation(const syntax::SyntaxTree& tree);
    void declared(size_t block, const Resolution& so_far) override;
    void start_resolving(size_t runs, const Resolution& so_far) override;
    void resolved(size_t run, size_t block, const Scope* scope, const Resolution& so_far) override;
    diagnostics::DiagnosticList take_diagnostics();

private:
    const syntax::SyntaxTree& tree_;
    ValidationFacts facts_;
    std::vector<ValidationContext> runs_;
};

void validate_blocks(ValidationContext& ctx, const syntax::Block& block, const BlockSpec& spec);

// ZR214 at the span.
void check_self_transfer(ValidationContext& ctx, diagnostics::Span span);

// The value, modifier and unit checks of a statement with a Values body matched to a property.
void check_values_statement(ValidationContext& ctx, const syntax::Statement& statement,
                            const syntax::ValuesBody& body, const PropertySpec& property);

// At most one diagnostic about the written or omitted unit.
void check_unit(ValidationContext& ctx, const syntax::SyntaxUnit* unit,
                std::span<const std::string_view> quantities, diagnostics::Span statement_span);

bool contains_name(std::string_view text, std::span<const std::string_view> names);

// At most one diagnostic about a value written as an isotope ratio.
void check_isotope_ratio(ValidationContext& ctx, std::string_view text, diagnostics::Span span);

// At most one diagnostic about a statement keyed by a delta symbol.
void validate_delta_line(ValidationContext& ctx, const syntax::Statement& statement);

}  // namespace zrl::sema
