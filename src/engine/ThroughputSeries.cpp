/*
 * Folds a pass's byte counts into wider intervals and joins the series of several threads, first
 * widening this one until its intervals are no finer than the other's. Merging moves bytes between
 * intervals but keeps their sum.
 */
#include "ThroughputSeries.h"

#include <numeric>

namespace engine {

void ThroughputSeries::Clear()
{
    bytes_.fill(0);
    shift_ = kFirstShift;
    count_ = 0;
}

void ThroughputSeries::Merge()
{
    for (int i = 0; i < kCapacity / 2; ++i)
        bytes_[std::size_t(i)] = bytes_[std::size_t(2 * i)] + bytes_[std::size_t(2 * i + 1)];
    std::fill(bytes_.begin() + kCapacity / 2, bytes_.end(), 0);
    ++shift_;
    // Rounds up, so that an odd last interval is kept: 5 in use become 3.
    count_ = (count_ + 1) / 2;
}

void ThroughputSeries::AddSeries(const ThroughputSeries& other)
{
    while (shift_ < other.shift_)
        Merge();
    // Each of the other's intervals lies whole inside one of ours.
    const int factor = shift_ - other.shift_;
    for (int i = 0; i < other.count_; ++i) {
        const int index = i >> factor;
        bytes_[std::size_t(index)] += other.bytes_[std::size_t(i)];
        count_ = index >= count_ ? index + 1 : count_;
    }
}

std::int64_t ThroughputSeries::Total() const
{
    return std::accumulate(bytes_.begin(), bytes_.begin() + count_, std::int64_t(0));
}

} // namespace engine
