#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

// How many times the passes opened the test file and started a transfer on
// it, since the program started: what a test reads to see that an abort
// moved nothing more. Relaxed counters, cheap enough for any loop, and
// safe from the queued engine's threads.
struct IoCounts {
    std::atomic<std::int64_t> Opens{0};
    std::atomic<std::int64_t> Transfers{0};

    void Opened() { Opens.fetch_add(1, std::memory_order_relaxed); }
    void Started(std::int64_t transfers = 1) { Transfers.fetch_add(transfers, std::memory_order_relaxed); }
};

inline IoCounts Counted;

} // namespace engine
