#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock, wrapping at 2^32; callers take the
// value as signed 32-bit and compare differences. The waits take their
// time from here alone.
std::uint32_t GetTickCount();

// From now on GetTickCount reads `ticks`, and goes on from there: the
// count of a machine up for 49.7 days, for a test of the wrap.
void SetTickCount(std::uint32_t ticks);

// Microseconds of the monotonic clock: the passes' own timing, fine enough
// for a pass that the page cache serves in a few milliseconds.
std::int64_t MonotonicMicroseconds();

// Nanoseconds of the same clock, for the time of one transfer. Served by
// the vDSO: no system call.
std::int64_t MonotonicNanoseconds();

// Microseconds of processor time the whole process (all its threads) has
// used: a system call, for outside a pass's loop only.
std::int64_t ProcessorMicroseconds();

} // namespace platform
