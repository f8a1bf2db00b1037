// Small closed vocabularies that decide rules: process types, rate laws, law targets and the
// built-in constant.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zrl::sema {

struct Constant {
    std::string_view name;
    std::string_view unit;
    double value;
};

// The variant rules that a discriminating word selects.
struct DiscriminantSpec {
    std::string_view name;
    // Replaces the block's own required properties.
    std::span<const std::string_view> required;
    // Further properties every variant accepts; read by no rule.
    std::span<const std::string_view> accepted;
    std::optional<uint32_t> min_sources;
    // The variant draws from `source` statements.
    bool sources = false;
};

struct LawTarget {
    std::string_view name;
    // Quantity name of the target's dimension.
    std::string_view dimension;
};

extern const std::span<const Constant, 1> BUILTIN_CONSTANTS;
extern const std::span<const DiscriminantSpec, 11> PROCESS_TYPES;
extern const std::span<const DiscriminantSpec, 4> RATE_LAWS;
extern const std::span<const LawTarget, 3> LAW_TARGETS;

// Exact byte comparison; null when nothing matches.
const DiscriminantSpec* lookup_process_type(std::string_view word);
const DiscriminantSpec* lookup_rate_law(std::string_view word);
const Constant* lookup_builtin_constant(std::string_view name);
const LawTarget* lookup_law_target(std::string_view name);
// alpha, epsilon, 1000ln_alpha: the suggestion candidates for a law's child key.
std::span<const std::string_view> law_target_names();

}  // namespace zrl::sema
