#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock, wrapping at 2^32; callers take the
// value as signed 32-bit and compare differences.
std::uint32_t GetTickCount();

// Nanoseconds of the monotonic clock, for finer intervals than a tick.
std::int64_t MonotonicNanoseconds();

} // namespace platform
