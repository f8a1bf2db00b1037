// The static catalogue of the language's 31 block keywords and the look-ups over it.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zrl/sema/profile.h"
#include "zrl/sema/property_spec.h"

namespace zrl::sema {

struct BlockSpec {
    // Upper case, as the catalogue spells it.
    std::string_view keyword;
    // Empty for the reserved blocks.
    std::string_view description;
    // The kind of entity the block's name declares.
    std::optional<std::string_view> entity_kind;
    // The kind of entity the block's name must already name (such a block declares nothing).
    std::optional<std::string_view> refers_to;
    // The keyword this shorthand stands for.
    std::optional<std::string_view> desugars_to;
    // The property whose first word selects the block's variant rules.
    std::optional<std::string_view> discriminator;
    std::span<const PropertySpec> properties;
    Profile profile = Profile::Core;
    bool named = false;
    bool repeatable = false;
    bool content_line = false;
    bool expression_statements = false;
    bool law_body = false;
    bool species_lines = false;
    bool delta_lines = false;
    bool local_parameters = false;
    // False for the reserved keywords.
    bool documented = false;
};

inline constexpr size_t kBlockCount = 31;

// The 31 records in catalogue order.
extern const std::span<const BlockSpec, kBlockCount> BLOCK_CATALOGUE;

// The first record whose keyword equals the text under ASCII case folding, or null.
const BlockSpec* find_block_spec(std::string_view keyword);

// The block's first property, in catalogue order, whose name equals the key under ASCII case
// folding, or null.
const PropertySpec* find_property_spec(const BlockSpec& block, std::string_view key);

// Whether a property of the block names an entity (has refers_to): only then do its
// statements hold references to check.
bool has_references(const BlockSpec& block);

// The block's first property, in catalogue order, whose two-word label is the key, one space
// and the word under ASCII case folding, or null.
const PropertySpec* find_labelled_property(const BlockSpec& block, std::string_view key,
                                           std::string_view word);

// "Core", "Identification", "Extended".
std::string_view profile_display(Profile profile);

// Suggestion candidates: every catalogue keyword in catalogue order.
std::span<const std::string_view> block_keywords();
// Suggestion candidates: the block's properties in catalogue order, each as its label when it
// has one, else as its name.
std::vector<std::string_view> property_candidates(const BlockSpec& block);

}  // namespace zrl::sema
