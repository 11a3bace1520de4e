/*
 * Reads the system's monotonic and processor-time clocks and scales them to whole units; only the
 * millisecond tick count carries a settable offset.
 */
#include "platform/process/Ticks.h"

#include <atomic>

#include <time.h>

namespace platform {

std::int64_t MonotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts); // served by the vDSO: no system call
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

std::atomic<std::uint32_t> tickOffset{0};

std::uint32_t ClockTicks()
{
    return std::uint32_t(MonotonicNanoseconds() / 1000000);
}

} // namespace

std::uint32_t GetTickCount()
{
    return ClockTicks() + tickOffset.load(std::memory_order_relaxed);
}

void SetTickCount(std::uint32_t ticks)
{
    // Unsigned arithmetic wraps: for ticks 4294967290 at clock 1000 the offset is 4294966290, and
    // 6 ms later GetTickCount gives 0.
    tickOffset.store(ticks - ClockTicks(), std::memory_order_relaxed);
}

std::int64_t MonotonicMicroseconds()
{
    return MonotonicNanoseconds() / 1000;
}

std::int64_t ProcessorMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace platform
