#pragma once

namespace platform {

// The processors this process may run on: fewer than the machine has when it was
// started under `taskset` or in a container given a set of CPUs. Never below 1.
// Work spread over threads sizes itself by this, not by the machine's count.
int usableProcessorCount();

} // namespace platform
