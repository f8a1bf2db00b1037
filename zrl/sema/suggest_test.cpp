/*
 * Pins the exact help texts for unknown names and the edit distance behind them. One table of
 * cases runs through both suggest_name and NameTable, so the direct path and the table with its
 * cached list cannot drift apart. A large generated table then takes suggest_name as the reference
 * for NameTable, and another test adds names between look-ups. The distance itself is held to
 * known values and, on random strings, to a plain full-table computation kept here.
 */
#include "zrl/sema/suggest.h"

#include <gtest/gtest.h>

#include <random>

#include "zrl/sema/block_catalogue.h"

namespace zrl::sema {
namespace {

// The 31 block keywords in byte order, which puts MODEL before MONTE_CARLO because D sorts before
// N. A keyword added to the catalogue must be added here too, at its sorted place.
constexpr std::string_view kAllKeywords =
    "known: ADSORPTION, CONDITIONS, DATABASE, DATASET, EXCHANGE, EXPORT, FIT, FRACTIONATION, IDENTIFY, "
    "INITIAL, ISOTOPES, KINETICS, LAW, META, MODEL, MONTE_CARLO, OUTPUT, PARAMETERS, PHREEQC, PLOT, PROCESS, "
    "RAYLEIGH, REPORT, RESERVOIR, SAMPLE, SENSITIVITY, SOLUTION, SPECIES, STANDARD, TITLE, UNITS";

struct Case {
    std::string_view unknown;
    std::vector<std::string_view> candidates;
    std::string_view help;
};

std::vector<std::string_view> keywords() {
    return {block_keywords().begin(), block_keywords().end()};
}

// A swap of neighbours costs two edits: RESERVIOR is 2 from RESERVOIR, just within
// kSuggestionDistance, while proces is 1 from PROCESS once folded. Counted in bytes, the accented
// word would be 4 from ete and refused; counted in characters it is 2.
std::vector<Case> cases() {
    return {
        {"RESERVIOR", keywords(), "did you mean `RESERVOIR`?"},
        {"proces", keywords(), "did you mean `PROCESS`?"},
        {"xyz", keywords(), kAllKeywords},
        {"ocean", {"Ocean"}, "did you mean `Ocean`?"},
        {"Ocean3", {"Ocean1", "Ocean2"}, "did you mean `Ocean1`?"},
        // A later candidate wins only when strictly closer.
        {"Ocean3", {"Ocean12", "Ocean1", "Ocean3x"}, "did you mean `Ocean1`?"},
        {"Ocean3", {"Ocean12", "ocean3"}, "did you mean `ocean3`?"},
        {"abc", {"xyz"}, "known: xyz"},
        {"abc", {"xbz"}, "did you mean `xbz`?"},
        {"abc", {}, "nothing of that kind is declared"},
        {"", {}, "nothing of that kind is declared"},
        {"", {"ab"}, "did you mean `ab`?"},
        {"", {"abc"}, "known: abc"},
        // Lengths three apart never qualify, even when one contains the other.
        {"ab", {"abcde"}, "known: abcde"},
        {"abcde", {"ab"}, "known: ab"},
        // Byte order, ignoring the folding; duplicates kept.
        {"qqqqqq", {"alpha", "Zeta", "beta", "alpha"}, "known: Zeta, alpha, alpha, beta"},
        // Characters, not bytes: each accented letter is one edit.
        {"\xC3\xA9t\xC3\xA9", {"ete"}, "did you mean `ete`?"},
        {"\xC3\x89"
         "COLE",
         {"\xC3\xA9"
          "cole"},
         "did you mean `\xC3\xA9"
         "cole`?"},
        // Greek capitals fold to their small letters.
        {"\xCE\x94\xCE\x95\xCE\x9B\xCE\xA4\xCE\x91",
         {"\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB1"},
         "did you mean `\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB1`?"},
        // The dotted capital I lower-cases to two characters (i and a combining dot).
        {"\xC4\xB0", {"i\xCC\x87"}, "did you mean `i\xCC\x87`?"},
        {"\xC4\xB0xyz", {"i"}, "known: i"},
    };
}

TEST(SuggestName, Table) {
    for (const Case& c : cases()) {
        EXPECT_EQ(suggest_name(c.unknown, c.candidates), c.help) << c.unknown;
    }
}

TEST(SuggestName, OwnedCandidates) {
    // A vector of std::string selects the overload for owned names. After folding, Ocean1 is at
    // distance 1 and Ocean2 at 0, so the later candidate wins.
    const std::vector<std::string> owned = {"Ocean1", "Ocean2"};
    EXPECT_EQ(suggest_name("ocean2", owned), "did you mean `Ocean2`?");
}

TEST(NameTable, AgreesWithSuggestName) {
    for (const Case& c : cases()) {
        const NameTable table(c.candidates);
        EXPECT_EQ(table.suggest(c.unknown), c.help) << c.unknown;
        // The cached list gives the same text again.
        EXPECT_EQ(table.suggest(c.unknown), c.help) << c.unknown;
    }
    EXPECT_EQ(block_keyword_table().suggest("xyz"), kAllKeywords);
    // Folded, the text lacks just the final s of KINETICS, one edit.
    EXPECT_EQ(block_keyword_table().suggest("Kinetic"), "did you mean `KINETICS`?");
}

// A large table of similar names, where most candidates are set aside by their characters
// before any distance: the first nearest name is still the one found.
TEST(NameTable, LargeTableOfSimilarNamesAgreesWithSuggestName) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("Tank" + std::to_string(i));
    names.push_back("k12");
    names.push_back("Zeta");
    // The views point into the strings of names, so names must not grow or change from here on.
    std::vector<std::string_view> views(names.begin(), names.end());
    const NameTable table(views);
    // Tank12345 is one edit from Tank1234, Tank1235 and others, so the list order decides. zz and
    // 0 are more than two edits from all names and get the full list.
    for (std::string_view unknown : {"Tnak1234", "Tank12345", "tank77", "Tank", "zz", "k1", "Zetas",
                                     "Tank2999", "Tamk299", "T4nk10", "0"}) {
        EXPECT_EQ(table.suggest(unknown), suggest_name(unknown, views)) << unknown;
    }
}

TEST(NameTable, AddingANameRenewsTheKnownList) {
    NameTable table;
    // A look-up comes before each add(), so a text kept from before the addition would show in the
    // next expectation.
    EXPECT_EQ(table.suggest("zzzzzz"), "nothing of that kind is declared");
    table.add("beta");
    EXPECT_EQ(table.suggest("zzzzzz"), "known: beta");
    table.add("alpha");
    EXPECT_EQ(table.suggest("zzzzzz"), "known: alpha, beta");
    EXPECT_EQ(table.suggest("alpah"), "did you mean `alpha`?");
    EXPECT_EQ(table.size(), 2u);
}

// The classic full table, as the reference for the banded computation.
size_t full_distance(std::u32string_view a, std::u32string_view b) {
    // Two rows suffice because row i depends on row i - 1 alone. prev[j] is the distance from the
    // first i - 1 characters of a to the first j of b.
    std::vector<size_t> prev(b.size() + 1);
    std::vector<size_t> cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    // The last swap left the finished row in prev. With an empty a no row is computed and this is
    // b.size(), the insertions needed.
    return prev[b.size()];
}

TEST(EditDistance, KnownValues) {
    // k to s, e to i and an added g make 3. With the bound at 2 the result need not be 3, merely
    // above 2.
    EXPECT_EQ(edit_distance("kitten", "sitting", 3), 3u);
    EXPECT_GT(edit_distance("kitten", "sitting", 2), 2u);
    EXPECT_EQ(edit_distance("", "", 0), 0u);
    EXPECT_EQ(edit_distance("abc", "", 5), 3u);
    EXPECT_EQ(edit_distance("abc", "abc", 0), 0u);
    EXPECT_GT(edit_distance("abc", "abd", 0), 0u);
    EXPECT_EQ(edit_distance("flaw", "lawn", 2), 2u);
    // No folding here: case counts.
    EXPECT_EQ(edit_distance("Ocean", "ocean", 2), 1u);
    // Characters, not bytes.
    EXPECT_EQ(edit_distance("\xE2\x80\xB0", "x", 1), 1u);
    // Here bound + 1 would wrap to 0, yet the exact distance is expected.
    EXPECT_EQ(edit_distance("abc", "xyz", SIZE_MAX), 3u);
}

TEST(EditDistance, BandedAgreesWithFullTable) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> length(0, 9);
    // Three letters and at most nine characters make chance matches frequent, so the distances
    // fall on both sides of the bounds tried below.
    std::uniform_int_distribution<int> letter(0, 2);
    for (int round = 0; round < 20000; ++round) {
        std::string a;
        std::string b;
        for (int n = length(rng); n > 0; --n) a.push_back(static_cast<char>('a' + letter(rng)));
        for (int n = length(rng); n > 0; --n) b.push_back(static_cast<char>('a' + letter(rng)));
        const size_t exact =
            full_distance(std::u32string(a.begin(), a.end()), std::u32string(b.begin(), b.end()));
        for (size_t bound = 0; bound <= 4; ++bound) {
            const size_t d = edit_distance(a, b, bound);
            if (exact <= bound) {
                ASSERT_EQ(d, exact) << a << " " << b << " bound " << bound;
            } else {
                ASSERT_GT(d, bound) << a << " " << b << " bound " << bound;
            }
        }
    }
}

}  // namespace
}  // namespace zrl::sema
