// In-memory isotope reference data: the entries of every database file a run loaded, in
// load order. Nothing is merged, sorted or de-duplicated.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zrl::engine {

struct StandardEntry {
    std::string name;
    std::string ratio;  // isotope ratio notation
    double value = 0.0;
    std::optional<double> uncertainty;
    std::string source;  // "{citation} ({database name})"
};

struct FractionationEntry {
    std::string citation;
    std::string database;
    double alpha = 1.0;
    std::string ratio;
    std::string process;
    std::optional<std::string> reactant;
    std::optional<std::string> product;
    std::optional<std::string> regime;
    std::optional<std::string> context;
    std::optional<std::pair<double, double>> temperature_range;  // kelvin, low then high
    std::optional<std::pair<double, double>> ph_range;
};

struct IsotopeDatabase {
    std::vector<StandardEntry> standards;
    std::vector<FractionationEntry> fractionations;

    bool empty() const { return standards.empty() && fractionations.empty(); }
};

}  // namespace zrl::engine
