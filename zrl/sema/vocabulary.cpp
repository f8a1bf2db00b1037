// Process types, rate laws, law targets and built-in constants, in table order.
#include "zrl/sema/vocabulary.h"

#include <array>

namespace zrl::sema {
namespace {

using sv = std::string_view;

// Holds the word tables that the rules consult as compile-time constants and exposes them as
// spans. The small name lists come first because the rows of process types and rate laws only view
// them, and the views stay valid since the arrays have static storage. The fixed extents of the
// public spans have to match the arrays, so a new row changes the count in the array, in its span
// and in the declaration.
constexpr std::array<Constant, 1> kConstants = {{
    {"R", "J/mol/K", 8.314462618},
}};

constexpr sv kReactantProduct[] = {"reactant", "product"};
constexpr sv kSourceProduct[] = {"source", "product"};
constexpr sv kReactantSorbent[] = {"reactant", "sorbent"};
constexpr sv kPhases[] = {"phase_a", "phase_b"};
constexpr sv kProcessAccepted[] = {"location", "from", "into", "extent", "context", "regime", "law"};

// Only mixing fills the last two columns: it needs at least 2 sources, while the other ten rows
// set no minimum.
constexpr std::array<DiscriminantSpec, 11> kProcessTypes = {{
    {"reduction", kReactantProduct, kProcessAccepted, std::nullopt, false},
    {"oxidation", kReactantProduct, kProcessAccepted, std::nullopt, false},
    {"dissolution", kReactantProduct, kProcessAccepted, std::nullopt, false},
    {"precipitation", kReactantProduct, kProcessAccepted, std::nullopt, false},
    {"mixing", kSourceProduct, kProcessAccepted, 2, true},
    {"adsorption", kReactantSorbent, kProcessAccepted, std::nullopt, false},
    {"ligand_exchange", kReactantProduct, kProcessAccepted, std::nullopt, false},
    {"uptake", kReactantSorbent, kProcessAccepted, std::nullopt, false},
    {"exchange", kPhases, kProcessAccepted, std::nullopt, false},
    {"evaporation", kReactantProduct, kProcessAccepted, std::nullopt, false},
    {"diffusion", kReactantProduct, kProcessAccepted, std::nullopt, false},
}};

constexpr sv kConstant[] = {"constant"};
constexpr sv kConstantHalfSaturation[] = {"constant", "half_saturation"};

constexpr std::array<DiscriminantSpec, 4> kRateLaws = {{
    {"zero_order", kConstant, {}, std::nullopt, false},
    {"first_order", kConstant, {}, std::nullopt, false},
    {"second_order", kConstant, {}, std::nullopt, false},
    {"monod", kConstantHalfSaturation, {}, std::nullopt, false},
}};

constexpr std::array<LawTarget, 3> kLawTargets = {{
    {"alpha", "dimensionless"},
    {"epsilon", "delta"},
    {"1000ln_alpha", "delta"},
}};

// Collected from kLawTargets at compile time, so the suggestions keep the table's order and cannot
// drift from its names.
constexpr std::array<sv, 3> kLawTargetNames = [] {
    std::array<sv, 3> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = kLawTargets[i].name;
    return names;
}();

}  // namespace

// constinit rejects a span that would need run-time initialisation, so static objects elsewhere
// can read these tables during their own start-up.
constinit const std::span<const Constant, 1> BUILTIN_CONSTANTS{kConstants};
constinit const std::span<const DiscriminantSpec, 11> PROCESS_TYPES{kProcessTypes};
constinit const std::span<const DiscriminantSpec, 4> RATE_LAWS{kRateLaws};
constinit const std::span<const LawTarget, 3> LAW_TARGETS{kLawTargets};

std::span<const std::string_view> law_target_names() {
    return kLawTargetNames;
}

}  // namespace zrl::sema
