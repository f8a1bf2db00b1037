/*
 * Picks the one database entry that best answers a fractionation query, or reports that none
 * matches or that several tie. Entries are first filtered by identity, then narrowed by how their
 * measured ranges fit the query, then by how many details they specify. The order matters: a
 * specific entry cannot win over a more general one whose ranges fit better. If the winner is
 * still out of range, it is returned with a warning.
 */
#include "zrl/engine/fractionation_lookup.h"

#include <algorithm>
#include <vector>

#include "zrl/diagnostics/number_format.h"

namespace zrl::engine {

namespace {

// Changes A to Z and leaves other bytes as they are, so the result does not depend on the locale.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Texts of different lengths are unequal, since `std::ranges::equal` requires both to end
// together.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Absent on either side matches anything.
bool matches(const std::optional<std::string>& entry, const std::optional<std::string_view>& query) {
    return !entry || !query || equals_ascii_ci(*entry, *query);
}

// A NaN value or bound never lies outside.
bool outside(const std::optional<std::pair<double, double>>& range, const std::optional<double>& value) {
    // Both ends belong to the range: with 273 to 300, a value of 300 is inside. A missing range or
    // value cannot contradict.
    if (!range || !value) return false;
    return range->second < *value || *value < range->first;
}

bool contradicted(const FractionationEntry& e, const FractionationQuery& q) {
    return outside(e.temperature_range, q.temperature) || outside(e.ph_range, q.ph);
}

// An entry without ranges (1) beats one used outside its range (0) but loses to one with a range
// that is not contradicted (2). That includes a range the query gives no value for.
int range_fit(const FractionationEntry& e, const FractionationQuery& q) {
    if (contradicted(e, q)) return 0;
    if (e.temperature_range || e.ph_range) return 2;
    return 1;
}

// Context and regime together add 3, less than the 4 for a reactant or product alone, so they
// decide only between entries equal on those.
int specificity(const FractionationEntry& e) {
    return (e.reactant ? 4 : 0) + (e.product ? 4 : 0) + (e.context ? 2 : 0) + (e.regime ? 1 : 0);
}

std::string range_list(const FractionationEntry& e) {
    using diagnostics::format_plain_number;
    std::string out;
    if (e.temperature_range) {
        out += format_plain_number(e.temperature_range->first) + " to " +
               format_plain_number(e.temperature_range->second) + " K";
    }
    if (e.ph_range) {
        if (!out.empty()) out += ", ";
        out +=
            "pH " + format_plain_number(e.ph_range->first) + " to " + format_plain_number(e.ph_range->second);
    }
    return out;
}

// Keeps the candidates whose score is highest.
template <class Score>
void keep_best(std::vector<const FractionationEntry*>& candidates, Score score) {
    // Scores start at 0, so -1 is below them all and a non-empty list keeps at least one
    // candidate. Ties are all kept.
    int best = -1;
    for (const auto* e : candidates) best = std::max(best, score(*e));
    std::erase_if(candidates, [&](const FractionationEntry* e) { return score(*e) != best; });
}

}  // namespace

FractionationChoice find_fractionation(const IsotopeDatabase& database, const FractionationQuery& query) {
    // These point into `database.fractionations`, so nothing is copied while narrowing.
    std::vector<const FractionationEntry*> candidates;
    for (const FractionationEntry& e : database.fractionations) {
        // Ratio and process must be equal as written; the other four ignore ASCII case and accept
        // an absent side.
        if (e.ratio == query.ratio && e.process == query.process && matches(e.reactant, query.reactant) &&
            matches(e.product, query.product) && matches(e.regime, query.regime) &&
            matches(e.context, query.context)) {
            candidates.push_back(&e);
        }
    }
    if (candidates.empty()) return FractionationNone{};

    keep_best(candidates, [&](const FractionationEntry& e) { return range_fit(e, query); });
    keep_best(candidates, specificity);

    // A tie is reported with the citations of the tied entries instead of being settled by their
    // order in the database.
    if (candidates.size() > 1) {
        std::string message = "`" + std::string(query.process) + "` on `" + std::string(query.ratio) +
                              "` matches " + std::to_string(candidates.size()) + " entries equally well: ";
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (i > 0) message += " / ";
            message += candidates[i]->citation;
        }
        message += ". The database has not decided between them";
        return FractionationUndecided{std::move(message)};
    }

    const FractionationEntry& chosen = *candidates.front();
    FractionationFound found{chosen.database, chosen.citation, std::nullopt, chosen.alpha};
    // True only if no matching entry scored above 0 for range; otherwise the first `keep_best`
    // would have dropped this one.
    if (contradicted(chosen, query)) {
        found.warning = "`" + chosen.citation + "` was measured within " + range_list(chosen) +
                        " and is applied outside it";
    }
    return found;
}

}  // namespace zrl::engine
