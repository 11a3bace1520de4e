// The transfer-time histogram against exact percentiles of known samples.

#include "engine/LatencyHistogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using engine::LatencyHistogram;

namespace {

// The nearest-rank percentile of sorted samples.
std::uint64_t Exact(const std::vector<std::uint64_t>& sorted, int perMille)
{
    // Rank is the sample count times the share, rounded up, and counted from 1: 8 samples at 500
    // per mille give (4000 + 999) / 1000 = 4, so sorted[3]. The samples must not be empty, since
    // rank 1 is read even then.
    const std::size_t rank = std::max<std::size_t>((sorted.size() * std::size_t(perMille) + 999) / 1000, 1);
    return sorted[rank - 1];
}

// Draws the logarithm evenly rather than the value, so each decade between low and high gets about
// the same share of samples. low must be above 0 for its logarithm to exist, and the fixed seed
// repeats the same samples on every run.
std::vector<std::uint64_t> LogSpread(std::size_t count, double low, double high, unsigned seed)
{
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> exponent(std::log(low), std::log(high));
    std::vector<std::uint64_t> samples;
    for (std::size_t i = 0; i < count; ++i)
        samples.push_back(std::uint64_t(std::exp(exponent(generator))));
    return samples;
}

} // namespace

// Every percentile asked for lands within 1 % of the exact one; min, max and
// mean are exact.
TEST(LatencyHistogram, PercentilesWithinOnePercentOfTheExactOnes)
{
    std::vector<std::uint64_t> oneToAMillion(1000000);
    std::iota(oneToAMillion.begin(), oneToAMillion.end(), 1);
    // A page-cache pass with a few transfers that met the device.
    std::vector<std::uint64_t> twoHumps(3000, 3100);
    // 45 slow transfers in 3045 put the jump between the 900th and the 990th per mille: rank 2741
    // still reads 3100, rank 3015 is the fifteenth slow one, 8014000.
    for (int i = 0; i < 45; ++i)
        twoHumps.push_back(8000000 + std::uint64_t(i) * 1000);
    const struct {
        const char* what;
        std::vector<std::uint64_t> samples;
    } cases[] = {
        {"1 to 10^6 ns, once each", oneToAMillion},
        {"log-uniform, 100 ns to 10 s", LogSpread(65536, 100, 1e10, 1)},
        {"log-uniform, 2 us to 40 us", LogSpread(8192, 2000, 40000, 2)},
        {"3000 at 3.1 us and 45 from 8 ms", twoHumps},
        {"one sample", {4711}},
        {"all equal", std::vector<std::uint64_t>(32, 123456789)},
        {"small values, exact", {0, 1, 2, 3, 200, 255, 256, 257}},
        {"past the top bucket", {1, std::uint64_t(1) << 45, std::uint64_t(1) << 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LatencyHistogram histogram;
        for (const std::uint64_t v : c.samples)
            histogram.Add(v);
        std::vector<std::uint64_t> sorted = c.samples;
        std::sort(sorted.begin(), sorted.end());
        // Values from 2^(kTopBit + 1) on share the last bucket with smaller ones, so no 1 % bound
        // can hold for them. The choice is made again for each percentile: in the last case 1 per
        // mille picks the sample 1, which must still be met closely.
        const bool beyondTop = sorted.back() >= std::uint64_t(1) << (LatencyHistogram::kTopBit + 1);
        for (const int perMille : {1, 100, 250, 500, 750, 900, 990, 999, 1000}) {
            SCOPED_TRACE(perMille);
            const double exact = double(Exact(sorted, perMille));
            const double got = double(histogram.Percentile(perMille));
            if (beyondTop && exact >= double(std::uint64_t(1) << (LatencyHistogram::kTopBit + 1)))
                EXPECT_GE(got, double(std::uint64_t(1) << LatencyHistogram::kTopBit)); // the top bucket: at least
            else if (sorted.back() < 256)
                EXPECT_EQ(got, exact);
            else
                EXPECT_LE(std::fabs(got - exact), exact * 0.01) << got << " against " << exact;
        }
        const engine::LatencySummary summary = histogram.Summary();
        EXPECT_EQ(summary.Count, std::int64_t(sorted.size()));
        EXPECT_EQ(summary.Min, std::int64_t(sorted.front()));
        EXPECT_EQ(summary.Max, std::int64_t(sorted.back()));
        // The 64-bit start value sets the type of the whole sum; 1 to 10^6 already adds up to
        // 500000500000. The division cuts off, so the mean expected there is 500000.
        const auto sum = std::accumulate(sorted.begin(), sorted.end(), std::uint64_t(0));
        EXPECT_EQ(summary.Mean, std::int64_t(sum / sorted.size()));
        // Percentiles are approximate while min and max are exact, so their order needs its own
        // check. With one sample of 4711 the chain leaves only 4711 for P50, P90 and P99.
        EXPECT_LE(summary.Min, summary.P50);
        EXPECT_LE(summary.P50, summary.P90);
        EXPECT_LE(summary.P90, summary.P99);
        EXPECT_LE(summary.P99, summary.Max);
    }
}

// Each bucket's middle lies within 1/256 of every value the bucket takes,
// and the buckets follow each other without a gap.
TEST(LatencyHistogram, BucketsCoverEveryValueInOrder)
{
    std::size_t last = 0;
    for (std::uint64_t v = 0; v < (std::uint64_t(1) << 20); ++v) {
        const std::size_t index = LatencyHistogram::Index(v);
        // An index may repeat or go up by one; a step back or a skipped bucket stops the test at
        // the first such value.
        ASSERT_TRUE(index == last || index == last + 1) << v;
        last = index;
        const double middle = double(LatencyHistogram::Middle(index));
        // The bound shrinks with the value: 0 allows no error at all, 1000 allows about 3.9.
        ASSERT_LE(std::fabs(middle - double(v)), double(v) / 256) << v;
    }
    // The loop above ends at 2^20, so the upper end is checked apart: the largest value below
    // 2^(kTopBit + 1) and the largest 64-bit value both belong in the last bucket.
    const std::uint64_t top = (std::uint64_t(1) << (LatencyHistogram::kTopBit + 1)) - 1;
    EXPECT_EQ(LatencyHistogram::Index(top), LatencyHistogram::kBucketCount - 1);
    EXPECT_EQ(LatencyHistogram::Index(~std::uint64_t(0)), LatencyHistogram::kBucketCount - 1);
}

TEST(LatencyHistogram, EmptyAndClearedGiveZeroes)
{
    LatencyHistogram histogram;
    EXPECT_EQ(histogram.Summary().Count, 0);
    EXPECT_EQ(histogram.Percentile(500), 0);
    histogram.Add(1000);
    histogram.Add(5000);
    histogram.Clear();
    // 7 is below both cleared values, so a maximum, count or bucket left over from them would show
    // as 5000, 3 or a P99 far above 7.
    histogram.Add(7);
    const engine::LatencySummary summary = histogram.Summary();
    EXPECT_EQ(summary.Count, 1);
    EXPECT_EQ(summary.Min, 7);
    EXPECT_EQ(summary.Max, 7);
    EXPECT_EQ(summary.P99, 7);
}
