#include "zrl/engine/flat_map.h"

#include <gtest/gtest.h>

namespace zrl::engine {
namespace {

// A hint is a guess: a stale one, past the end or at another key, still gives the entry of
// the key asked for (or none), and is moved to where that entry is.
TEST(FlatMap, HintedLookUpsCheckTheirHint) {
    FlatMap<int, double> map;
    map.assign(2, 20.0);
    map.assign(5, 50.0);
    struct Case {
        int key;
        std::size_t hint;
        const double* expected;
        std::size_t hint_after;
    } cases[] = {
        {5, 1, map.find(5), 1}, {5, 0, map.find(5), 1}, {2, 9, map.find(2), 0},
        {3, 0, nullptr, 0},     {7, 1, nullptr, 1},
    };
    for (auto c : cases) {
        EXPECT_EQ(map.find(c.key, c.hint), c.expected) << c.key;
        EXPECT_EQ(c.hint, c.hint_after) << c.key;
    }
    // Inserting before a hinted entry shifts it: the hint is corrected, not trusted.
    std::size_t hint = 0;
    map.at_hint(5, hint) = 55.0;
    EXPECT_EQ(hint, 1u);
    map.assign(1, 10.0);
    map.at_hint(5, hint) += 1.0;
    EXPECT_EQ(hint, 2u);
    EXPECT_EQ(*map.find(5), 56.0);
    std::size_t fresh = 0;
    map.at_hint(3, fresh) = 30.0;
    EXPECT_EQ(fresh, 2u);
    EXPECT_EQ(*map.find(3), 30.0);
    EXPECT_EQ(map.size(), 4u);
}

}  // namespace
}  // namespace zrl::engine
