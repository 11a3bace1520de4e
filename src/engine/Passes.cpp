#include "Passes.h"

#include "TestData.h"
#include "TestFileAccess.h"

#include "platform/Application.h"
#include "platform/Ticks.h"

#include <algorithm>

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

std::int32_t Elapsed(std::uint32_t since)
{
    return std::int32_t(platform::GetTickCount() - since);
}

void RunPass(RunFields& run, const PassKind& pass)
{
    run.DirectFailed = false;
    if ((run.Cached ? pass.cachedOpen : pass.directOpen) == Opening::Create)
        CreateTestFile(run);
    else
        OpenTestFile(run);
    if (!pass.random && pass.transfer == Transfer::Read)
        SeekTestFile(run, 0);
    if (pass.transfer == Transfer::Write)
        FillDataBuffer(run.Settings);

    run.BytesLeft = run.TestFileSize;
    // A CD-test file under three blocks would give a negative range, whose
    // low 16 bits would send nearly every read past the end: read block 0.
    const std::int32_t blockRange = pass.random ? std::max(run.TestFileSize / BlockSize - pass.blocksHeldBack, 0) : 0;
    platform::TApplication& app = *platform::Application;

    run.StartTicks = std::int32_t(platform::GetTickCount());
    while (run.BytesLeft > 0) {
        run.ChunkBytes = std::min(run.BytesLeft, BlockSize);
        if (pass.random)
            SeekTestFile(run, std::int32_t(RandomBelow(std::uint16_t(blockRange))) * BlockSize);
        if (pass.transfer == Transfer::Write)
            WriteTestFile(run, run.ChunkBytes);
        else
            ReadTestFile(run, run.ChunkBytes);
        run.BytesLeft -= run.ChunkBytes;
        // Always dispatch before the pass ends, so a click during its last
        // transfers still counts; otherwise at most once a millisecond.
        if (run.BytesLeft > 0)
            app.ProcessMessagesIfDue();
        else
            app.ProcessMessages();
        if (run.AbortRequested) {
            run.PassResult = QStringLiteral("Aborted");
            CloseTestFile(run);
            return;
        }
    }
    run.StartTicks = Elapsed(std::uint32_t(run.StartTicks));

    if (!run.Cached && run.DirectFailed)
        run.PassResult = QStringLiteral("N/A");
    else
        FormatThroughput(run);
    CloseTestFile(run);
}

} // namespace

void SequentialWritePass(RunFields& run)
{
    RunPass(run, kSequentialWrite);
}

void SequentialReadPass(RunFields& run)
{
    RunPass(run, kSequentialRead);
}

void RandomWritePass(RunFields& run)
{
    RunPass(run, kRandomWrite);
}

void RandomReadPass(RunFields& run)
{
    RunPass(run, kRandomRead);
}

void FormatThroughput(RunFields& run)
{
    if (run.StartTicks < 10) {
        run.PassResult = QStringLiteral("N/A");
        return;
    }
    const std::int32_t rate = (run.TestFileSize / 1024) * 1000 / run.StartTicks;
    run.PassResult = QString::number(rate) + QStringLiteral(" kb/sec");
}

void PumpingWait(RunFields& run, std::int32_t milliseconds)
{
    if (run.AbortRequested)
        return;
    run.StartTicks = std::int32_t(platform::GetTickCount() + std::uint32_t(milliseconds));
    do {
        platform::Application->ProcessMessages();
        // Compared as a difference, so that the wrap of the tick count
        // neither ends the wait early nor prolongs it.
    } while (Elapsed(std::uint32_t(run.StartTicks)) < 0 && !run.AbortRequested);
}

} // namespace engine
