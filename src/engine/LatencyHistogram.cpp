/*
 * Merges histograms and turns bucket counts back into times. Percentile walks the buckets to the
 * wanted rank and takes that bucket's Middle, while count, mean, min and max come from running
 * totals that the bucket widths do not affect.
 */
#include "LatencyHistogram.h"

namespace engine {

void LatencyHistogram::Clear()
{
    counts_.fill(0);
    count_ = 0;
    sum_ = 0;
    min_ = std::numeric_limits<std::uint64_t>::max();
    max_ = 0;
}

void LatencyHistogram::AddHistogram(const LatencyHistogram& other)
{
    for (std::size_t i = 0; i < kBucketCount; ++i)
        counts_[i] += other.counts_[i];
    count_ += other.count_;
    sum_ += other.sum_;
    // An empty histogram changes nothing here, since its min is the largest value and its max 0.
    min_ = other.min_ < min_ ? other.min_ : min_;
    max_ = other.max_ > max_ ? other.max_ : max_;
}

std::uint64_t LatencyHistogram::Middle(std::size_t index)
{
    if (index < kSubBuckets)
        return index;
    // Undoes Index: bucket 400 has shift 2 and lower bound 144 << 2 = 576, covers 576 to 579 and
    // gives 577. Indexes under 128 return earlier because the subtraction would wrap.
    const std::size_t shift = index / kSubBuckets - 1;
    const std::uint64_t lower = std::uint64_t(index - shift * kSubBuckets) << shift;
    return lower + ((std::uint64_t(1) << shift) - 1) / 2;
}

std::int64_t LatencyHistogram::Percentile(int perMille) const
{
    if (count_ == 0)
        return 0;
    // Nearest rank: the smallest value with at least that share of the
    // values at or below it.
    std::uint64_t rank = (count_ * std::uint64_t(perMille) + 999) / 1000;
    // A perMille of 0 gives rank 0, raised here to the first value.
    rank = rank ? rank : 1;
    std::uint64_t seen = 0;
    std::size_t index = 0;
    while (index + 1 < counts_.size() && seen + counts_[index] < rank)
        seen += counts_[index++];
    std::uint64_t value = Middle(index);
    // A lone time of 579 has bucket middle 577; the clamp gives back 579.
    value = value < min_ ? min_ : value;
    value = value > max_ ? max_ : value;
    return std::int64_t(value);
}

LatencySummary LatencyHistogram::Summary() const
{
    if (count_ == 0)
        return {};
    return {std::int64_t(count_), std::int64_t(min_), std::int64_t(sum_ / count_), Percentile(500),
            Percentile(900),      Percentile(990),    std::int64_t(max_)};
}

} // namespace engine
