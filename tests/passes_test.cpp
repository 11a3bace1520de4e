// The timed passes on their own, outside a run.

#include "engine/Passes.h"
#include "engine/TestData.h"

#include "support/TempDrive.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace engine;

namespace {

std::uint32_t StepsAfter(std::uint32_t state, int steps)
{
    for (int i = 0; i < steps; ++i)
        state = state * 134775813u + 1u;
    return state;
}

RunFields RunOn(const QString& path, std::int32_t size, bool cached)
{
    RunFields run;
    run.TestFileName = path;
    TestFilePath = path.toStdString();
    run.TestFileSize = size;
    run.Cached = cached;
    return run;
}

} // namespace

// Only the random passes draw, once per transfer; the fill draws only for Random data.
TEST(Passes, EachRandomTransferDrawsOneBlock)
{
    TempDrive drive;
    RunFields run = RunOn(drive.TestFile(), 2 * 1048576, true);
    const std::uint32_t start = RandomState;
    SequentialWritePass(run);
    SequentialReadPass(run);
    EXPECT_EQ(RandomState, start);
    RandomWritePass(run);
    RandomReadPass(run);
    EXPECT_EQ(RandomState, StepsAfter(start, 2 * 64));
    EXPECT_EQ(QFile(drive.TestFile()).size(), 2 * 1048576) << "the cached random write keeps the length";
}

// A CD-test file of 100000 bytes: three whole blocks and 1696 bytes, and
// every random read at offset 0, inside the file.
TEST(Passes, ShortFileIsReadInWholeAndPartBlocks)
{
    TempDrive drive;
    for (int size : {100000, 65536, 40000, 1}) {
        WriteFile(drive.File(QStringLiteral("cd.bin")), QByteArray(size, 'q'));
        RunFields run = RunOn(drive.File(QStringLiteral("cd.bin")), size, true);
        run.Settings.CdTest = true;
        const std::uint32_t start = RandomState;
        SequentialReadPass(run);
        RandomReadPass(run);
        EXPECT_EQ(RandomState, StepsAfter(start, (size + 32767) / 32768)) << size;
        EXPECT_EQ(DataBuffer[0], 'q');
        EXPECT_FALSE(run.TestFile.IsOpen());
    }
}

TEST(Passes, EmptyFileMakesNoTransferAndNoFigure)
{
    TempDrive drive;
    WriteFile(drive.File(QStringLiteral("empty")), {});
    RunFields run = RunOn(drive.File(QStringLiteral("empty")), 0, true);
    run.Settings.CdTest = true;
    SequentialReadPass(run);
    EXPECT_EQ(run.PassResult, QStringLiteral("N/A"));
}

// A non-cached pass whose open failed measured nothing: no figure, however
// long its loop over the dead handle took.
TEST(Passes, FailedNonCachedOpenGivesNoFigure)
{
    TempDrive drive;
    ASSERT_TRUE(QFile::link(drive.File(QStringLiteral("elsewhere")), drive.TestFile()));
    RunFields run = RunOn(drive.TestFile(), 1073741824, false);
    for (void (*pass)(RunFields&) : {SequentialWritePass, SequentialReadPass, RandomWritePass, RandomReadPass}) {
        pass(run);
        EXPECT_TRUE(run.DirectFailed);
        EXPECT_EQ(run.PassResult, QStringLiteral("N/A"));
    }
    EXPECT_FALSE(QFile::exists(drive.File(QStringLiteral("elsewhere"))));
}

TEST(Passes, NonCachedRandomWriteStartsFromAnEmptyFile)
{
    TempDrive drive;
    WriteFile(drive.TestFile(), QByteArray(4 * 1048576, 'x'));
    RunFields run = RunOn(drive.TestFile(), 1048576, false);
    RandomWritePass(run);
    ASSERT_FALSE(run.DirectFailed);
    EXPECT_LE(QFile(drive.TestFile()).size(), 1048576);
    EXPECT_EQ(QFile(drive.TestFile()).size() % 32768, 0);
}

TEST(Passes, AbortEndsAPassAfterOneTransfer)
{
    TempDrive drive;
    RunFields run = RunOn(drive.TestFile(), 1048576, true);
    SequentialWritePass(run);
    run.AbortRequested = true;
    const std::uint32_t start = RandomState;
    RandomReadPass(run);
    EXPECT_EQ(run.PassResult, QStringLiteral("Aborted"));
    EXPECT_EQ(RandomState, StepsAfter(start, 1));
    SequentialWritePass(run);
    EXPECT_EQ(run.PassResult, QStringLiteral("Aborted"));
    EXPECT_EQ(QFile(drive.TestFile()).size(), 32768);
    EXPECT_FALSE(run.TestFile.IsOpen());
    PumpingWait(run, 60000); // returns at once
}
