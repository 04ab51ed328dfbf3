/*
 * Runs independent jobs on a few threads, with the caller as worker 0; every thread pulls its next
 * index from one shared atomic counter.
 */
#include "finders/ParallelFor.h"

#include "platform/Processors.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace parallel {

int threadsFor(size_t jobs)
{
    const size_t threads = std::clamp<size_t>(size_t(platform::usableProcessorCount()), 1, size_t(kMaxThreads));
    // For example, 12 usable CPUs and 3 jobs: the clamp gives 8 and the min gives 3.
    return int(std::max<size_t>(1, std::min(threads, jobs)));
}

void forEach(size_t count, const std::function<void(size_t index, int worker)> &work)
{
    if (count == 0)
        return;
    std::atomic<size_t> next{0};
    auto run = [&](int worker) {
        for (size_t i = next++; i < count; i = next++)
            work(i, worker);
    };
    const int threads = threadsFor(count);
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(run, t);
    run(0);
    for (auto &t : pool)
        t.join();
}

} // namespace parallel
