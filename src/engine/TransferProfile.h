#pragma once

#include <array>
#include <cstdint>

namespace engine {

// How one kind of pass moves its bytes: the size of each transfer, how many
// are kept in flight in each thread, and how many threads share the pass.
struct PassShape {
    std::int32_t BlockBytes = 32768;
    int QueueDepth = 1;
    int Threads = 1;

    bool operator==(const PassShape&) const = default;
};

// The ranges the command line checks; the presets keep within them.
inline constexpr std::int32_t kSmallestBlock = 4096;
inline constexpr std::int32_t kLargestBlock = 8 << 20;
inline constexpr int kDeepestQueue = 256;
inline constexpr int kMostThreads = 64;

enum class Preset { Classic, Ssd, SsdQueueDepth1, SsdThreads, Custom };

// A transfer profile: one shape for the two sequential passes, one for the
// two random ones. Classic is the passes as they always were: 32 KB, one
// transfer at a time, on the program's own thread, and with it every
// figure, text and report stays as it was.
struct TransferProfile {
    Preset Kind = Preset::Classic;
    PassShape Sequential;
    PassShape Random;

    bool IsClassic() const { return Sequential == PassShape{} && Random == PassShape{}; }
    const PassShape& For(bool random) const { return random ? Random : Sequential; }
};

// What moved a run's transfers: one pread/pwrite at a time on the program's
// thread (the classic profile), io_uring, or, where io_uring cannot be used
// (kernel.io_uring_disabled, a seccomp filter, an old kernel), a thread
// blocked in pread/pwrite for each transfer in flight.
enum class IoEngine { Sync, IoUring, WorkerThreads };
// "sync", "io_uring", "worker_threads": the record's names.
const char* EngineKey(IoEngine engine);

// The presets, in the order the window and --preset list them.
struct PresetRow {
    Preset Kind;
    const char* Key;  // --preset, the record
    const char* Name; // the window's drop-down, the drive line
    TransferProfile Profile;
};
inline constexpr std::array<PresetRow, 4> kPresets{{
    {Preset::Classic, "classic", "Classic", {Preset::Classic, {}, {}}},
    {Preset::Ssd, "ssd", "SSD", {Preset::Ssd, {1 << 20, 8, 1}, {4096, 32, 1}}},
    {Preset::SsdQueueDepth1, "ssd-q1", "SSD at depth 1", {Preset::SsdQueueDepth1, {1 << 20, 1, 1}, {4096, 1, 1}}},
    {Preset::SsdThreads, "ssd-threads", "SSD, many threads", {Preset::SsdThreads, {1 << 20, 8, 1}, {4096, 32, 4}}},
}};

// The preset's row, or none for a custom profile.
const PresetRow* PresetOf(Preset kind);
// "classic", ..., or "custom".
const char* ProfileKey(const TransferProfile& profile);

// "32k", "4k", "1m", "8m": a block size as --block-size takes it.
const char* BlockSizeText(std::int32_t bytes);

} // namespace engine
