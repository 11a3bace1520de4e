/*
 * Gives the passes one set of file operations and sends each to the cached file or to the direct
 * descriptor, as run.Cached says. That flag must therefore not change between opening and closing
 * a file. On the direct path the position lives in RunFields and goes along with each transfer,
 * and the open records in Withheld why a pass can give no figure. The remaining functions work out
 * the test file's folder and name, query sizes, and empty or delete the file.
 */
#include "TestFileAccess.h"

#include "IoCounts.h"
#include "TestData.h"

#include "platform/files/Drives.h"
#include "platform/files/FileNames.h"
#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"
#include "platform/files/TestFileGuards.h"

namespace engine {

using platform::OpenKind;

namespace {

// In CD-test mode the "test file" is the user's own, and only read.
OpenKind ExistingFileKind(const RunFields& run)
{
    return run.Settings.CdTest ? OpenKind::OpenUserFile : OpenKind::OpenTestFile;
}

// Sets Withheld on each outcome, None included, so that a reason from an earlier pass does not
// carry over. The driver's name is replaced only when the open supplies one, which keeps a name
// already in the result.
void OpenDirect(RunFields& run, OpenKind kind)
{
    platform::DirectRefusal refusal;
    std::string driver;
    run.FileHandle = platform::DirectOpen(run.TestFilePath, kind, refusal, &driver);
    if (!driver.empty())
        run.Result.Driver = QString::fromStdString(driver);
    run.DirectPosition = 0;
    switch (refusal) {
    case platform::DirectRefusal::None:
        run.Withheld = NoFigure::None;
        break;
    case platform::DirectRefusal::NoDirectIo:
        run.Withheld = NoFigure::DirectIoRefused;
        break;
    case platform::DirectRefusal::MemoryFilesystem:
        run.Withheld = NoFigure::MemoryFilesystem;
        break;
    case platform::DirectRefusal::DriverCache:
        run.Withheld = NoFigure::DriverCache;
        break;
    }
}

} // namespace

void CreateTestFile(RunFields& run)
{
    // Counted ahead of the open itself, on both paths, so an open that throws has been counted
    // too.
    Counted.Opened();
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
    Counted.Opened();
    if (run.Cached) {
        run.TestFile.Bind(run.TestFileName);
        run.TestFile.Open(ExistingFileKind(run));
    } else {
        OpenDirect(run, ExistingFileKind(run));
    }
}

// Call it after the open, which sets Withheld afresh and would wipe this verdict. Cached runs and
// refused opens, which leave no valid descriptor, pass through unchanged and keep the reason they
// had.
void WithholdDriverCachedReads(RunFields& run)
{
    std::string driver;
    if (!run.Cached && run.FileHandle.Valid() && platform::ReadsFromDriverCache(run.FileHandle.Get(), &driver)) {
        run.Withheld = NoFigure::DriverCache;
        run.Result.Driver = QString::fromStdString(driver);
    }
}

void SeekTestFile(RunFields& run, std::int64_t offset)
{
    if (run.Cached)
        run.TestFile.Seek(offset);
    else
        run.DirectPosition = offset;
}

void WriteTestFile(RunFields& run, std::int32_t count)
{
    WriteTestFileFrom(run, DataBuffer, count);
}

// The direct position moves by the full count only once DirectWrite has returned: two writes of
// 32768 from 0 leave it at 65536, while one that throws leaves it where it was.
void WriteTestFileFrom(RunFields& run, const unsigned char* buffer, std::int32_t count)
{
    Counted.StartedOne();
    if (run.Cached) {
        run.TestFile.Write(buffer, count);
    } else {
        platform::DirectWrite(run.FileHandle.Get(), buffer, std::size_t(count), run.DirectPosition);
        run.DirectPosition += count;
    }
}

// The bytes land at the start of DataBuffer, so count must not exceed BlockSize.
void ReadTestFile(RunFields& run, std::int32_t count)
{
    Counted.StartedOne();
    if (run.Cached) {
        run.TestFile.Read(DataBuffer, count);
        return;
    }
    const std::size_t n =
        platform::DirectRead(run.FileHandle.Get(), DataBuffer, std::size_t(count), run.DirectPosition);
    // Advances by what arrived, before the short read is rejected: 4096 bytes of a requested 32768
    // move the position by 4096 and then raise ReadBeyondEof.
    run.DirectPosition += std::int64_t(n);
    if (n < std::size_t(count))
        throw platform::EInOutError(platform::IoCode::ReadBeyondEof);
}

void CloseTestFile(RunFields& run)
{
    if (run.Cached)
        run.TestFile.Close();
    else if (run.FileHandle.Valid()) // none after a refused open
        platform::DirectClose(run.FileHandle);
}

std::string DriveFolderOf(const BenchmarkSettings& settings)
{
    // Only drive "c" without a folder is looked up; other letters return their folder as it is,
    // even empty. An empty result makes TestFileNameIn use the drive-letter form.
    if (!settings.DriveFolder.empty() || settings.DriveLetter != QLatin1String("c"))
        return settings.DriveFolder;
    const platform::Drive* home = platform::FindDrive("c");
    return home ? home->Root : std::string();
}

QString TestFileNameIn(const std::string& folder, const QString& label)
{
    if (folder.empty())
        return label + QStringLiteral(":\\KORVA.$$$");
    // Adds a slash only where the folder lacks one: "/" gives "/KORVA.$$$" and "/mnt/d" gives
    // "/mnt/d/KORVA.$$$".
    return platform::TextOfName(folder.ends_with('/') ? folder + "KORVA.$$$" : folder + "/KORVA.$$$");
}

std::int64_t QueryFileSize(CachedFile& file)
{
    return file.Size();
}

std::int64_t QueryFreeSpace(const std::string& folder)
{
    return platform::QueryFreeSpace(folder);
}

platform::Removal DeleteTestFile(const QString& name)
{
    const auto path = platform::ResolveName(name.toStdString());
    // A name that does not resolve removes nothing and reports None, which the run sequence passes
    // over without a message.
    return path ? platform::RemoveCreatedFileAt(*path) : platform::Removal::None;
}

void EmptyTestFile()
{
    platform::EmptyCreatedFile();
}

} // namespace engine
