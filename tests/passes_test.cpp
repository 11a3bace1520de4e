// The timed passes on their own, outside a run.

#include "engine/IoCounts.h"
#include "engine/Passes.h"
#include "engine/TestData.h"
#include "engine/TransferProfile.h"
#include "shell/cli/Termination.h"
#include "shell/windows/TfTesting.h"
#include "platform/process/Exceptions.h"
#include "platform/process/MessagePump.h"
#include "platform/files/Drives.h"
#include "platform/process/Ticks.h"

#include "support/TempDrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace engine;
using shell::TfTesting;

namespace {

std::uint32_t StepsAfter(std::uint32_t state, int steps)
{
    for (int i = 0; i < steps; ++i)
        state = state * 134775813u + 1u;
    return state;
}

// Calls `painted` each time the widget is painted.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void()> painted) : painted_(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted_();
        return false;
    }

private:
    std::function<void()> painted_;
};

RunFields RunOn(const QString& path, std::int32_t size, bool cached)
{
    RunFields run;
    run.NameTestFile(path);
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

// The classic random read never draws the last two blocks of the file;
// under a queued profile it draws from every block. A file short by just
// what the read holds back is read in whole, pass after pass, with no read
// past its end: 512 draws of a range two blocks too wide would land there.
TEST(Passes, RandomReadHoldsBackItsLastTwoBlocksUnderTheClassicProfileAlone)
{
    constexpr std::int32_t kBlocks = 64;
    const struct {
        Preset preset;
        std::int32_t heldBack;
    } profiles[] = {{Preset::Classic, 2}, {Preset::Ssd, 0}, {Preset::SsdQueueDepth1, 0}, {Preset::SsdThreads, 0}};
    std::string noDisk;
    const bool disk = !DiskRoot(noDisk).isEmpty();
    for (const auto& p : profiles)
        for (const bool cached : {true, false}) {
            SCOPED_TRACE(std::string(PresetOf(p.preset)->Key) + (cached ? ", cached" : ", non-cached"));
            if (!cached && !disk)
                continue;
            const TransferProfile& profile = PresetOf(p.preset)->Profile;
            const std::int32_t block = profile.For(true).BlockBytes;
            TempDrive drive;
            WriteFile(drive.TestFile(), QByteArray((kBlocks - p.heldBack) * block, 'r'));
            RunFields run = RunOn(drive.TestFile(), kBlocks * block, cached);
            run.Settings.Profile = profile;
            RandomState = 0;
            for (int pass = 0; pass < 8; ++pass) {
                ASSERT_NO_THROW(RandomReadPass(run)) << "pass " << pass << " read past the end";
                EXPECT_EQ(run.PassResult.Bytes, kBlocks * block);
            }
        }
    if (!disk)
        GTEST_SKIP() << "the non-cached passes: " << noDisk;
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

// A pass under 10 microseconds is too short to time: "N/A", and that is
// why. An empty CD-test file's passes make no transfer and take no time,
// under any profile.
TEST(Passes, EmptyFileMakesNoTransferAndNoFigure)
{
    TempDrive drive;
    WriteFile(drive.File(QStringLiteral("empty")), {});
    for (const PresetRow& preset : kPresets) {
        SCOPED_TRACE(preset.Key);
        RunFields run = RunOn(drive.File(QStringLiteral("empty")), 0, true);
        run.Settings.CdTest = true;
        run.Settings.Profile = preset.Profile;
        for (void (*pass)(RunFields&) : {SequentialReadPass, RandomReadPass}) {
            pass(run);
            EXPECT_EQ(CellText(run.PassResult), QStringLiteral("N/A"));
            EXPECT_EQ(run.PassResult.Reason, NoFigure::TooShort);
            EXPECT_EQ(run.PassResult.Transfers, 0);
        }
    }
    EXPECT_EQ(TimedReason(kShortestTimedPass - 1), NoFigure::TooShort);
    EXPECT_EQ(TimedReason(kShortestTimedPass), NoFigure::None);
}

// A non-cached open fails as a cached one does, where it is not O_DIRECT
// that the filesystem refuses: in a folder that is not there, each pass
// ends with "File not found", and nothing is made.
TEST(Passes, FailedNonCachedOpenIsAFileError)
{
    TempDrive drive;
    RunFields run = RunOn(drive.File(QStringLiteral("missing/KORVA.$$$")), 1073741824, false);
    for (void (*pass)(RunFields&) : {SequentialWritePass, SequentialReadPass, RandomWritePass, RandomReadPass}) {
        try {
            pass(run);
            ADD_FAILURE() << "no error";
        } catch (const platform::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode(), 2);
        }
        EXPECT_FALSE(run.FileHandle.Valid());
    }
    EXPECT_TRUE(QDir(drive.Path()).isEmpty());
}

// ramfs refuses O_DIRECT at the open (and makes the file all the same);
// tmpfs takes it and serves it from memory. Either way the non-cached
// passes time no disk: "N/A", for that reason, with no transfer.
TEST(Passes, MemoryFilesystemsGiveNoNonCachedFigure)
{
    TempDrive drive;
    for (const char* type : {"ramfs", "tmpfs"}) {
        SCOPED_TRACE(type);
        const QString point = drive.File(QString::fromLatin1(type));
        ASSERT_TRUE(QDir().mkpath(point));
        const TestMount memory(point, {.type = type, .source = type, .options = {}});
        if (!memory.Mounted())
            GTEST_SKIP() << memory.Reason();
        platform::InstallDriveTable({{"c", point.toStdString(), type, type}});
        RunFields run = RunOn(QStringLiteral("c:\\KORVA.$$$"), 1048576, false);
        for (void (*pass)(RunFields&) : {SequentialWritePass, SequentialReadPass, RandomWritePass, RandomReadPass}) {
            pass(run);
            EXPECT_EQ(CellText(run.PassResult), QStringLiteral("N/A"));
            EXPECT_EQ(run.PassResult.Reason, NoFigure::MemoryFilesystem);
            EXPECT_EQ(run.PassResult.Transfers, 0);
        }
        EXPECT_EQ(QFile(point + QStringLiteral("/KORVA.$$$")).size(), 0);
    }
}

TEST(Passes, NonCachedRandomWriteStartsFromAnEmptyFile)
{
    SKIP_WITHOUT_DISK();
    TempDrive drive;
    RunFields run = RunOn(drive.TestFile(), 4 * 1048576, false);
    SequentialWritePass(run);
    ASSERT_EQ(QFile(drive.TestFile()).size(), 4 * 1048576);
    run.TestFileSize = 1048576;
    RandomWritePass(run);
    ASSERT_EQ(run.Withheld, NoFigure::None) << "this build folder's filesystem refuses O_DIRECT";
    EXPECT_LE(QFile(drive.TestFile()).size(), 1048576);
    EXPECT_EQ(QFile(drive.TestFile()).size() % 32768, 0);
}

// Once an abort is requested, a pass opens nothing, draws nothing and moves
// nothing: it reads "Aborted", and the file stays as the last pass left it.
TEST(Passes, PassAfterAnAbortMovesNothing)
{
    TempDrive drive;
    RunFields run = RunOn(drive.TestFile(), 1048576, true);
    SequentialWritePass(run);
    run.AbortRequested = true;
    const std::uint32_t start = RandomState;
    const std::int64_t opens = Counted.Opens, transfers = Counted.Transfers;
    for (const bool cached : {true, false}) {
        run.Cached = cached;
        for (void (*pass)(RunFields&) : {SequentialWritePass, SequentialReadPass, RandomWritePass, RandomReadPass}) {
            pass(run);
            EXPECT_EQ(CellText(run.PassResult), QStringLiteral("Aborted"));
            EXPECT_EQ(run.PassResult.Transfers, 0);
        }
    }
    EXPECT_EQ(Counted.Opens, opens);
    EXPECT_EQ(Counted.Transfers, transfers);
    EXPECT_EQ(RandomState, start);
    EXPECT_EQ(QFile(drive.TestFile()).size(), 1048576) << "no write pass cut it";
    EXPECT_FALSE(run.TestFile.IsOpen() || run.FileHandle.Valid());

    // The wait after an aborted pass returns at once: it dispatches no
    // message.
    QTimer pending;
    pending.setSingleShot(true);
    bool dispatched = false;
    QObject::connect(&pending, &QTimer::timeout, &pending, [&] { dispatched = true; });
    pending.start(0);
    PumpingWait(run, 60000);
    EXPECT_FALSE(dispatched);
}

// The dispatch after a pass's last transfer comes however soon it follows
// the one before, so that a click during the last transfers still counts:
// a pass of one transfer from the page cache, begun just after a dispatch
// (a millisecond before the next is due), takes the Abort that waits.
TEST(Passes, AbortWaitingAtTheLastTransferIsTaken)
{
    TempDrive drive;
    WriteFile(drive.TestFile(), QByteArray(BlockSize, 'l'));
    RunFields run = RunOn(drive.TestFile(), BlockSize, true);
    SequentialReadPass(run); // the block in the page cache
    QObject user;
    platform::Application->ProcessMessages();
    QMetaObject::invokeMethod(
        &user, [&run] { run.AbortRequested = true; }, Qt::QueuedConnection);
    SequentialReadPass(run);
    EXPECT_EQ(run.PassResult.Reason, NoFigure::Aborted);
    EXPECT_EQ(run.PassResult.Transfers, 1);
    QCoreApplication::processEvents();
}

// A wait sleeps in the event loop, and what arrives meanwhile takes effect
// at once: a new text is painted, and Abort (a click, or a signal, which
// presses it) ends the wait within 50 ms, far from its deadline. Without
// either the wait lasts its time.
TEST(Passes, WaitSleepsUntilAnEventEndsIt)
{
    const struct {
        const char* what;
        void (*abort)(TfTesting&);
    } cases[] = {
        {"the Abort button", [](TfTesting& w) { w.Button1->click(); }},
        {"SIGTERM", [](TfTesting&) { ::kill(::getpid(), SIGTERM); }},
        {"nothing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::FixedSettings settings;
        TfTesting window(settings); // not shown: showing it starts a run
        RunFields& run = window.Run;
        run.Running = true; // Button1 is Abort
        shell::Termination termination(run, [](int) { ADD_FAILURE() << "the program was ended"; });
        QLabel cell(QStringLiteral("Testing..."));
        cell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));

        std::int64_t paintedAt = 0, abortedAt = 0;
        PaintWatch paints(&cell, [&] { paintedAt = platform::MonotonicMicroseconds(); });
        const std::int64_t start = platform::MonotonicMicroseconds();
        QTimer::singleShot(100, &cell, [&] { cell.setText(QStringLiteral("Waiting...")); });
        if (c.abort)
            QTimer::singleShot(200, &cell, [&] {
                abortedAt = platform::MonotonicMicroseconds();
                c.abort(window);
            });
        PumpingWait(run, c.abort ? 60000 : 400);
        const std::int64_t end = platform::MonotonicMicroseconds();

        EXPECT_GT(paintedAt, start + 100000) << "the new text is painted during the wait";
        EXPECT_LT(paintedAt, start + 150000);
        EXPECT_EQ(run.AbortRequested, c.abort != nullptr);
        if (c.abort)
            EXPECT_LT(end - abortedAt, 50000);
        else
            EXPECT_GE(end - start, 399000) << "less only by the tick count's rounding";
        run.Running = false;
    }
}

// The tick count wraps at 2^32 ms, after 49.7 days up, and turns negative
// as a signed count halfway there: a wait across either lasts its time,
// neither ending at once nor waiting for the count to come round. Started
// just before each, with the deadline past it.
TEST(Passes, WaitLastsItsTimeAcrossTheTickCountsWrap)
{
    constexpr std::int32_t kWaitMs = 300;
    const struct {
        const char* what;
        std::uint32_t ticks;
    } starts[] = {
        {"before the wrap", 0xFFFFFFFFu - 100},
        {"before the signed turn", 0x7FFFFFFFu - 100},
        {"at the wrap", 0xFFFFFFFFu},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        RunFields run;
        QObject user;
        // A wait that would last till the count comes round is ended here.
        QTimer::singleShot(10 * kWaitMs, &user, [&run] {
            ADD_FAILURE() << "the wait outlasted its time";
            run.AbortRequested = true;
        });
        platform::SetTickCount(start.ticks);
        const std::int64_t begun = platform::MonotonicMicroseconds();
        PumpingWait(run, kWaitMs);
        const std::int64_t lasted = platform::MonotonicMicroseconds() - begun;
        EXPECT_GE(lasted, (kWaitMs - 1) * 1000) << "less only by the tick count's rounding";
        EXPECT_FALSE(run.AbortRequested);
    }
}

// Every transfer of a pass is timed, inside the pass's own interval, cached
// and not.
TEST(Passes, EachTransferIsTimedInsideThePass)
{
    TempDrive drive;
    RunFields run = RunOn(drive.TestFile(), 2 * 1048576, true);
    SequentialWritePass(run);
    std::string noDisk;
    const bool disk = !DiskRoot(noDisk).isEmpty();
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "non-cached");
        if (!cached && !disk)
            continue;
        run.Cached = cached;
        for (void (*pass)(RunFields&) : {SequentialReadPass, RandomReadPass}) {
            pass(run);
            ASSERT_EQ(run.Withheld, NoFigure::None) << "this build folder's filesystem refuses O_DIRECT";
            const CellResult& outcome = run.PassResult;
            EXPECT_EQ(outcome.Transfers, 64);
            EXPECT_EQ(outcome.Latency.Count, 64);
            EXPECT_GT(outcome.Latency.Min, 0);
            // The whole interval, microseconds cut off at both ends, holds every transfer.
            EXPECT_LE(outcome.Latency.Mean * outcome.Latency.Count, (outcome.ElapsedUs + 1) * 1000);
            EXPECT_LE(outcome.Latency.Max, (outcome.ElapsedUs + 1) * 1000);
            // Every byte lies in the series, within the pass's interval.
            EXPECT_EQ(outcome.Series.Total(), outcome.Bytes);
            EXPECT_LE(std::int64_t(outcome.Series.Bytes().size() - 1), outcome.ElapsedUs / outcome.Series.IntervalUs());
        }
    }
    run.Cached = true;
    without_latencies::SequentialReadPass(run);
    EXPECT_EQ(run.PassResult.Transfers, 64);
    EXPECT_EQ(run.PassResult.Latency.Count, 0);
    if (!disk)
        GTEST_SKIP() << "the non-cached passes: " << noDisk;
}

// A pass that runs longer than half a second shows its share done on its
// cell, from then on at most four times a second; a shorter one keeps
// "Testing...". A busy window (250 ms a dispatch, for the first two
// seconds) makes a pass over 64 MB long.
TEST(Passes, LongPassShowsItsProgressOnItsCell)
{
    TempDrive drive;
    engine::FixedSettings settings;
    TfTesting window(settings);
    RunFields& run = window.Run;
    run.NameTestFile(drive.TestFile());
    run.TestFileSize = 64 * 1048576;
    run.Cached = true;
    run.View = &window;
    run.CurrentCell = Cell::CachedSequentialRead;
    SequentialWritePass(run);

    struct Seen {
        std::int64_t at;
        QString text;
    };
    std::vector<Seen> seen;
    bool busy = false;
    std::int64_t before = 0;
    QTimer dispatches;
    dispatches.setInterval(0);
    QObject::connect(&dispatches, &QTimer::timeout, &window, [&] {
        seen.push_back({platform::MonotonicMicroseconds(), window.Label9->text()});
        if (busy && platform::MonotonicMicroseconds() - before < 2000000)
            QThread::msleep(250);
    });
    dispatches.start();

    const QRegularExpression share(QStringLiteral("^Testing\\.\\.\\. (\\d+)%$"));
    for (const bool slow : {false, true}) {
        seen.clear();
        busy = slow;
        window.Label9->setText(QStringLiteral("Testing..."));
        before = platform::MonotonicMicroseconds();
        SequentialReadPass(run);
        ASSERT_FALSE(seen.empty());

        std::vector<std::pair<std::int64_t, int>> changes; // when a new share showed, and which
        for (const Seen& s : seen) {
            const QRegularExpressionMatch m = share.match(s.text);
            if (!m.hasMatch()) {
                EXPECT_EQ(s.text, QStringLiteral("Testing...")) << "no other text while the pass runs";
                EXPECT_TRUE(changes.empty()) << "once shown, the share stays";
            } else if (changes.empty() || changes.back().second != m.captured(1).toInt()) {
                changes.push_back({s.at, m.captured(1).toInt()});
            }
        }
        if (!slow) {
            EXPECT_TRUE(changes.empty()) << "a pass under half a second shows no share";
            continue;
        }
        ASSERT_GE(changes.size(), 2u);
        EXPECT_GE(changes.front().first - before, 500000);
        for (std::size_t i = 1; i < changes.size(); ++i) {
            EXPECT_GT(changes[i].second, changes[i - 1].second);
            EXPECT_GE(changes[i].first - changes[i - 1].first, 250000 - 25000) << "a dispatch sees it late, not early";
        }
        EXPECT_LT(changes.back().second, 100);
    }
}

// A read that lands past the end of a file shorter than the pass expects
// is a file error, in both modes.
TEST(Passes, ReadPastTheEndIsAFileError)
{
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "non-cached");
        if (!cached)
            SKIP_WITHOUT_DISK();
        TempDrive drive;
        WriteFile(drive.TestFile(), QByteArray(BlockSize, 'a'));
        RunFields run = RunOn(drive.TestFile(), 64 * BlockSize, cached);
        RandomState = 1; // the next draw is block 1, just past the end
        EXPECT_THROW(RandomReadPass(run), platform::EInOutError);
        run.TestFile.Release();
        run.FileHandle.Reset();
    }
}
