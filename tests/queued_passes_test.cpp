// The passes of the queued profiles, on real files: io_uring, and the
// fallback's threads, which must move the same bytes at the same blocks.

#include "engine/IoCounts.h"
#include "engine/Passes.h"
#include "engine/QueuedPasses.h"
#include "engine/TestData.h"
#include "platform/files/Ring.h"

#include "support/TempDrive.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace engine;

namespace {

RunFields RunOn(const QString& path, std::int64_t size, bool cached, Preset preset)
{
    RunFields run;
    run.NameTestFile(path);
    run.TestFileSize = size;
    run.Cached = cached;
    run.Settings.Profile = PresetOf(preset)->Profile;
    return run;
}

// Where the first hole of a file begins: its length when it has none.
off_t FirstHole(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    ::close(fd);
    return hole;
}

struct PassRecord {
    std::int64_t bytes, transfers;
    int depth;
    std::uint32_t stateAfter;
};

// The eight passes of a run under the preset, with what each did.
std::vector<PassRecord> EightPasses(const QString& path, std::int64_t size, Preset preset)
{
    std::vector<PassRecord> records;
    for (const bool cached : {true, false}) {
        RunFields run = RunOn(path, size, cached, preset);
        for (void (*pass)(RunFields&) : {SequentialWritePass, SequentialReadPass, RandomWritePass, RandomReadPass}) {
            pass(run);
            EXPECT_EQ(run.PassResult.Reason, NoFigure::None) << CellText(run.PassResult).toStdString();
            records.push_back(
                {run.PassResult.Bytes, run.PassResult.Transfers, run.PassResult.DepthReached, RandomState});
        }
        if (!cached) {
            EXPECT_EQ(FirstHole(path), size) << "the non-cached random write left a hole";
        }
    }
    return records;
}

} // namespace

// Each pass moves the file's size exactly, in the profile's blocks, with the
// profile's depth reached in each thread; the fallback's threads do the same
// and draw the same blocks (the generator ends in the same state).
TEST(QueuedPasses, EveryPresetMovesTheFileAtItsDepthOnEitherEngine)
{
    SKIP_WITHOUT_DISK();
    TempDrive drive;
    const std::int64_t size = 8 << 20;
    for (const Preset preset : {Preset::Ssd, Preset::SsdQueueDepth1, Preset::SsdThreads}) {
        const TransferProfile& profile = PresetOf(preset)->Profile;
        SCOPED_TRACE(PresetOf(preset)->Key);
        std::vector<PassRecord> byEngine[2];
        for (const bool fallback : {false, true}) {
            if (fallback)
                qputenv("CORVANE_ENGINE", "worker_threads");
            else
                qunsetenv("CORVANE_ENGINE");
            if (!fallback && QueuedEngine() != IoEngine::IoUring) {
                std::printf("  io_uring refused here (errno %d): the fallback twice\n", platform::Ring::Refusal());
            }
            RandomState = 0x5eed;
            byEngine[fallback] = EightPasses(drive.TestFile(), size, preset);
        }
        qunsetenv("CORVANE_ENGINE");
        for (std::size_t i = 0; i < byEngine[0].size(); ++i) {
            SCOPED_TRACE(i);
            const PassShape& shape = profile.For(i % 4 >= 2);
            const PassRecord& ring = byEngine[0][i];
            EXPECT_EQ(ring.bytes, size);
            EXPECT_EQ(ring.transfers, size / shape.BlockBytes);
            EXPECT_EQ(ring.depth, shape.QueueDepth);
            const PassRecord& fallback = byEngine[1][i];
            EXPECT_EQ(fallback.bytes, ring.bytes);
            EXPECT_EQ(fallback.transfers, ring.transfers);
            EXPECT_EQ(fallback.stateAfter, ring.stateAfter);
            EXPECT_LE(fallback.depth, shape.QueueDepth);
        }
    }
}

// Every slot writes the chosen data, not only the first: a file written at
// depth by io_uring holds DataBuffer's bytes in each of its blocks.
TEST(QueuedPasses, EverySlotWritesTheChosenData)
{
    SKIP_WITHOUT_DISK();
    TempDrive drive;
    const std::int64_t size = 8 << 20;
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "non-cached");
        RunFields run = RunOn(drive.TestFile(), size, cached, Preset::Ssd);
        run.Settings.DataKind = TestDataKind::Random;
        SequentialWritePass(run);
        ASSERT_EQ(run.PassResult.Reason, NoFigure::None);
        QFile file(drive.TestFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        ASSERT_EQ(data.size(), size);
        const QByteArray expected(reinterpret_cast<const char*>(DataBuffer), BlockSize);
        int wrong = 0;
        for (qsizetype at = 0; at < data.size(); at += BlockSize)
            wrong += data.mid(at, BlockSize) != expected;
        EXPECT_EQ(wrong, 0) << "of " << size / BlockSize << " blocks";
    }
}
