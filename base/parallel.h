// Work split over threads: a count of workers suited to an amount of work, and a run of
// tasks on threads of their own that ends once all of them have.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

// The most workers a run is given: more cost more in start-up and memory than they save
// on the inputs at hand.
inline constexpr std::size_t kMaxWorkers = 8;

// The processors this process may run on (at least 1).
std::size_t available_processors();

// Workers for `items` units of work when each worker should have at least `least` of them:
// between 1 and min(available_processors(), kMaxWorkers).
std::size_t worker_count(std::size_t items, std::size_t least);

// Cuts `items` consecutive items into `runs` (at least one) runs of about equal weight, for
// as many workers: the first item of each run, then `items`. Run k starts at the first item
// that the weight before it puts at k / runs of the total or beyond, so an item outweighing
// its share leaves the runs after it empty. `weight(i)` is the weight of item i.
template <class Weight>
std::vector<std::size_t> balanced_runs(std::size_t items, std::size_t runs, const Weight& weight) {
    runs = runs == 0 ? 1 : runs;
    std::size_t total = 0;
    for (std::size_t i = 0; i < items; ++i) total += weight(i);
    std::vector<std::size_t> firsts;
    firsts.reserve(runs + 1);
    firsts.push_back(0);
    std::size_t before = 0;
    std::size_t item = 0;
    for (std::size_t k = 1; k < runs; ++k) {
        const std::size_t target = total / runs * k + total % runs * k / runs;
        while (item < items && before < target) before += weight(item++);
        firsts.push_back(item);
    }
    firsts.push_back(items);
    return firsts;
}

// Call once at start, before any thread: under an address-space limit (ulimit -v), keeps
// every thread on the one malloc arena. Each further arena reserves 64 MiB of address
// space, which a limited process needs for its data.
void share_one_arena_under_address_limit();

// Runs task(i) for every i in [0, n) and returns once every task has ended: task 0 on the
// calling thread, each other on a thread of its own (one the system refuses runs on the
// calling thread after task 0). When tasks throw, the failure of the lowest index is
// rethrown here, after all have ended.
template <class Task>
void run_parallel(std::size_t n, const Task& task) {
    if (n == 0) return;
    std::vector<std::exception_ptr> failures(n);
    const auto guarded = [&](std::size_t i) noexcept {
        try {
            task(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> refused;
    try {
        threads.reserve(n - 1);
        refused.reserve(n - 1);
    } catch (...) {
        // No room even for the lists: run everything here.
        for (std::size_t i = 0; i < n; ++i) guarded(i);
        for (auto& f : failures) {
            if (f) std::rethrow_exception(f);
        }
        return;
    }
    for (std::size_t i = 1; i < n; ++i) {
        try {
            threads.emplace_back(guarded, i);
        } catch (const std::system_error&) {
            refused.push_back(i);
        }
    }
    guarded(0);
    for (std::size_t i : refused) guarded(i);
    for (std::thread& t : threads) t.join();
    for (auto& f : failures) {
        if (f) std::rethrow_exception(f);
    }
}

}  // namespace base
