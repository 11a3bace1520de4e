#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace engine {

// The transfer times of one pass, in nanoseconds; all 0 when it made none.
struct LatencySummary {
    std::int64_t Count = 0;
    std::int64_t Min = 0;
    std::int64_t Mean = 0;
    std::int64_t P50 = 0;
    std::int64_t P90 = 0;
    std::int64_t P99 = 0;
    std::int64_t Max = 0;
};

// A log-linear histogram of nanoseconds: exact below 256, then 128 buckets
// to each power of two, so that a bucket's middle lies within 1/256 of every
// value in it. Fixed in size and never allocating, so that Add can run
// inside a pass's loop: a few instructions, no branch on the data's size.
class LatencyHistogram {
public:
    static constexpr int kSubBucketBits = 7;
    static constexpr std::uint64_t kSubBuckets = 1u << kSubBucketBits;
    // Times from 2^41 ns (about 37 minutes) on share the top bucket; min,
    // max and mean stay exact.
    static constexpr int kTopBit = 40;
    static constexpr std::size_t kBucketCount = (kTopBit - kSubBucketBits + 2) * kSubBuckets;

    void Clear();

    void Add(std::uint64_t nanoseconds)
    {
        ++count_;
        sum_ += nanoseconds;
        min_ = nanoseconds < min_ ? nanoseconds : min_;
        max_ = nanoseconds > max_ ? nanoseconds : max_;
        ++counts_[Index(nanoseconds)];
    }

    // Another histogram of the same pass (another thread's), bucket by bucket.
    void AddHistogram(const LatencyHistogram& other);

    std::uint64_t Count() const { return count_; }
    // How many times fell in each bucket, by Index; Middle(i) is the time
    // that bucket i stands for.
    std::span<const std::uint32_t> Counts() const { return counts_; }
    // The nearest-rank percentile (perMille 500 is the median), as the
    // middle of its bucket kept within [min, max]; 0 when empty.
    std::int64_t Percentile(int perMille) const;
    LatencySummary Summary() const;

    static std::size_t Index(std::uint64_t value)
    {
        constexpr std::uint64_t kTop = (std::uint64_t(1) << (kTopBit + 1)) - 1;
        value = value < kTop ? value : kTop;
        // Below 256 the value itself; from there on its top 8 bits, after
        // 128 buckets for each power of two passed.
        const int shift = int(std::bit_width(value | 0xff)) - (kSubBucketBits + 1);
        return std::size_t(shift) * kSubBuckets + std::size_t(value >> shift);
    }

    // The value a bucket stands for: the middle of its range.
    static std::uint64_t Middle(std::size_t index);

private:
    std::array<std::uint32_t, kBucketCount> counts_{};
    std::uint64_t count_ = 0;
    std::uint64_t sum_ = 0;
    std::uint64_t min_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t max_ = 0;
};

} // namespace engine
