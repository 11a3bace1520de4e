#pragma once

namespace bench {

// Heap allocations made while counting was on: through operator new, and
// through malloc, calloc and realloc (Qt's containers call malloc
// directly), the latter including the former.
struct AllocationCounts {
    long OperatorNew = 0;
    long Malloc = 0;
};

// False in a sanitizer build, whose runtime owns the allocator.
bool CountingAvailable();

void StartCounting();
AllocationCounts StopCounting();

} // namespace bench
