// The state of one lowering and the operations that the block rules share: value texts,
// unit conversion, species and parameter interning, name look-ups and expressions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/ir/model_graph.h"
#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/validation_messages.h"
#include "zrl/syntax/tree.h"

namespace zrl::ir::lower {

// Hash and equality that let string-keyed tables be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
template <class V>
using TextTable = std::unordered_map<std::string, V, TextHash, TextEqual>;

struct LoweringContext {
    ModelGraph graph;
    const syntax::SyntaxTree* tree = nullptr;
    std::string_view source;
    TextTable<std::string> unit_defaults;
    TextTable<Index> species_table;
    TextTable<Index> isotope_table;
    TextTable<Index> reservoir_table;
    TextTable<Index> sample_table;
    TextTable<Expr> law_table;
    // Keyed by parameter_key(owner, name).
    TextTable<Index> parameter_table;
    TextTable<Standard> standard_table;
    // The first process of each name, so that look-ups by name need not walk `processes`.
    TextTable<Index> process_table;

    // The standard of a system that declares none, from the model's databases; may be empty.
    std::function<std::optional<double>(const ModelGraph&, const IsotopeSystem&)> database_standard;

    // Problems of the source that only the lowering sees; build reports them as errors.
    // Mutable so that the read-only look-ups can report too.
    mutable diagnostics::DiagnosticList problems;
    // Reused for parameter keys.
    std::string key_buffer;

    std::string_view text(syntax::Text t) const { return tree->text(t); }
    std::span<const syntax::Statement> statements(const syntax::Block& block) const {
        return tree->get(block.statements);
    }
    std::span<const syntax::Value> values(syntax::Run<syntax::Value> run) const { return tree->get(run); }
    const syntax::SyntaxExpr& expr(syntax::ExprId id) const { return tree->expr(id); }
    std::optional<std::string_view> block_name(const syntax::Block& block) const {
        if (!block.name) return std::nullopt;
        return text(*block.name);
    }
};

// Appends an error to the context's problems.
void report_problem(const LoweringContext& cx, diagnostics::DiagnosticCode code, diagnostics::Span span,
                    std::string label, std::string help);
// Appends an error of the analysis' message table, so that check and build word it alike.
void report_message(const LoweringContext& cx, sema::ValidationMessage message, diagnostics::Span span,
                    std::initializer_list<std::string_view> args,
                    std::initializer_list<std::string_view> help_args = {});
// Reports every number of the source that is not finite (written too large to represent).
void report_non_finite_numbers(const LoweringContext& cx);

// ---- statements and values ---------------------------------------------------------------

// The statement's key equals `name` ignoring ASCII case (keys match as property names do).
bool key_is(const LoweringContext& cx, const syntax::Statement& statement, std::string_view name);

// The value text of one value: a number in its lowering text form, a qualified name joined
// with ".", nothing for an unreadable value.
std::optional<std::string> value_text(const LoweringContext& cx, const syntax::Value& value);
std::optional<std::string> first_argument_text(const LoweringContext& cx, const syntax::Statement& statement);
std::optional<std::string> last_argument_text(const LoweringContext& cx, const syntax::Statement& statement);
std::vector<std::string> value_texts(const LoweringContext& cx, std::span<const syntax::Value> values);
std::vector<double> value_numbers(std::span<const syntax::Value> values);

// The items of a list property: a bracketed list's items, or the values of a statement that
// wrote them without brackets (unreadable stretches split at commas and white space).
std::optional<std::vector<std::string>> list_item_texts(const LoweringContext& cx,
                                                        const syntax::Statement& statement);
std::optional<std::vector<double>> list_item_numbers(const LoweringContext& cx,
                                                     const syntax::Statement& statement);

// The values of a values body, or nothing for any other body.
const syntax::ValuesBody* values_body(const syntax::Statement& statement);
// The first number among the values of a values body.
std::optional<double> first_number(const LoweringContext& cx, const syntax::Statement& statement);

// The first number of the statement in the base unit of `quantity`, or nothing when no
// unit applies or the unit is unknown.
std::optional<double> to_base_units(const LoweringContext& cx, const syntax::Statement& statement,
                                    std::string_view quantity);

// The enumerator whose name (in `names`, in declared order) is exactly the word.
template <class E, size_t N>
std::optional<E> word_to(const std::array<std::string_view, N>& names,
                         const std::optional<std::string>& word) {
    if (!word) return std::nullopt;
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == *word) return static_cast<E>(i);
    }
    return std::nullopt;
}

// ---- tables --------------------------------------------------------------------------------

Index intern_species(LoweringContext& cx, std::string_view formula);

std::string_view parameter_key(std::string& buffer, const std::optional<std::string_view>& owner,
                               std::string_view name);
Index add_parameter(LoweringContext& cx, const std::optional<std::string_view>& owner, std::string_view name,
                    std::optional<Expr> value);
std::optional<Index> find_parameter(LoweringContext& cx, std::string_view name,
                                    const std::optional<std::string_view>& owner);

std::optional<Index> lookup_index(const LoweringContext& cx, std::string_view name);
std::vector<Index> reservoir_indices(const LoweringContext& cx, std::span<const std::string> names);
std::vector<Index> process_ids(const LoweringContext& cx, std::span<const std::string> names);
// The first process of that name, by position.
std::optional<Index> find_process(const LoweringContext& cx, std::string_view name);

// ---- expressions ---------------------------------------------------------------------------

Expr lower_expr(LoweringContext& cx, const syntax::SyntaxExpr& expr,
                const std::optional<std::string_view>& owner);
Expr copy_expr(const Expr& expr);
// The value of an expression made of numbers, negations, arithmetic and the built-in
// functions only, or nothing.
std::optional<double> constant_value(const Expr& expr);
// An assignment's value with its unit applied: a constant converts to the unit's base; any
// other expression is multiplied by the unit's scale and shifted by its offset.
Expr apply_assignment_unit(Expr value, const syntax::SyntaxUnit* unit, const LoweringContext& cx);

// The isotope ratio of a delta statement against its system's standard, with the system.
std::optional<std::pair<double, Index>> delta_to_ratio(const LoweringContext& cx,
                                                       const syntax::Statement& statement,
                                                       std::string_view delta_symbol);
// The first isotope system of that element and heavy mass.
std::optional<Index> isotope_of_delta(const LoweringContext& cx, std::string_view delta_symbol);

// A `parameter` statement of a reservoir or process: its value lowered with the block's name
// as owner and its unit applied; the new parameter's index.
std::optional<Index> lower_owned_parameter(LoweringContext& cx, const syntax::Statement& statement,
                                           std::string_view owner);

// ---- rules ---------------------------------------------------------------------------------

void lower_units(LoweringContext& cx, const syntax::Block& block, const sema::BlockSpec& spec);
void lower_title(LoweringContext& cx, const syntax::Block& block);
void lower_meta(LoweringContext& cx, const syntax::Block& block);
void lower_database(LoweringContext& cx, const syntax::Block& block);
void lower_conditions(LoweringContext& cx, const syntax::Block& block);
void lower_standard(LoweringContext& cx, const syntax::Block& block);
void lower_phreeqc(LoweringContext& cx, const syntax::Block& block);
void lower_parameters(LoweringContext& cx, const syntax::Block& block);
void lower_species(LoweringContext& cx, const syntax::Block& block);
void lower_isotopes(LoweringContext& cx, const syntax::Block& block);
void lower_law_block(LoweringContext& cx, const syntax::Block& block);
std::optional<Expr> lower_law(LoweringContext& cx, std::span<const syntax::Statement> statements,
                              std::string_view law_name);

void lower_reservoir(LoweringContext& cx, const syntax::Block& block);
void lower_sample(LoweringContext& cx, const syntax::Block& block);

void lower_process(LoweringContext& cx, const syntax::Block& block);
void lower_shorthand_process(LoweringContext& cx, const syntax::Block& block, std::string_view keyword);
void lower_fractionation(LoweringContext& cx, const syntax::Block& block);
void lower_kinetics(LoweringContext& cx, const syntax::Block& block);

void lower_simulation(LoweringContext& cx, const syntax::Block& block);
void lower_identification(LoweringContext& cx, const syntax::Block& block);
void lower_output(LoweringContext& cx, const syntax::Block& block);
void lower_export(LoweringContext& cx, const syntax::Block& block);

// The subject of a dotted name (as a Subject; a Variable has the same kinds).
std::optional<Subject> lower_subject(const LoweringContext& cx, std::span<const std::string_view> parts);

}  // namespace zrl::ir::lower
