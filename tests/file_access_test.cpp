// The test-file operations: cached and non-cached ones raise the program's
// I/O errors alike; only a filesystem that cannot give the non-cached mode
// leaves its passes without a file.

#include "engine/CachedFile.h"
#include "engine/Passes.h"
#include "engine/TestData.h"
#include "engine/TestFileAccess.h"
#include "platform/Exceptions.h"
#include "platform/IoErrors.h"

#include "support/FileSizeLimit.h"
#include "support/TempDrive.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace engine;
using platform::EInOutError;

namespace {

// The code and message that an operation fails with; -1 when it succeeds.
std::pair<int, QString> Failure(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const EInOutError& e) {
        return {e.ErrorCode(), e.Message()};
    }
    return {-1, QString()};
}

RunFields CachedRun(const QString& name)
{
    RunFields run;
    run.Cached = true;
    run.NameTestFile(name);
    return run;
}

} // namespace

TEST(IoErrors, EveryCodeHasItsMessage)
{
    const std::pair<int, const char*> table[] = {
        {2, "File not found"},     {3, "Invalid filename"},        {4, "Too many open files"},
        {5, "File access denied"}, {15, "Invalid drive"},          {100, "Read beyond end of file"},
        {101, "Disk full"},        {106, "Invalid numeric input"}, {21, "I/O error 21"},
        {103, "I/O error 103"},
    };
    for (const auto& [code, message] : table)
        EXPECT_EQ(EInOutError(code).Message().toStdString(), message) << code;
}

TEST(IoErrors, ErrnoMapsToDosCodes)
{
    using platform::IoOp;
    const struct {
        int err;
        IoOp op;
        int code;
    } table[] = {
        {ENOENT, IoOp::Other, 2}, {ENOTDIR, IoOp::Other, 3},  {ENAMETOOLONG, IoOp::Other, 3}, {EMFILE, IoOp::Other, 4},
        {ENFILE, IoOp::Other, 4}, {EACCES, IoOp::Other, 5},   {EROFS, IoOp::Write, 5},        {EISDIR, IoOp::Other, 5},
        {ELOOP, IoOp::Other, 5},  {ENOSPC, IoOp::Write, 101}, {EDQUOT, IoOp::Write, 101},     {EFBIG, IoOp::Write, 101},
        {EIO, IoOp::Read, 30},    {EIO, IoOp::Write, 29},     {EIO, IoOp::Other, 31},         {EINVAL, IoOp::Read, 31},
    };
    for (const auto& row : table)
        EXPECT_EQ(platform::DosErrorFromErrno(row.err, row.op), row.code) << "errno " << row.err;
}

TEST(CachedFile, OpenFailuresCarryTheirCodes)
{
    TempDrive drive;
    CachedFile file;
    file.Bind(QStringLiteral("c:\\no-such-file"));
    EXPECT_EQ(Failure([&] { file.Open(); }), std::make_pair(2, QStringLiteral("File not found")));
    file.Bind(QStringLiteral("c:\\no-such-folder\\file"));
    EXPECT_EQ(Failure([&] { file.Create(); }).first, 2);
    WriteFile(drive.File(QStringLiteral("plain")), "x");
    file.Bind(QStringLiteral("c:\\plain\\below"));
    EXPECT_EQ(Failure([&] { file.Open(); }).first, 3);
    file.Bind(QStringLiteral("q:\\KORVA.$$$"));
    EXPECT_EQ(Failure([&] { file.Create(); }), std::make_pair(15, QStringLiteral("Invalid drive")));
    file.Bind(QString());
    EXPECT_EQ(Failure([&] { file.Open(); }).first, 2);
    EXPECT_EQ(Failure([&] { file.Create(); }).first, 2);
}

TEST(CachedFile, ClosedObjectIs103AndMakesNoCall)
{
    CachedFile file;
    file.Bind(QStringLiteral("c:\\whatever"));
    for (const auto& operation : std::initializer_list<std::function<void()>>{
             [&] { file.Seek(0); }, [&] { file.Read(DataBuffer, 1); }, [&] { file.Write(DataBuffer, 1); },
             [&] { file.Close(); }, [&] { QueryFileSize(file); }})
        EXPECT_EQ(Failure(operation).first, 103);
}

TEST(CachedFile, ShortReadIsReadBeyondEndOfFile)
{
    TempDrive drive;
    WriteFile(drive.TestFile(), QByteArray(100, 'a'));
    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    OpenTestFile(run);
    EXPECT_EQ(QueryFileSize(run.TestFile), 100);
    ReadTestFile(run, 60);
    EXPECT_EQ(QueryFileSize(run.TestFile), 100) << "the size query keeps the position";
    EXPECT_EQ(Failure([&] { ReadTestFile(run, 60); }), std::make_pair(100, QStringLiteral("Read beyond end of file")));
    SeekTestFile(run, 0);
    ReadTestFile(run, 100);
    CloseTestFile(run);
    EXPECT_FALSE(run.TestFile.IsOpen());
}

// A file-size limit stops a write part-way, as a full disk does: in both
// modes "Disk full". The limit lies on a block boundary, where O_DIRECT
// takes the part that fits; its rest, tried once more, is refused.
TEST(TestFileAccess, ShortWriteIsDiskFull)
{
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "non-cached");
        TempDrive drive;
        FileSizeLimit limit(40960);
        ASSERT_TRUE(limit.Active());
        RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
        run.Cached = cached;
        CreateTestFile(run);
        const bool direct = run.FileHandle.Valid();
        WriteTestFile(run, BlockSize);
        const auto shortWrite = Failure([&] { WriteTestFile(run, BlockSize); });
        const auto noRoom = Failure([&] { WriteTestFile(run, BlockSize); });

        limit.Restore();
        ASSERT_TRUE(cached || direct) << "this build folder's filesystem refuses O_DIRECT";
        EXPECT_EQ(shortWrite, std::make_pair(101, QStringLiteral("Disk full")));
        EXPECT_EQ(noRoom.first, 101) << "EFBIG";
        CloseTestFile(run);
        EXPECT_EQ(QFile(drive.TestFile()).size(), 40960);
    }
}

TEST(CachedFile, TestFileOpensFollowNoLinkButUserFilesMay)
{
    TempDrive drive;
    const QString victim = WriteFile(drive.File(QStringLiteral("victim")), "precious");
    ASSERT_TRUE(QFile::link(victim, drive.TestFile()));
    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    EXPECT_EQ(Failure([&] { CreateTestFile(run); }), std::make_pair(5, QStringLiteral("File access denied")));
    EXPECT_EQ(Failure([&] { OpenTestFile(run); }).first, 5);
    run.Cached = false;
    EXPECT_EQ(Failure([&] { CreateTestFile(run); }).first, 5);
    EXPECT_EQ(Failure([&] { OpenTestFile(run); }).first, 5);
    QFile check(victim);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("precious"));

    // The CD test reads whatever the user picked, link or not.
    run.Cached = true;
    run.Settings.CdTest = true;
    OpenTestFile(run);
    EXPECT_EQ(QueryFileSize(run.TestFile), 8);
    CloseTestFile(run);
}

TEST(NonCachedAccess, FailuresRaiseAsCachedOnesDo)
{
    TempDrive drive;
    RunFields run = CachedRun(QStringLiteral("c:\\missing"));
    run.Cached = false;
    EXPECT_EQ(Failure([&] { OpenTestFile(run); }), std::make_pair(2, QStringLiteral("File not found")));
    run.NameTestFile(QStringLiteral("q:\\KORVA.$$$"));
    EXPECT_EQ(Failure([&] { CreateTestFile(run); }).first, 15);
    EXPECT_FALSE(run.FileHandle.Valid());

    run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    run.Cached = false;
    CreateTestFile(run);
    ASSERT_EQ(run.Withheld, NoFigure::None) << "this build folder's filesystem refuses O_DIRECT";
    WriteTestFile(run, BlockSize);
    SeekTestFile(run, 3 * BlockSize);
    WriteTestFile(run, BlockSize);
    CloseTestFile(run);
    EXPECT_FALSE(run.FileHandle.Valid());
    EXPECT_EQ(QFile(drive.TestFile()).size(), 4 * BlockSize);
}

TEST(Drives, FreeSpaceAndDeletion)
{
    TempDrive drive;
    EXPECT_GT(QueryFreeSpace(3), 0);
    EXPECT_EQ(QueryFreeSpace(4), -1) << "no drive d in this table";
    EXPECT_EQ(QueryFreeSpace(0), -1);
    WriteFile(drive.TestFile(), "x");
    EXPECT_TRUE(DeleteTestFile(QStringLiteral("c:\\KORVA.$$$")));
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
    EXPECT_FALSE(DeleteTestFile(QStringLiteral("c:\\KORVA.$$$")));
    EXPECT_FALSE(DeleteTestFile(QStringLiteral("q:\\KORVA.$$$")));
}

// A non-cached read that ends before the file the pass expects does is the
// cached read's error.
TEST(NonCachedAccess, ReadPastTheEndIsReadBeyondEndOfFile)
{
    TempDrive drive;
    WriteFile(drive.TestFile(), QByteArray(2 * BlockSize, 'a'));
    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    run.Cached = false;
    run.TestFileSize = 2 * BlockSize;
    SequentialReadPass(run);
    ASSERT_EQ(run.Withheld, NoFigure::None) << "this build folder's filesystem refuses O_DIRECT";
    EXPECT_TRUE(run.PassResult.endsWith(QStringLiteral(" kb/sec"))) << run.PassResult.toStdString();
    run.TestFileSize = 4 * BlockSize;
    EXPECT_EQ(Failure([&] { SequentialReadPass(run); }),
              std::make_pair(100, QStringLiteral("Read beyond end of file")));
    run.FileHandle.Reset();
}

// Only a regular file is the test file: a FIFO at its name is refused
// before a byte moves, on both paths. The CD test's file must be one too,
// with a length that says what it holds.
TEST(TestFileKinds, OnlyARegularFileIsTheTestFile)
{
    TempDrive drive;
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive.TestFile()).constData(), 0600), 0);
    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    EXPECT_EQ(Failure([&] { CreateTestFile(run); }), std::make_pair(5, QStringLiteral("File access denied")));
    EXPECT_EQ(Failure([&] { OpenTestFile(run); }).first, 5);
    run.Cached = false;
    for (void (*open)(RunFields&) : {CreateTestFile, OpenTestFile}) {
        EXPECT_EQ(Failure([&] { open(run); }).first, 5);
        EXPECT_FALSE(run.FileHandle.Valid());
    }

    for (const QString& name : {QStringLiteral("/dev/zero"), QStringLiteral("/proc/self/status")}) {
        run = CachedRun(name);
        run.Settings.CdTest = true;
        EXPECT_EQ(Failure([&] { OpenTestFile(run); }).first, 5) << name.toStdString();
    }
}

// Every way out of the program that is not a signal removes the test file
// the run made, and only that file: a child process makes the test file,
// then leaves as the case says.
TEST(TestFileGuards, ExitPathsRemoveOnlyTheFileTheRunMade)
{
    const struct {
        const char* how;
        bool replaced; // somebody else's file took the name meanwhile
        void (*leave)();
    } cases[] = {
        {"exit(), as on a lost X connection", false, [] { std::exit(1); }},
        {"a Qt fatal message", false, [] { qFatal("leaving"); }},
        {"an escaped exception", false, [] { std::terminate(); }},
        {"exit() after the name was taken over", true, [] { std::exit(1); }},
    };
    for (const auto& c : cases) {
        TempDrive drive;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
            CreateTestFile(run);
            WriteTestFile(run, BlockSize);
            if (c.replaced) {
                ::unlink(QFile::encodeName(drive.TestFile()).constData());
                WriteFile(drive.TestFile(), "theirs");
            }
            ::close(2); // the fatal message and the abort have nothing to tell the test
            c.leave();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_NE(status, 0) << c.how;
        EXPECT_EQ(QFile::exists(drive.TestFile()), c.replaced) << c.how;
    }
}
