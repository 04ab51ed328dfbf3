#pragma once

#include <cstddef>
#include <functional>

// Spreads independent pieces of work over a few threads: the finders' hashing
// and their many small size measurements.
namespace parallel {

inline constexpr int kMaxThreads = 8;

// Threads worth using for `jobs` pieces: as many CPUs as the process may use, at most
// kMaxThreads, never more than the pieces.
int threadsFor(size_t jobs);

// Calls work(index, worker) for every index below `count`, on threadsFor(count)
// threads including the calling one; `worker` (0..threads-1) names the thread.
// Returns when every call has returned.
void forEach(size_t count, const std::function<void(size_t index, int worker)> &work);

} // namespace parallel
