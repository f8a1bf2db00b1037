// Names of the variants of every enumeration and tagged variant type of the model and results
// files, in declared order: the position of a name is the variant's index. The writer writes
// these names; the reader matches them and quotes the lists in its messages.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "zrl/ir/model_graph.h"
#include "zrl/ir/run_results.h"

namespace zrl::ir {

using namespace std::string_view_literals;

// Both the element type and the length are deduced. The sv suffix makes the elements string_view
// instead of const char*, and the length follows from the names written, which lets the
// static_asserts at the end notice a missing or extra one.
inline constexpr std::array binary_op_names{"add"sv, "subtract"sv, "multiply"sv, "divide"sv, "power"sv};
inline constexpr std::array unary_op_names{"negate"sv};
inline constexpr std::array math_function_names{"exp"sv, "ln"sv,  "log10"sv, "sqrt"sv,
                                                "abs"sv, "pow"sv, "min"sv,   "max"sv};
inline constexpr std::array backend_kind_names{"phreeqc"sv};
inline constexpr std::array backend_mode_names{"oneshot"sv, "series"sv};
inline constexpr std::array export_format_names{"qdrf"sv, "csv"sv, "json"sv};
inline constexpr std::array uncertainty_kind_names{"standard"sv, "expanded_k2"sv};
inline constexpr std::array product_is_names{"product"sv, "residue"sv};
inline constexpr std::array identification_mode_names{"single"sv, "chain"sv, "rayleigh"sv, "hybrid"sv};
inline constexpr std::array progress_names{"time"sv, "extent"sv};
inline constexpr std::array comparison_names{"less"sv,          "less_equal"sv, "greater"sv,
                                             "greater_equal"sv, "equal"sv,      "not_equal"sv};
inline constexpr std::array process_context_names{"pyrometallurgy"sv, "hydrometallurgy"sv, "natural"sv,
                                                  "biotic"sv};
inline constexpr std::array regime_names{"equilibrium"sv, "kinetic"sv};
// ligand_exchange has to stay last, since the count check at the end is taken from that
// enumerator.
inline constexpr std::array transfer_mode_names{"reduction"sv,      "oxidation"sv,   "dissolution"sv,
                                                "precipitation"sv,  "evaporation"sv, "diffusion"sv,
                                                "ligand_exchange"sv};
inline constexpr std::array subject_tag_names{"time"sv,
                                              "amount"sv,
                                              "composition"sv,
                                              "pool_composition"sv,
                                              "fraction_remaining"sv,
                                              "fraction_reacted"sv};
// The first six names equal those of subject_tag_names, and parameter follows at index 6. The
// column kinds of the results file lack fraction_reacted, so parameter is at index 5 there; an
// index from one list must not be used in another.
inline constexpr std::array variable_tag_names{"time"sv,
                                               "amount"sv,
                                               "composition"sv,
                                               "pool_composition"sv,
                                               "fraction_remaining"sv,
                                               "fraction_reacted"sv,
                                               "parameter"sv};
// These tags name the alternative only. The finer choice inside a transfer, such as reduction, is
// named by transfer_mode_names.
inline constexpr std::array process_kind_tag_names{"transfer"sv, "mixing"sv, "adsorption"sv, "uptake"sv,
                                                   "exchange"sv};
inline constexpr std::array rate_law_tag_names{"zero_order"sv, "first_order"sv, "second_order"sv, "monod"sv};
inline constexpr std::array extent_tag_names{"volume"sv, "mass"sv};
// Here constant means a literal in an expression, while in the fractionation list below it means a
// fixed factor. A name is thus meaningful only within its own list.
inline constexpr std::array expr_tag_names{"constant"sv, "parameter"sv, "temperature"sv, "time"sv,
                                           "unary"sv,    "binary"sv,    "call"sv};
inline constexpr std::array fractionation_factor_tag_names{"constant"sv, "law"sv, "table"sv};
// Despite the tag in its name, this list is indexed by the plain enum AmountKind and not by a
// variant's index().
inline constexpr std::array amount_tag_names{"molality"sv, "mass_concentration"sv};

// Results file.
inline constexpr std::array column_kind_names{
    "time"sv, "amount"sv, "composition"sv, "pool_composition"sv, "fraction_remaining"sv, "parameter"sv};
inline constexpr std::array verdict_names{"compatible"sv, "incompatible"sv};
inline constexpr std::array step_law_names{"equilibrium"sv, "rayleigh"sv};
inline constexpr std::array factor_uncertainty_names{"range"sv, "stated"sv, "unknown"sv};

// The name of a data-less enumeration value.
constexpr std::string_view variant_name(BinaryOp v) {
    // The enumerator's value is the array index, so v must be a declared enumerator: operator[]
    // does no range check at run time. With power as the last of five names, valid values run from
    // 0 to 4. The same precondition holds for the other enum overloads below.
    return binary_op_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(UnaryOp v) {
    return unary_op_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(MathFunction v) {
    return math_function_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(BackendKind v) {
    return backend_kind_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(BackendMode v) {
    return backend_mode_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(ExportFormat v) {
    return export_format_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(UncertaintyKind v) {
    return uncertainty_kind_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(ProductIs v) {
    return product_is_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(IdentificationMode v) {
    return identification_mode_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(Progress v) {
    return progress_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(Comparison v) {
    return comparison_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(ProcessContext v) {
    return process_context_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(Regime v) {
    return regime_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(TransferMode v) {
    return transfer_mode_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(AmountKind v) {
    return amount_tag_names[static_cast<std::size_t>(v)];
}
// A ColumnKind must be looked up here and not through the Variable overload, because the two lists
// differ from index 5 on.
constexpr std::string_view variant_name(ColumnKind v) {
    return column_kind_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(Verdict v) {
    return verdict_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(StepLaw v) {
    return step_law_names[static_cast<std::size_t>(v)];
}
constexpr std::string_view variant_name(FactorUncertainty v) {
    return factor_uncertainty_names[static_cast<std::size_t>(v)];
}

// The tag of a tagged variant value.
inline std::string_view variant_name(const Subject& v) {
    // index() is the position of the alternative held. A variant left valueless by an exception
    // reports variant_npos, which lies far outside the array, so the value must hold an
    // alternative; this applies to each overload below that uses index().
    return subject_tag_names[v.index()];
}
// For example, a value holding VariableParameter has index 6 and gives "parameter".
inline std::string_view variant_name(const Variable& v) {
    return variable_tag_names[v.index()];
}
// Only the outer kind is named: a transfer by reduction gives "transfer", and its mode needs a
// separate call with the TransferMode.
inline std::string_view variant_name(const ProcessKind& v) {
    return process_kind_tag_names[v.index()];
}
inline std::string_view variant_name(const RateLaw& v) {
    return rate_law_tag_names[v.index()];
}
inline std::string_view variant_name(const Extent& v) {
    return extent_tag_names[v.index()];
}
// Expr wraps its variant in the member node, so the index is read from there. Only the top node is
// named: for k * 2 the result is "binary", and "multiply" comes from the BinaryOp overload.
inline std::string_view variant_name(const Expr& v) {
    return expr_tag_names[v.node.index()];
}
inline std::string_view variant_name(const FractionationFactor& v) {
    return fractionation_factor_tag_names[v.index()];
}

// Cross-checks: each list has one name per variant.
static_assert(subject_tag_names.size() == std::variant_size_v<Subject>);
// Only the counts are compared, so two swapped names would still compile. The order has to be kept
// equal to the declaration of the variant by hand.
static_assert(variable_tag_names.size() == std::variant_size_v<Variable>);
static_assert(process_kind_tag_names.size() == std::variant_size_v<ProcessKind>);
static_assert(rate_law_tag_names.size() == std::variant_size_v<RateLaw>);
static_assert(extent_tag_names.size() == std::variant_size_v<Extent>);
// The check is against ExprNode, the variant inside Expr, since Expr itself is not a variant.
static_assert(expr_tag_names.size() == std::variant_size_v<ExprNode>);
static_assert(fractionation_factor_tag_names.size() == std::variant_size_v<FractionationFactor>);
// An enum offers no count, so it is derived from the last enumerator plus one: ligand_exchange is
// 6 and the list has 7 names. This relies on values that run from 0 without gaps, and an
// enumerator added after the last one must replace it in the check.
static_assert(transfer_mode_names.size() == static_cast<std::size_t>(TransferMode::ligand_exchange) + 1U);
static_assert(comparison_names.size() == static_cast<std::size_t>(Comparison::not_equal) + 1U);
static_assert(math_function_names.size() == static_cast<std::size_t>(MathFunction::max) + 1U);
static_assert(binary_op_names.size() == static_cast<std::size_t>(BinaryOp::power) + 1U);
static_assert(column_kind_names.size() == static_cast<std::size_t>(ColumnKind::parameter) + 1U);
static_assert(factor_uncertainty_names.size() == static_cast<std::size_t>(FactorUncertainty::unknown) + 1U);

}  // namespace zrl::ir
