/*
 * Measures what the passes and the progress display cost in heap allocations, and the display also
 * in time. Each figure is a difference: a pass over N blocks against one over 2N, or a progress
 * update against a message dispatch with nothing new to show. Work is first run uncounted, so that
 * one-time allocations do not enter the figures.
 */
#include "Allocations.h"

#include "BareLoops.h"

#include "engine/Passes.h"
#include "engine/TestData.h"
#include "platform/process/MessagePump.h"

namespace bench {

namespace {

// The size is set before counting starts and the result copied after it stops, so neither adds to
// the pass's counts.
Counted CountPass(Pass pass, engine::RunFields& run, std::int32_t size)
{
    run.TestFileSize = size;
    StartCounting();
    pass(run);
    const AllocationCounts counts = StopCounting();
    return {counts, run.PassResult};
}

} // namespace

std::vector<PassCounts> CountAllocations(engine::RunFields& run, bool cached, std::int32_t blocks)
{
    const struct {
        const char* name;
        Pass pass;
    } passes[] = {{"sequential write", engine::SequentialWritePass},
                  {"sequential read", engine::SequentialReadPass},
                  {"random write", engine::RandomWritePass},
                  {"random read", engine::RandomReadPass}};
    // Cached and TestFileSize are overwritten in the caller's run fields and not put back.
    run.Cached = cached;
    for (const auto& p : passes) // first calls, uncounted
        CountPass(p.pass, run, 2 * blocks * engine::BlockSize);
    std::vector<PassCounts> counts;
    for (const auto& p : passes)
        counts.push_back({p.name, CountPass(p.pass, run, blocks * engine::BlockSize), {}});
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i].Large = CountPass(passes[i].pass, run, 2 * blocks * engine::BlockSize);
    return counts;
}

AllocationCounts LoopCounts(const PassCounts& c)
{
    const AllocationCounts& small = c.Small.Counts;
    const AllocationCounts& large = c.Large.Counts;
    // If N is 64 and a pass allocates 12 times over N and 12 times over 2N, the loop made none; 12
    // and 76 would give 64, one for each further block.
    return {large.OperatorNew - small.OperatorNew, large.Malloc - small.Malloc};
}

UpdateCost ProgressUpdateCost(BenchWindow& window)
{
    constexpr int kUpdates = 200;
    const engine::Cell cell = engine::Cell::CachedSequentialRead;
    platform::TMessagePump& app = *platform::Application;
    const auto update = [&](int i) {
        // The percentage runs from 0 to 100 and starts again, so two successive updates never show
        // the same number.
        window.ShowProgress(cell, i % 101);
        app.ProcessMessages();
    };
    for (int i = 0; i < kUpdates; ++i) // the glyphs and the paths, once
        update(i);
    double start = Now();
    for (int i = 0; i < kUpdates; ++i)
        app.ProcessMessages();
    const double idle = Now() - start;
    start = Now();
    for (int i = 0; i < kUpdates; ++i)
        update(i);
    const double busy = Now() - start;

    UpdateCost cost;
    // With 0.050 s busy and 0.010 s idle, 0.040 s over 200 updates gives 200 microseconds each.
    cost.Micros = (busy - idle) / kUpdates * 1e6;
    if (!CountingAvailable())
        return cost;
    StartCounting();
    for (int i = 0; i < kUpdates; ++i)
        app.ProcessMessages();
    const AllocationCounts quiet = StopCounting();
    long textNew = 0, textMalloc = 0, paintNew = 0, paintMalloc = 0;
    for (int i = 0; i < kUpdates; ++i) {
        // StartCounting clears the counters, so the text and the dispatch are counted separately
        // and summed outside them.
        StartCounting();
        window.ShowProgress(cell, i % 101);
        const AllocationCounts text = StopCounting();
        StartCounting();
        app.ProcessMessages();
        const AllocationCounts paint = StopCounting();
        textNew += text.OperatorNew, textMalloc += text.Malloc;
        paintNew += paint.OperatorNew, paintMalloc += paint.Malloc;
    }
    cost.TextNew = double(textNew) / kUpdates, cost.TextMalloc = double(textMalloc) / kUpdates;
    // The quiet count covers all 200 empty dispatches, so it is subtracted from the total before
    // the division.
    cost.PaintNew = double(paintNew - quiet.OperatorNew) / kUpdates;
    cost.PaintMalloc = double(paintMalloc - quiet.Malloc) / kUpdates;
    return cost;
}

} // namespace bench
