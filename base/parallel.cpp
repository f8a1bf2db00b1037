/*
 * Sizes parallel work by the processors the scheduler grants this process, and holds malloc to one
 * arena when address space is limited.
 */
#include "base/parallel.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace base {

std::size_t available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t worker_count(std::size_t items, std::size_t least) {
    static const std::size_t processors = std::min(available_processors(), kMaxWorkers);
    // Division rounds down: 199 items with at least 100 each give one worker, and the clamp lifts
    // 0 to 1.
    const std::size_t by_work = least == 0 ? items : items / least;
    return std::clamp<std::size_t>(by_work, 1, processors);
}

void share_one_arena_under_address_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

}  // namespace base
