/*
 * Checks that a parallel run covers each index once and surfaces the lowest failure, that weighted
 * cuts land where expected, and that worker counts stay within bounds on whatever machine runs the
 * tests.
 */
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace base {
namespace {

TEST(RunParallel, RunsEveryTaskOnceAndReturnsWhenAllHaveEnded) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 16u}) {
        std::vector<std::atomic<int>> runs(n);
        run_parallel(n, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i << " of " << n;
    }
}

TEST(RunParallel, RethrowsTheLowestFailureAfterEveryTaskHasEnded) {
    std::atomic<int> ended{0};
    try {
        run_parallel(6, [&](std::size_t i) {
            // Counted before the throw, so the two failing tasks are included in the 6 checked
            // below.
            ended.fetch_add(1);
            if (i == 4 || i == 2) throw std::runtime_error("task " + std::to_string(i));
        });
        FAIL() << "nothing was rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 2");
    }
    EXPECT_EQ(ended.load(), 6);
}

TEST(BalancedRuns, CutsAtEvenSharesOfTheWeight) {
    // For weights 10, 1, 1, 1 in two runs the total is 13 and the target 6; item 0 alone passes
    // it, so the second run starts at item 1.
    const struct {
        std::vector<std::size_t> weights;
        std::size_t runs;
        std::vector<std::size_t> firsts;
    } cases[] = {
        {{}, 3, {0, 0, 0, 0}},         {{1, 1, 1, 1}, 2, {0, 2, 4}},
        {{1, 1, 1}, 0, {0, 3}},        {{1, 1, 1}, 5, {0, 0, 1, 1, 2, 3}},
        {{10, 1, 1, 1}, 2, {0, 1, 4}}, {{1, 1, 10}, 3, {0, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(balanced_runs(c.weights.size(), c.runs, [&](std::size_t i) { return c.weights[i]; }),
                  c.firsts)
            << c.weights.size() << " items in " << c.runs;
    }
}

TEST(WorkerCount, StaysBetweenOneAndTheProcessorsByTheWorkEach) {
    // The upper bound depends on the machine, so the larger expectations are capped by it too.
    const std::size_t most = std::min(available_processors(), kMaxWorkers);
    EXPECT_EQ(worker_count(0, 100), 1u);
    EXPECT_EQ(worker_count(99, 100), 1u);
    EXPECT_EQ(worker_count(200, 100), std::min<std::size_t>(2, most));
    EXPECT_EQ(worker_count(1'000'000, 100), most);
    EXPECT_EQ(worker_count(5, 0), std::min<std::size_t>(5, most));
}

}  // namespace
}  // namespace base
