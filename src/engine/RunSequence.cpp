#include "RunSequence.h"

#include "Passes.h"
#include "TestFileAccess.h"

#include <exception>

namespace engine {
namespace {

const QString kNotAvailable = QStringLiteral("N/A");
const QString kTesting = QStringLiteral("Testing...");
const QString kWaiting = QStringLiteral("Waiting...");
constexpr std::int32_t kSettleMilliseconds = 5000;

const QString kNoSpace =
    QStringLiteral("You have not enough free space on the selected drive\r\nto run the benchmark.\r\n\r\n"
                   "Please reduce the size of the test-file or select a\r\ndifferent drive.");

// Only A to Z: the rest of the name stays as the user wrote it.
QString AsciiLower(QString text)
{
    for (QChar& c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return text;
}

QString DataLine(const BenchmarkSettings& settings)
{
    switch (settings.DataKind) {
    case TestDataKind::Zeroes:
        return QStringLiteral("Test-data: Zeroes");
    case TestDataKind::Random:
        return QStringLiteral("Test-data: Random");
    case TestDataKind::File:
        break;
    }
    return QStringLiteral("Test-data: ") + AsciiLower(settings.SelectedFileName);
}

// When a cached file error ends the run, lets go of the pass's descriptor
// at once and, outside the CD test, removes the test file rather than leave
// up to 1 GB of it on the user's disk.
class FailureCleanup {
public:
    explicit FailureCleanup(RunFields& run) : run_(run), pending_(std::uncaught_exceptions()) {}
    ~FailureCleanup()
    {
        if (std::uncaught_exceptions() <= pending_)
            return;
        run_.TestFile.Release();
        run_.FileHandle.Reset();
        if (!run_.Settings.CdTest)
            DeleteTestFile(run_.TestFileName);
    }
    FailureCleanup(const FailureCleanup&) = delete;
    FailureCleanup& operator=(const FailureCleanup&) = delete;

private:
    RunFields& run_;
    int pending_;
};

class Sequence {
public:
    Sequence(RunFields& run, RunView& view) : run_(run), view_(view) {}

    void Run();

private:
    void RunPassInto(void (*pass)(RunFields&), Cell cell);
    void Wait(Cell cell);
    void RunCachedGroup();
    void RunNonCachedGroup();

    RunFields& run_;
    RunView& view_;
};

void Sequence::RunPassInto(void (*pass)(RunFields&), Cell cell)
{
    view_.ShowCell(cell, kTesting);
    run_.CurrentCell = cell;
    pass(run_);
    view_.ShowCell(cell, run_.PassResult);
}

void Sequence::Wait(Cell cell)
{
    view_.ShowCell(cell, kWaiting);
    PumpingWait(run_, kSettleMilliseconds);
}

void Sequence::RunCachedGroup()
{
    const bool cdTest = run_.Settings.CdTest;
    if (!cdTest) {
        RunPassInto(SequentialWritePass, Cell::CachedSequentialWrite);
        Wait(Cell::CachedSequentialRead);
    }
    RunPassInto(SequentialReadPass, Cell::CachedSequentialRead);
    if (!cdTest) {
        RunPassInto(RandomWritePass, Cell::CachedRandomWrite);
        Wait(Cell::CachedRandomRead);
    }
    RunPassInto(RandomReadPass, Cell::CachedRandomRead);
    if (!cdTest)
        DeleteTestFile(run_.TestFileName);
}

void Sequence::RunNonCachedGroup()
{
    RunPassInto(SequentialWritePass, Cell::DirectSequentialWrite);
    RunPassInto(SequentialReadPass, Cell::DirectSequentialRead);
    RunPassInto(RandomWritePass, Cell::DirectRandomWrite);
    RunPassInto(RandomReadPass, Cell::DirectRandomRead);
    DeleteTestFile(run_.TestFileName);
}

void Sequence::Run()
{
    const BenchmarkSettings& settings = run_.Settings;
    const bool cdTest = settings.CdTest;
    FailureCleanup cleanup(run_);

    run_.TestFileName = QStringLiteral("%1:\\KORVA.$$$").arg(QChar::fromLatin1(settings.DriveLetter));
    if (cdTest) {
        run_.TestFileName = settings.SelectedFileName;
        run_.TestFile.Bind(run_.TestFileName);
        run_.TestFile.Open(platform::OpenKind::OpenUserFile);
        run_.TestFileSize = QueryFileSize(run_.TestFile);
        run_.TestFile.Close();
    }

    run_.AbortRequested = false;
    view_.RunBegins();
    for (int cell = 0; cell < kCellCount; ++cell)
        view_.ShowCell(Cell(cell), kNotAvailable);

    const char drive = char(QChar::fromLatin1(settings.DriveLetter).toUpper().toLatin1());
    const QString driveLine =
        cdTest ? QStringLiteral("Read testfile (CD-Test): %1 bytes").arg(run_.TestFileSize)
               : QStringLiteral("Drive %1:   %2 Test-File").arg(QChar::fromLatin1(drive)).arg(settings.SizeText);
    view_.ShowDescription(driveLine, DataLine(settings));

    TestFilePath = run_.TestFileName.toStdString();
    if (!cdTest)
        run_.TestFileSize = std::int32_t(1) << settings.SizeIndex << 20;

    const std::int32_t freeSpace = QueryFreeSpace(drive - 'A' + 1);
    if (!cdTest && freeSpace < run_.TestFileSize) {
        view_.Refuse(kNoSpace);
        return;
    }

    view_.PassesBegin();
    run_.Running = true;
    run_.Cached = true;
    RunCachedGroup();
    run_.Cached = false;
    if (!cdTest)
        RunNonCachedGroup();
    run_.Running = false;
    view_.RunEnds();
}

} // namespace

void RunSequence(RunFields& run, RunView& view)
{
    struct ShownOn {
        RunFields& run;
        ShownOn(RunFields& r, RunView& view) : run(r) { run.View = &view; }
        ~ShownOn() { run.View = nullptr; }
    } shown(run, view);
    Sequence(run, view).Run();
}

} // namespace engine
