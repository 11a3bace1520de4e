#include "TestFileAccess.h"

#include "TestData.h"

#include "platform/Drives.h"
#include "platform/TestFileGuards.h"
#include "platform/TestFileOpen.h"

namespace engine {

using platform::OpenKind;

namespace {

// In CD-test mode the "test file" is the user's own, and only read.
OpenKind ExistingFileKind(const RunFields& run)
{
    return run.Settings.CdTest ? OpenKind::OpenUserFile : OpenKind::OpenTestFile;
}

void OpenDirect(RunFields& run, OpenKind kind)
{
    run.FileHandle = platform::DirectOpen(run.TestFilePath, kind);
    run.DirectFailed = !run.FileHandle.Valid();
}

} // namespace

void CreateTestFile(RunFields& run)
{
    if (run.Cached) {
        run.TestFile.Bind(run.TestFileName);
        run.TestFile.Create();
    } else {
        OpenDirect(run, OpenKind::CreateTestFile);
    }
    if (const auto removed = platform::TakeRemovedLeftover(); removed && run.View)
        run.View->LeftoverRemoved(QString::fromStdString(*removed));
}

void OpenTestFile(RunFields& run)
{
    if (run.Cached) {
        run.TestFile.Bind(run.TestFileName);
        run.TestFile.Open(ExistingFileKind(run));
    } else {
        OpenDirect(run, ExistingFileKind(run));
    }
}

void SeekTestFile(RunFields& run, std::int32_t offset)
{
    if (run.Cached)
        run.TestFile.Seek(offset);
    else if (platform::DirectSeek(run.FileHandle.Get(), offset) < 0)
        run.DirectFailed = true;
}

// A non-cached transfer that moved any other count than asked (an error,
// the end of the file, a full disk) moved something else than the pass
// times: its figure would mean nothing.
void WriteTestFile(RunFields& run, std::int32_t count)
{
    if (run.Cached)
        run.TestFile.Write(DataBuffer, count);
    else if (platform::DirectWrite(run.FileHandle.Get(), DataBuffer, std::size_t(count)) != count)
        run.DirectFailed = true;
}

void ReadTestFile(RunFields& run, std::int32_t count)
{
    // A pass that begins after an abort still makes its one transfer; when
    // the abort cut the sequential write short, that block can lie past the
    // end of the file. The run was aborted: that is no file error.
    if (run.Cached && run.AbortRequested)
        run.TestFile.ReadUpTo(DataBuffer, count);
    else if (run.Cached)
        run.TestFile.Read(DataBuffer, count);
    else if (platform::DirectRead(run.FileHandle.Get(), DataBuffer, std::size_t(count)) != count)
        run.DirectFailed = true;
}

void CloseTestFile(RunFields& run)
{
    if (run.Cached)
        run.TestFile.Close();
    else
        run.FileHandle.Close(); // not looked at, as every non-cached result
}

std::int32_t QueryFileSize(CachedFile& file)
{
    return file.Size();
}

std::int32_t QueryFreeSpace(int driveNumber)
{
    return platform::QueryFreeSpace(driveNumber);
}

platform::Removal DeleteTestFile(const QString& name)
{
    const auto path = platform::ResolveName(name.toStdString());
    return path ? platform::RemoveCreatedFileAt(*path) : platform::Removal::None;
}

} // namespace engine
