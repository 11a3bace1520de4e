// The time a run has left, as the terminal's progress line tells it: what
// it goes by at each point of a run, and how it is written.

#include "shell/cli/TimeLeft.h"

#include "engine/RunSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using engine::Cell;
using shell::TimeLeft;

namespace {

constexpr std::int64_t kSecond = 1000000;

void Expect(const TimeLeft& left, std::int64_t now, int pass, double seconds, bool bound)
{
    const TimeLeft::Estimate estimate = left.At(now);
    EXPECT_EQ(estimate.Pass, pass);
    EXPECT_EQ(estimate.Passes, 8);
    EXPECT_EQ(estimate.Left, std::int64_t(seconds * double(kSecond)));
    EXPECT_EQ(estimate.Bound, bound);
}

// A whole run: the waits are known from the start; the pass under way by
// its share; the passes to come by their column's, the non-cached column
// unknown until one of its passes has a share.
TEST(TimeLeft, GoesByTheShareDoneTheColumnsMeanAndTheWaits)
{
    engine::BenchmarkSettings settings;
    TimeLeft left;
    left.Plan(engine::PlanOf(settings));

    left.PassBegins(Cell::CachedSequentialWrite, 0);
    Expect(left, 0, 1, 10, true);
    left.PassProgress(50, 1 * kSecond); // 2 s in all: 1 s left, and 2 s for each cached pass to come
    Expect(left, 1 * kSecond, 1, 1 + 3 * 2 + 10, true);
    left.PassEnds(2 * kSecond);
    left.WaitBegins(2 * kSecond);
    Expect(left, 4 * kSecond, 2, 3 * 2 + 3 + 5, true);

    left.PassBegins(Cell::CachedSequentialRead, 7 * kSecond);
    left.PassEnds(8 * kSecond);
    left.PassBegins(Cell::CachedRandomWrite, 8 * kSecond);
    left.PassEnds(11 * kSecond); // the column's mean: (2 + 1 + 3) / 3 s
    left.WaitBegins(11 * kSecond);
    left.PassBegins(Cell::CachedRandomRead, 16 * kSecond);
    left.PassEnds(18 * kSecond);

    left.PassBegins(Cell::DirectSequentialWrite, 18 * kSecond);
    Expect(left, 18 * kSecond, 5, 0, true);
    left.PassProgress(25, 19 * kSecond); // 4 s in all: every pass has something to go by
    Expect(left, 19 * kSecond, 5, 3 + 3 * 4, false);
    // Past its own estimate, a pass has nothing more to give.
    Expect(left, 30 * kSecond, 5, 3 * 4, false);
}

TEST(TimeLeft, CdTestHasTwoPassesAndNoWaits)
{
    engine::BenchmarkSettings settings;
    settings.CdTest = true;
    TimeLeft left;
    left.Plan(engine::PlanOf(settings));
    left.PassBegins(Cell::CachedSequentialRead, 0);
    left.PassEnds(3 * kSecond);
    const TimeLeft::Estimate estimate = left.At(3 * kSecond);
    EXPECT_EQ(estimate.Pass, 2);
    EXPECT_EQ(estimate.Passes, 2);
    EXPECT_EQ(estimate.Left, 3 * kSecond);
    EXPECT_FALSE(estimate.Bound);
}

TEST(TimeLeft, IsWrittenInWholeSecondsRoundedUp)
{
    const struct {
        std::int64_t micros;
        const char* text;
    } cases[] = {
        {0, "0 s"},
        {1, "1 s"},
        {59 * kSecond, "59 s"},
        {59 * kSecond + 1, "1 min 00 s"},
        {185 * kSecond, "3 min 05 s"},
        {3599 * kSecond, "59 min 59 s"},
        {(2 * 3600 + 10 * 60 + 30) * kSecond, "2 h 10 min"},
    };
    for (const auto& c : cases) {
        char text[24];
        const int n = TimeLeft::Format(c.micros, text, sizeof text);
        EXPECT_EQ(std::string(text, std::size_t(n)), c.text) << c.micros;
    }
}

} // namespace
