// Choosing a measured fractionation factor from a run's isotope database.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zrl/engine/isotope_database.h"

namespace zrl::engine {

// The text members are views, so the strings behind them must outlive every use of the query. An
// optional text left absent does not narrow the match.
struct FractionationQuery {
    std::optional<double> temperature;  // kelvin
    std::optional<double> ph;
    std::string_view ratio;
    std::string_view process;
    std::optional<std::string_view> reactant;
    std::optional<std::string_view> product;
    std::optional<std::string_view> regime;
    std::optional<std::string_view> context;
};

struct FractionationFound {
    std::string database;
    std::string citation;
    std::optional<std::string> warning;
    double alpha = 1.0;
};
struct FractionationNone {};
// Kept apart from FractionationNone so that a caller can tell a tie between equally good entries
// from having no entry at all. The message lists the tied citations.
struct FractionationUndecided {
    std::string message;
};
using FractionationChoice = std::variant<FractionationNone, FractionationFound, FractionationUndecided>;

FractionationChoice find_fractionation(const IsotopeDatabase& database, const FractionationQuery& query);

}  // namespace zrl::engine
