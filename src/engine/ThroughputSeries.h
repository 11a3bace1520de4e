#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace engine {

// The bytes a pass moved in each interval of the monotonic clock, from its
// start: a picture of its throughput over time. The intervals start a few
// microseconds wide; when a pass outgrows the array, neighbours are merged
// and the width doubles, so that a pass of milliseconds and one of twenty
// minutes alike end with between half and all of the array in use. Fixed in
// size: Add runs inside a pass's loop, a shift and an add.
class ThroughputSeries {
public:
    static constexpr int kCapacity = 1024;
    static constexpr int kFirstShift = 2; // 4 microseconds

    void Clear();

    // A transfer that ended `offsetUs` after the pass's start moved `bytes`.
    void Add(std::int64_t offsetUs, std::int64_t bytes)
    {
        std::int64_t index = (offsetUs < 0 ? 0 : offsetUs) >> shift_;
        while (index >= kCapacity) {
            Merge();
            index >>= 1;
        }
        bytes_[std::size_t(index)] += bytes;
        count_ = index >= count_ ? int(index) + 1 : count_;
    }

    // Another series of the same pass (another thread's), interval by interval.
    void AddSeries(const ThroughputSeries& other);

    std::int64_t IntervalUs() const { return std::int64_t(1) << shift_; }
    // The intervals from the pass's start to its last transfer.
    std::span<const std::int64_t> Bytes() const { return {bytes_.data(), std::size_t(count_)}; }
    std::int64_t Total() const;

private:
    void Merge();

    std::array<std::int64_t, kCapacity> bytes_{};
    int shift_ = kFirstShift;
    int count_ = 0;
};

} // namespace engine
