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
    // From the queued engine's threads, several at once.
    void Started(std::int64_t transfers) { Transfers.fetch_add(transfers, std::memory_order_relaxed); }
    // From the program's own thread while no other starts any (the classic
    // passes, the holes' writes): no locked instruction beside each transfer.
    void StartedOne() { Transfers.store(Transfers.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
};

inline IoCounts Counted;

} // namespace engine
