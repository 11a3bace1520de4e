#include "RunSequence.h"

#include "Passes.h"
#include "QueuedPasses.h"
#include "TestFileAccess.h"

#include "platform/files/Drives.h"
#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"
#include "platform/files/TestFileGuards.h"
#include "platform/process/Ticks.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace engine {
namespace {

const QString kNoSpace =
    QStringLiteral("You have not enough free space on the selected drive\r\nto run the benchmark.\r\n\r\n"
                   "Please reduce the size of the test-file or select a\r\ndifferent drive.");

// Others could read what the data file lends the test file.
QString SharedTestFile(const QString& path)
{
    return QStringLiteral("Other users could read the test file\r\n") + path +
           QStringLiteral("\r\non this drive: its filesystem does not keep files private, so the data file is not "
                          "copied there.\r\n\r\nZeroes or Random test-data will run on this drive.");
}

QString AnotherRun(const QString& path)
{
    return QStringLiteral("Another benchmark run is using the test file\r\n") + path +
           QStringLiteral(".\r\n\r\nWait until it has finished, or select a different drive.");
}

class Sequence {
public:
    Sequence(RunFields& run, RunView& view) : run_(run), view_(view) {}

    void Run();

private:
    bool Prepare();
    bool Claimed();
    bool MakeTestFile();
    void RunPasses();
    void RunPassInto(void (*pass)(RunFields&), Cell cell);
    void Wait(Cell cell, int which);
    void SettleFilesystem();
    void RunCachedGroup();
    void RunNonCachedGroup();
    void DeleteTestFile();
    void Kept(platform::Removal removal);
    void Failed() noexcept;

    RunFields& run_;
    RunView& view_;
    // The test file's name, looked at and, once made, the file locked: a
    // second instance on the same drive would delete or cut the file under
    // this run's passes.
    std::optional<platform::TestFileClaim> claim_;
    QString testFilePath_; // resolved, as the messages name it
    bool begun_ = false;   // the window shows this run
    bool inPass_ = false;  // run_.CurrentCell's pass is under way
};

void Sequence::RunPassInto(void (*pass)(RunFields&), Cell cell)
{
    view_.ShowState(cell, CellState::Testing);
    run_.CurrentCell = cell;
    inPass_ = true;
    pass(run_);
    inPass_ = false;
    run_.Result[cell] = run_.PassResult;
    view_.ShowResult(cell, run_.Result[cell]);
}

void Sequence::DeleteTestFile()
{
    Kept(engine::DeleteTestFile(run_.TestFileName));
}

void Sequence::Kept(platform::Removal removal)
{
    if (removal == platform::Removal::Kept)
        view_.TestFileKept(testFilePath_);
    else if (removal == platform::Removal::SecondName)
        view_.TestFileHasAnotherName(testFilePath_);
}

void Sequence::Wait(Cell cell, int which)
{
    const int seconds = run_.Settings.SettleSeconds;
    if (seconds <= 0)
        return;
    view_.ShowState(cell, CellState::Waiting);
    if (run_.AbortRequested)
        return;
    const std::int64_t start = platform::MonotonicMicroseconds();
    PumpingWait(run_, seconds * 1000);
    run_.Result.Phases.WaitUs[which] = platform::MonotonicMicroseconds() - start;
}

// What the cached group wrote may still be on its way to the disk (a FUSE
// driver's page cache, say): written out now, between the groups and
// outside any timing, it takes no share of the non-cached writes' time.
void Sequence::SettleFilesystem()
{
    if (run_.AbortRequested)
        return;
    const std::int64_t start = platform::MonotonicMicroseconds();
    platform::SettleFilesystemOf(run_.TestFilePath);
    run_.Result.Phases.SettleUs = platform::MonotonicMicroseconds() - start;
}

void Sequence::RunCachedGroup()
{
    const bool cdTest = run_.Settings.CdTest;
    if (!cdTest) {
        RunPassInto(SequentialWritePass, Cell::CachedSequentialWrite);
        Wait(Cell::CachedSequentialRead, 0);
    }
    RunPassInto(SequentialReadPass, Cell::CachedSequentialRead);
    if (!cdTest) {
        RunPassInto(RandomWritePass, Cell::CachedRandomWrite);
        Wait(Cell::CachedRandomRead, 1);
    }
    RunPassInto(RandomReadPass, Cell::CachedRandomRead);
    // Cut to zero rather than removed: its name and lock stay the run's claim.
    if (!cdTest)
        engine::EmptyTestFile();
}

void Sequence::RunNonCachedGroup()
{
    RunPassInto(SequentialWritePass, Cell::DirectSequentialWrite);
    RunPassInto(SequentialReadPass, Cell::DirectSequentialRead);
    RunPassInto(RandomWritePass, Cell::DirectRandomWrite);
    RunPassInto(RandomReadPass, Cell::DirectRandomRead);
    DeleteTestFile();
}

// Steps up to the free-space check, then the test file is made. False
// when the run is refused.
bool Sequence::Prepare()
{
    const BenchmarkSettings& settings = run_.Settings;
    const bool cdTest = settings.CdTest;

    const std::string folder = DriveFolderOf(settings);
    run_.NameTestFile(TestFileNameIn(folder, settings.DriveLetter));
    if (cdTest) {
        run_.NameTestFile(settings.SelectedFileName);
        run_.TestFile.Bind(run_.TestFileName);
        run_.TestFile.Open(platform::OpenKind::OpenUserFile);
        run_.TestFileSize = QueryFileSize(run_.TestFile);
        run_.TestFile.Close();
    } else {
        run_.TestFileSize = std::int64_t(1) << settings.SizeIndex << 20;
    }
    run_.Result.TestFileBytes = run_.TestFileSize;
    run_.Result.Engine = settings.Profile.IsClassic() ? IoEngine::Sync : QueuedEngine();
    run_.Result.Described = true;

    run_.AbortRequested = false;
    begun_ = true;
    view_.RunBegins();
    for (int cell = 0; cell < kCellCount; ++cell)
        view_.ShowResult(Cell(cell), run_.Result[Cell(cell)]);
    view_.ShowDescription(run_.Result);

    const auto path = platform::ResolveName(run_.TestFilePath);
    testFilePath_ = QString::fromStdString(path.value_or(run_.TestFilePath));
    if (!cdTest) {
        claim_.emplace(run_.TestFilePath);
        // Named before the free space is: a file in the way is the reason.
        if (!Claimed())
            return false;
    }

    // The CD test writes nothing: no drive's space is asked.
    if (cdTest)
        return true;
    std::int64_t freeSpace = QueryFreeSpace(folder);
    // Making the test file removes a leftover of an earlier run first.
    if (freeSpace >= 0 && claim_)
        freeSpace = std::min(freeSpace, std::numeric_limits<std::int64_t>::max() - claim_->LeftoverBytes()) +
                    claim_->LeftoverBytes();
    if (freeSpace < run_.TestFileSize) {
        view_.Refuse(kNoSpace);
        return false;
    }
    return MakeTestFile();
    return true;
}

// The claim's verdict on the test file's name: false when the run is refused.
bool Sequence::Claimed()
{
    if (claim_->Result() == platform::TestFileClaim::Taken) {
        view_.Refuse(AnotherRun(testFilePath_));
        return false;
    }
    if (claim_->Result() == platform::TestFileClaim::InTheWay)
        throw platform::EInOutError(platform::IoCode::AccessDenied, claim_->Refusal());
    return true;
}

// The test file, made and locked before the first pass: from now on no
// other run can take the drive. Its privacy is known only once it exists.
bool Sequence::MakeTestFile()
{
    if (claim_->Result() == platform::TestFileClaim::Unavailable)
        return true; // the first pass's create tells why
    const int error = claim_->Make();
    if (!Claimed())
        return false;
    if (error)
        platform::RaiseError(error);
    if (run_.Settings.DataKind == TestDataKind::File && platform::OthersMayReadCreatedFile()) {
        DeleteTestFile();
        view_.Refuse(SharedTestFile(testFilePath_));
        return false;
    }
    return true;
}

void Sequence::RunPasses()
{
    const bool cdTest = run_.Settings.CdTest;
    view_.PassesBegin();
    run_.Running = true;
    run_.Cached = true;
    RunCachedGroup();
    run_.Cached = false;
    if (!cdTest) {
        SettleFilesystem();
        RunNonCachedGroup();
    }
    run_.Running = false;
    view_.RunEnds();
}

// A cached file error ended the run: the pass's descriptor goes at once,
// and the test file too, if this run made it (the CD test makes none), rather
// than leave up to 1 GB of it on the user's disk. The window then shows
// the run as over, with the failing pass's cell saying so.
void Sequence::Failed() noexcept
{
    run_.TestFile.Release();
    run_.FileHandle.Reset();
    const platform::Removal removal = platform::RemoveCreatedFile();
    run_.Running = false;
    if (!begun_)
        return;
    try {
        if (inPass_) {
            run_.Result[run_.CurrentCell] = CellResult{NoFigure::Failed};
            view_.ShowResult(run_.CurrentCell, run_.Result[run_.CurrentCell]);
        }
        view_.RunFailed();
        Kept(removal);
    } catch (...) {
        // The error's own box follows; nothing better to show this with.
    }
}

void Sequence::Run()
{
    platform::ForgetCreatedFile();
    run_.Result = RunResult();
    run_.Result.Settings = run_.Settings;
    run_.ReadingDataFile = false;
    try {
        if (Prepare())
            RunPasses();
    } catch (...) {
        Failed();
        throw;
    }
}

} // namespace

// As RunCachedGroup and RunNonCachedGroup go.
RunPlan PlanOf(const BenchmarkSettings& settings)
{
    RunPlan plan;
    plan.WaitMilliseconds = settings.SettleSeconds * 1000;
    if (settings.CdTest) {
        plan.Runs[std::size_t(Cell::CachedSequentialRead)] = true;
        plan.Runs[std::size_t(Cell::CachedRandomRead)] = true;
        return plan;
    }
    plan.Runs.fill(true);
    plan.Waits = settings.SettleSeconds > 0 ? 2 : 0;
    return plan;
}

void RunSequence(RunFields& run, RunView& view)
{
    struct ShownOn {
        RunFields& run;
        ShownOn(RunFields& r, RunView& view) : run(r) { run.View = &view; }
        ~ShownOn()
        {
            run.View = nullptr;
            if (run.WhenRunOver)
                run.WhenRunOver();
        }
    } shown(run, view);
    Sequence(run, view).Run();
}

} // namespace engine
