/*
 * Runs find_fractionation on small databases built in memory and checks which entry it picks, or
 * why it picks none. Ratio and process must match exactly; among the entries left, the fit of the
 * measured ranges counts first and the specificity of the optional texts second. The tests start
 * from entry() and query(), which agree on ratio and process, and then change just the fields
 * under test. found() unwraps the answer where a single winner is expected.
 */
#include "zrl/engine/fractionation_lookup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zrl::engine {
namespace {

// Matches query() as it stands, with all optional texts and both ranges left empty, so a test sets
// only what should make the difference.
FractionationEntry entry(std::string citation, double alpha = 0.999) {
    FractionationEntry e;
    e.citation = std::move(citation);
    e.database = "db";
    e.alpha = alpha;
    e.ratio = "53Cr/52Cr";
    e.process = "reduction";
    return e;
}

FractionationQuery query() {
    FractionationQuery q;
    q.ratio = "53Cr/52Cr";
    q.process = "reduction";
    return q;
}

// ADD_FAILURE marks the test as failed without ending it, which is what allows its use in a
// function that returns a value. The caller then goes on with an empty result.
FractionationFound found(const FractionationChoice& c) {
    if (const auto* f = std::get_if<FractionationFound>(&c)) return *f;
    ADD_FAILURE() << "not found";
    return {};
}

TEST(FractionationLookup, NoCandidateIsNone) {
    IsotopeDatabase db;
    EXPECT_TRUE(std::holds_alternative<FractionationNone>(find_fractionation(db, query())));
    db.fractionations.push_back(entry("a"));
    db.fractionations.back().process = "Reduction";  // process compares byte for byte
    EXPECT_TRUE(std::holds_alternative<FractionationNone>(find_fractionation(db, query())));
    // Restores the process first, so that only the letter case of the ratio can cause the next
    // miss.
    db.fractionations.back().process = "reduction";
    db.fractionations.back().ratio = "53cr/52Cr";
    EXPECT_TRUE(std::holds_alternative<FractionationNone>(find_fractionation(db, query())));
}

TEST(FractionationLookup, OptionalTextsMatchIgnoringAsciiCase) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("a"));
    db.fractionations.back().regime = "Kinetic";
    db.fractionations.back().reactant = "CRO4-2";
    auto q = query();
    q.regime = "kinetic";
    q.reactant = "CrO4-2";
    EXPECT_EQ(found(find_fractionation(db, q)).citation, "a");
    // Entry and query now both name a regime and the two differ, so the entry drops out although
    // its reactant still matches.
    q.regime = "equilibrium";
    EXPECT_TRUE(std::holds_alternative<FractionationNone>(find_fractionation(db, q)));
    q.regime.reset();  // absent in the query matches anything
    EXPECT_EQ(found(find_fractionation(db, q)).citation, "a");
}

TEST(FractionationLookup, MoreSpecificEntryWins) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("general", 0.998));
    // Added second, so that winning by load order alone cannot pass the test.
    db.fractionations.push_back(entry("specific", 0.997));
    db.fractionations.back().reactant = "CrO4-2";
    auto q = query();
    q.reactant = "CrO4-2";
    const auto f = found(find_fractionation(db, q));
    EXPECT_EQ(f.citation, "specific");
    EXPECT_EQ(f.alpha, 0.997);
    EXPECT_EQ(f.database, "db");
    EXPECT_FALSE(f.warning);
}

TEST(FractionationLookup, SpecificityWeights) {
    // product (4) beats context (2) + regime (1).
    IsotopeDatabase db;
    db.fractionations.push_back(entry("ctx+regime"));
    db.fractionations.back().context = "natural";
    db.fractionations.back().regime = "kinetic";
    db.fractionations.push_back(entry("product"));
    db.fractionations.back().product = "Cr+3";
    // The query names none of these texts, so the weights count what an entry states, not what the
    // query asked for. One text worth 4 beats two worth 2 + 1 = 3.
    EXPECT_EQ(found(find_fractionation(db, query())).citation, "product");
}

TEST(FractionationLookup, EqualEntriesAreUndecided) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("Smith 2001"));
    db.fractionations.push_back(entry("Jones 2010"));
    // Load order does not break a tie. It only sets the order of the citations in the message.
    auto c = find_fractionation(db, query());
    ASSERT_TRUE(std::holds_alternative<FractionationUndecided>(c));
    EXPECT_EQ(std::get<FractionationUndecided>(c).message,
              "`reduction` on `53Cr/52Cr` matches 2 entries equally well: Smith 2001 / Jones 2010. "
              "The database has not decided between them");
}

TEST(FractionationLookup, RangeWithUnknownConditionFits) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("no range"));
    db.fractionations.push_back(entry("ranged"));
    db.fractionations.back().temperature_range = std::pair{273.15, 298.15};
    // The query gives no temperature, so nothing places it outside the range. The ranged entry
    // then ranks above the one without a range and carries no warning.
    const auto f = found(find_fractionation(db, query()));
    EXPECT_EQ(f.citation, "ranged");
    EXPECT_FALSE(f.warning);
}

TEST(FractionationLookup, OutsideRangeWarnsWithEveryRange) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("Cr study"));
    db.fractionations.back().temperature_range = std::pair{273.15, 298.15};
    db.fractionations.back().ph_range = std::pair{5.0, 8.0};
    auto q = query();
    q.temperature = 350.0;
    q.ph = 6.0;
    // 350 K lies above 298.15 while pH 6 lies within 5 to 8. One condition outside is enough for
    // the warning, which then names both ranges. As the only candidate, the entry is still
    // returned.
    const auto f = found(find_fractionation(db, q));
    EXPECT_EQ(f.warning,
              "`Cr study` was measured within 273.15 to 298.15 K, pH 5 to 8 and is applied outside it");
}

TEST(FractionationLookup, PhOnlyWarning) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("acid"));
    db.fractionations.back().ph_range = std::pair{1.0, 2.5};
    auto q = query();
    q.ph = 7.0;
    EXPECT_EQ(found(find_fractionation(db, q)).warning,
              "`acid` was measured within pH 1 to 2.5 and is applied outside it");
}

TEST(FractionationLookup, RangeFitBeatsSpecificity) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("A"));
    db.fractionations.back().temperature_range = std::pair{273.15, 298.15};
    // The reactant makes A the more specific entry, but 350 K is outside its range, so B, which
    // has no range to violate, ranks above it.
    db.fractionations.back().reactant = "CrO4-2";
    db.fractionations.push_back(entry("B"));
    auto q = query();
    q.temperature = 350.0;
    const auto f = found(find_fractionation(db, q));
    EXPECT_EQ(f.citation, "B");
    EXPECT_FALSE(f.warning);
}

TEST(FractionationLookup, NanNeverLiesOutside) {
    IsotopeDatabase db;
    db.fractionations.push_back(entry("nan bound"));
    db.fractionations.back().temperature_range = std::pair{std::nan(""), 298.15};
    db.fractionations.push_back(entry("plain"));
    auto q = query();
    // Comparisons with NaN are false, so 200 is not below the NaN bound, nor is it above 298.15.
    // The entry therefore counts as fitting its range.
    q.temperature = 200.0;
    EXPECT_EQ(found(find_fractionation(db, q)).citation, "nan bound");  // fit 2 beats 1
    // The same from the other side: a NaN temperature is neither below 273.15 nor above 298.15, so
    // a proper range fits as well.
    q.temperature = std::nan("");
    db.fractionations[0].temperature_range = std::pair{273.15, 298.15};
    const auto f = found(find_fractionation(db, q));
    EXPECT_EQ(f.citation, "nan bound");
    EXPECT_FALSE(f.warning);
}

}  // namespace
}  // namespace zrl::engine
