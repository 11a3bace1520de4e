#pragma once

#include "AllocationCount.h"
#include "BenchWindows.h"

#include "engine/RunFields.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace bench {

using Pass = void (*)(engine::RunFields&);

struct Counted {
    AllocationCounts Counts;
    engine::CellResult Result;
};

struct PassCounts {
    const char* Name;
    Counted Small; // TestFileSize = N blocks
    Counted Large; // 2N blocks
};

// The four passes over N blocks and over 2N, each after a first call that
// is not counted.
std::vector<PassCounts> CountAllocations(engine::RunFields& run, bool cached, std::int32_t blocks);

// The loop's allocations are the difference between a pass over N blocks
// and one over 2N; what a pass allocates outside its loop cancels out.
AllocationCounts LoopCounts(const PassCounts& counts);

// One progress update as a pass makes it: the cell's new text, then the
// dispatch that repaints the cell. The dispatch with nothing to paint is
// taken away, so what is left is Qt's label and its repaint.
struct UpdateCost {
    double Micros = 0;
    double TextNew = 0, TextMalloc = 0;   // per update, in ShowProgress
    double PaintNew = 0, PaintMalloc = 0; // per update, in the dispatch
};

UpdateCost ProgressUpdateCost(BenchWindow& window);

} // namespace bench
