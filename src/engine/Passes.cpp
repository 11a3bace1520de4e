#include "Passes.h"

#include "DrawnBlocks.h"
#include "PassDispatch.h"
#include "QueuedPasses.h"
#include "TestData.h"
#include "TestFileAccess.h"

#include "platform/process/MessagePump.h"
#include "platform/process/Ticks.h"

#include <algorithm>
#include <limits>

namespace engine {
namespace {

enum class Opening { Create, Open };
enum class Transfer { Write, Read };

// The four passes differ only in these points.
struct PassKind {
    Opening cachedOpen;
    Opening directOpen;
    Transfer transfer;
    bool random;
    std::int32_t blocksHeldBack; // the random read never draws the last two blocks
};

constexpr PassKind kSequentialWrite{Opening::Create, Opening::Create, Transfer::Write, false, 0};
constexpr PassKind kSequentialRead{Opening::Open, Opening::Open, Transfer::Read, false, 0};
constexpr PassKind kRandomWrite{Opening::Open, Opening::Create, Transfer::Write, true, 0};
constexpr PassKind kRandomRead{Opening::Open, Opening::Open, Transfer::Read, true, 2};

// A random write into a file it created leaves holes where no block was
// drawn (over a third of the file); a read of a hole never reaches the
// device. Writes every block left out, after the timing, so that the file
// is whole and TestFileSize long before the random read opens it.
void WriteUndrawnBlocks(RunFields& run, std::int32_t blockBytes, const unsigned char* buffer)
{
    const DrawnBlocks& drawn = Drawn();
    Dispatcher dispatcher(run);
    const std::int64_t blocks = run.TestFileSize / blockBytes;
    for (std::int64_t block = 0; block < blocks && !run.AbortRequested; ++block) {
        if (drawn.Test(block))
            continue;
        SeekTestFile(run, block * blockBytes);
        WriteTestFileFrom(run, buffer, blockBytes);
        dispatcher.WhenDue(platform::MonotonicMicroseconds());
    }
}

// kLatencies false: the same pass without the clock read around each
// transfer; kSampling false: without its throughput series. For the
// benchmark to weigh what each costs.
template <bool kLatencies, bool kSampling = true> void RunPass(RunFields& run, const PassKind& pass)
{
    run.Withheld = NoFigure::None;
    CellResult& outcome = run.PassResult;
    outcome.Clear();
    // Once the user said stop, nothing more is opened or moved.
    if (run.AbortRequested) {
        outcome.Reason = NoFigure::Aborted;
        return;
    }
    const Opening opening = run.Cached ? pass.cachedOpen : pass.directOpen;
    if (opening == Opening::Create)
        CreateTestFile(run);
    else
        OpenTestFile(run);
    if (pass.transfer == Transfer::Read)
        WithholdDriverCachedReads(run);
    // Nothing this filesystem gives would be the disk's figure: no loop.
    if (!run.Cached && run.Withheld != NoFigure::None) {
        outcome.Reason = run.Withheld;
        CloseTestFile(run);
        return;
    }
    if (!pass.random && pass.transfer == Transfer::Read)
        SeekTestFile(run, 0);
    if (pass.transfer == Transfer::Write) {
        run.ReadingDataFile = true; // a file error now is the data file's
        FillDataBuffer(run.Settings);
        run.ReadingDataFile = false;
    }
    const bool leavesHoles = pass.random && opening == Opening::Create;
    if (const TransferProfile& profile = run.Settings.Profile; !profile.IsClassic()) {
        const PassShape& shape = profile.For(pass.random);
        if (leavesHoles)
            Drawn().Reset(run.TestFileSize / shape.BlockBytes);
        const int fd = run.Cached ? run.TestFile.Descriptor() : run.FileHandle.Get();
        RunQueuedPass(run, {pass.transfer == Transfer::Write, pass.random, leavesHoles}, shape, fd);
        if (leavesHoles && outcome.Reason != NoFigure::Aborted)
            WriteUndrawnBlocks(run, shape.BlockBytes, QueuedWriteBuffer());
        CloseTestFile(run);
        return;
    }

    run.BytesLeft = run.TestFileSize;
    // A CD-test file under three blocks would give a negative range, whose
    // low 16 bits would send nearly every read past the end: read block 0.
    const std::int64_t blockRange =
        pass.random ? std::max<std::int64_t>(run.TestFileSize / BlockSize - pass.blocksHeldBack, 0) : 0;
    DrawnBlocks& drawn = Drawn();
    if (leavesHoles)
        drawn.Reset(run.TestFileSize / BlockSize);
    Dispatcher dispatcher(run);
    LatencyHistogram& latencies = outcome.Latencies;
    ThroughputSeries& series = outcome.Series;
    // What the window still has to paint must not land in the timing.
    if (run.View)
        run.View->Settle();

    std::int64_t transfers = 0;
    // One clock read a transfer: each transfer's time starts where the one
    // before it ended, and so holds that one's bookkeeping, its block draw
    // and seek, a few instructions; after a dispatch it starts anew.
    std::int64_t transferStart = platform::MonotonicNanoseconds();
    run.StartTicks = transferStart / 1000;
    dispatcher.ShowProgressFrom(run.StartTicks);
    while (run.BytesLeft > 0) {
        run.ChunkBytes = std::int32_t(std::min<std::int64_t>(run.BytesLeft, BlockSize));
        if (pass.random) {
            const std::int64_t block = DrawBlock(blockRange);
            if (leavesHoles)
                drawn.Set(block);
            SeekTestFile(run, block * BlockSize);
        }
        if (pass.transfer == Transfer::Write)
            WriteTestFile(run, run.ChunkBytes);
        else
            ReadTestFile(run, run.ChunkBytes);
        std::int64_t now;
        if constexpr (kLatencies) {
            const std::int64_t transferEnd = platform::MonotonicNanoseconds();
            latencies.Add(std::uint64_t(transferEnd - transferStart));
            transferStart = transferEnd;
            now = transferEnd / 1000;
        } else {
            now = platform::MonotonicMicroseconds();
        }
        if constexpr (kSampling)
            series.Add(now - run.StartTicks, run.ChunkBytes);
        run.BytesLeft -= run.ChunkBytes;
        ++transfers;
        if (dispatcher.AfterTransfer(now) && kLatencies)
            transferStart = platform::MonotonicNanoseconds();
        if (run.AbortRequested) {
            outcome.Reason = NoFigure::Aborted;
            outcome.Bytes = run.TestFileSize - run.BytesLeft;
            outcome.Transfers = transfers;
            outcome.Latency = latencies.Summary();
            CloseTestFile(run);
            return;
        }
    }
    const std::int64_t elapsed = platform::MonotonicMicroseconds() - run.StartTicks;
    outcome.Reason = TimedReason(elapsed);
    outcome.Bytes = run.TestFileSize;
    outcome.Transfers = transfers;
    outcome.ElapsedUs = elapsed;
    outcome.Latency = latencies.Summary();
    if (leavesHoles)
        WriteUndrawnBlocks(run, BlockSize, DataBuffer);
    CloseTestFile(run);
}

} // namespace

DrawnBlocks& Drawn()
{
    static DrawnBlocks drawn;
    return drawn;
}

void SequentialWritePass(RunFields& run)
{
    RunPass<true>(run, kSequentialWrite);
}

void SequentialReadPass(RunFields& run)
{
    RunPass<true>(run, kSequentialRead);
}

void RandomWritePass(RunFields& run)
{
    RunPass<true>(run, kRandomWrite);
}

void RandomReadPass(RunFields& run)
{
    RunPass<true>(run, kRandomRead);
}

namespace without_latencies {

void SequentialReadPass(RunFields& run)
{
    RunPass<false>(run, kSequentialRead);
}

void RandomReadPass(RunFields& run)
{
    RunPass<false>(run, kRandomRead);
}

} // namespace without_latencies

namespace without_sampling {

void SequentialReadPass(RunFields& run)
{
    RunPass<true, false>(run, kSequentialRead);
}

void RandomReadPass(RunFields& run)
{
    RunPass<true, false>(run, kRandomRead);
}

} // namespace without_sampling

NoFigure TimedReason(std::int64_t elapsedUs)
{
    return elapsedUs < kShortestTimedPass ? NoFigure::TooShort : NoFigure::None;
}

void PumpingWait(RunFields& run, std::int32_t milliseconds)
{
    if (run.AbortRequested)
        return;
    const std::uint32_t deadline = platform::GetTickCount() + std::uint32_t(milliseconds);
    // Compared as a difference, so that the wrap of the tick count neither
    // ends the wait early nor prolongs it.
    const auto left = [deadline] { return std::int32_t(deadline - platform::GetTickCount()); };
    // Asleep in the event loop between events: Abort, a signal or a paint
    // wakes it at once, and it costs no processor time meanwhile.
    do
        platform::Application->WaitForMessages(left());
    while (left() > 0 && !run.AbortRequested);
}

} // namespace engine
