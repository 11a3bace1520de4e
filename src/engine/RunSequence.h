#pragma once

#include "RunFields.h"
#include "RunView.h"

#include <array>
#include <cstdint>

namespace engine {

// What a run on these settings does, for an estimate of its time: the
// cells whose passes run, and the settle waits between them.
struct RunPlan {
    std::array<bool, kCellCount> Runs{};
    int Waits = 0;
    std::int32_t WaitMilliseconds = 0;
};
RunPlan PlanOf(const BenchmarkSettings& settings);

// One benchmark run with the settings in run.Settings, shown on view: the
// cached group of passes, then the non-cached one (only the two cached
// reads in the CD test). A cached file error ends it and passes on as
// EInOutError, once the view has been told.
void RunSequence(RunFields& run, RunView& view);

} // namespace engine
