/*
 * Estimates a run's remaining time from what its passes have taken so far. Plan clears the state,
 * the pass and wait calls record the times they are handed, and At adds up an estimate without
 * changing anything. The clock is never read here, so callers must pass times of one and the same
 * clock.
 */
#include "shell/cli/TimeLeft.h"

#include <algorithm>
#include <cstdio>

namespace shell {

void TimeLeft::Plan(const engine::RunPlan& plan)
{
    *this = TimeLeft();
    // Stored after the reset, which would wipe it.
    plan_ = plan;
}

void TimeLeft::PassBegins(engine::Cell cell, std::int64_t now)
{
    begun_[std::size_t(cell)] = true;
    inPass_ = true;
    current_ = cell;
    passStart_ = now;
    percent_ = 0;
    // A pass that begins ends the wait before it.
    waitEnd_ = -1;
}

void TimeLeft::PassProgress(int percent, std::int64_t now)
{
    percent_ = percent;
    percentAt_ = now;
}

void TimeLeft::PassEnds(std::int64_t now)
{
    // A second end in a row is ignored and not counted twice.
    if (!inPass_)
        return;
    inPass_ = false;
    const std::size_t column = std::size_t(engine::ColumnOf(current_));
    endedTime_[column] += now - passStart_;
    ++ended_[column];
}

void TimeLeft::WaitBegins(std::int64_t now)
{
    ++waitsBegun_;
    waitEnd_ = now + std::int64_t(plan_.WaitMilliseconds) * 1000;
}

std::int64_t TimeLeft::CurrentTotal() const
{
    // 25 percent after 2 s gives 8 s. Measured at the last report, not now, so the total holds
    // still between reports; 0 percent would divide by zero.
    return inPass_ && percent_ > 0 ? (percentAt_ - passStart_) * 100 / percent_ : -1;
}

std::int64_t TimeLeft::PassTime(engine::Cell cell) const
{
    const std::size_t column = std::size_t(engine::ColumnOf(cell));
    if (ended_[column] > 0)
        return endedTime_[column] / ended_[column];
    if (engine::ColumnOf(current_) == engine::ColumnOf(cell))
        return CurrentTotal();
    return -1;
}

TimeLeft::Estimate TimeLeft::At(std::int64_t now) const
{
    Estimate estimate;
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        if (!plan_.Runs[std::size_t(cell)])
            continue;
        ++estimate.Passes;
        if (begun_[std::size_t(cell)]) {
            ++estimate.Pass;
            continue;
        }
        const std::int64_t time = PassTime(engine::Cell(cell));
        if (time < 0)
            estimate.Bound = true;
        else
            estimate.Left += time;
    }
    // Between two passes, and in a wait, the next one is meant.
    if (!inPass_)
        estimate.Pass = std::min(estimate.Pass + 1, estimate.Passes);
    if (inPass_) {
        // Before its first share, the pass goes by its column's mean.
        const std::int64_t total = CurrentTotal() >= 0 ? CurrentTotal() : PassTime(current_);
        if (total < 0)
            estimate.Bound = true;
        else
            estimate.Left += std::max<std::int64_t>(total - (now - passStart_), 0);
    }
    if (waitEnd_ >= 0)
        estimate.Left += std::max<std::int64_t>(waitEnd_ - now, 0);
    // Waits already begun are left out; the current one was added above.
    estimate.Left += std::int64_t(std::max(plan_.Waits - waitsBegun_, 0)) * plan_.WaitMilliseconds * 1000;
    return estimate;
}

int TimeLeft::Format(std::int64_t micros, char* text, std::size_t size)
{
    // Rounding comes before the choice of unit: 59000001 µs is 60 s, shown as "1 min 00 s".
    const long long seconds = (std::max<std::int64_t>(micros, 0) + 999999) / 1000000;
    int n;
    if (seconds < 60)
        n = std::snprintf(text, size, "%lld s", seconds);
    else if (seconds < 3600)
        n = std::snprintf(text, size, "%lld min %02lld s", seconds / 60, seconds % 60);
    else
        n = std::snprintf(text, size, "%lld h %02lld min", seconds / 3600, seconds / 60 % 60);
    // snprintf returns the untruncated length, so it is capped to what fits.
    return std::min(n, int(size) - 1);
}

} // namespace shell
