#pragma once
// How many processors this process may run on.

namespace quarnel::platform {

// The processors the system lets this process use (its affinity: fewer than
// the machine has under `taskset`, a container's limit or a job object), at
// least 1. Work split over more threads than this only waits for its turn.
int UsableProcessors();

} // namespace quarnel::platform
