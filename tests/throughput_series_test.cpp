// The bytes of a pass over its time: intervals that widen as the pass goes
// on, and bytes that always add up.

#include "engine/ThroughputSeries.h"

#include <gtest/gtest.h>

#include <numeric>

using engine::ThroughputSeries;

namespace {

// One transfer of `bytes` every `stepUs` for `durationUs`.
ThroughputSeries Steady(std::int64_t durationUs, std::int64_t stepUs, std::int64_t bytes)
{
    ThroughputSeries series;
    series.Clear();
    for (std::int64_t t = stepUs; t <= durationUs; t += stepUs)
        series.Add(t, bytes);
    return series;
}

} // namespace

// A pass of 47 ms and one of 20 minutes both end with half to all of the
// array in use, and every byte in it.
TEST(ThroughputSeries, AnyPassLengthFillsHalfToAllOfTheIntervals)
{
    const struct {
        std::int64_t durationUs, stepUs;
    } cases[] = {
        {47000, 10},                  // a cached pass
        {5000000, 900},               // a few seconds on a disk
        {20LL * 60 * 1000000, 50000}, // twenty minutes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.durationUs);
        const ThroughputSeries series = Steady(c.durationUs, c.stepUs, 32768);
        EXPECT_GE(series.Bytes().size(), std::size_t(ThroughputSeries::kCapacity / 2));
        EXPECT_LE(series.Bytes().size(), std::size_t(ThroughputSeries::kCapacity));
        EXPECT_EQ(series.Total(), c.durationUs / c.stepUs * 32768);
        // The last transfer lies in the last interval.
        EXPECT_EQ(std::int64_t(series.Bytes().size() - 1), c.durationUs / series.IntervalUs());
    }
}

// A stall shows where it happened: no bytes in the intervals it covers.
TEST(ThroughputSeries, AStallIsEmptyIntervalsAtItsPlace)
{
    ThroughputSeries series;
    series.Clear();
    for (std::int64_t t = 100; t <= 1000000; t += 100) {
        if (t < 400000 || t >= 600000) // 200 ms without a transfer
            series.Add(t, 4096);
    }
    const auto bytes = series.Bytes();
    const std::int64_t width = series.IntervalUs();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::int64_t begin = std::int64_t(i) * width, end = begin + width;
        if (begin >= 400000 + 100 && end <= 600000) {
            EXPECT_EQ(bytes[i], 0) << i;
        } else if (end <= 400000 || begin >= 600000) {
            EXPECT_GT(bytes[i], 0) << i;
        }
    }
}

// Threads' series of one pass add up interval by interval, whatever the
// widths each reached.
TEST(ThroughputSeries, SeriesOfThreadsAddUp)
{
    const ThroughputSeries longer = Steady(3000000, 100, 4096);
    const ThroughputSeries shorter = Steady(20000, 10, 4096);
    for (const auto& [into, from] : {std::pair{longer, shorter}, std::pair{shorter, longer}}) {
        ThroughputSeries sum = into;
        sum.AddSeries(from);
        EXPECT_EQ(sum.Total(), longer.Total() + shorter.Total());
        EXPECT_EQ(sum.IntervalUs(), longer.IntervalUs());
        EXPECT_EQ(sum.Bytes().size(), longer.Bytes().size());
    }
}
