// The test-file operations: cached and non-cached ones raise the program's
// I/O errors alike; only a filesystem that cannot give the non-cached mode
// leaves its passes without a file.

#include "engine/CachedFile.h"
#include "engine/Passes.h"
#include "engine/TestData.h"
#include "engine/TestFileAccess.h"
#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"

#include "support/FileSizeLimit.h"
#include "support/LoopMount.h"
#include "support/AnotherUser.h"
#include "support/Child.h"
#include "support/TempDrive.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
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

// A seek only records where the next transfer goes: each transfer is one
// pread/pwrite there, so the descriptor's own position never moves, in
// either mode, and the bytes come from and land at the recorded offsets.
TEST(TestFileAccess, SeekRecordsTheOffsetOfTheNextTransfer)
{
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "non-cached");
        if (!cached)
            SKIP_WITHOUT_DISK();
        TempDrive drive;
        QByteArray blocks;
        for (char c : {'a', 'b', 'c', 'd'})
            blocks += QByteArray(BlockSize, c);
        WriteFile(drive.TestFile(), blocks);
        RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
        run.Cached = cached;
        OpenTestFile(run);
        ASSERT_EQ(run.Withheld, NoFigure::None) << "this build folder's filesystem refuses O_DIRECT";
        const int fd = cached ? run.TestFile.Descriptor() : run.FileHandle.Get();
        SeekTestFile(run, 2 * BlockSize);
        ReadTestFile(run, BlockSize);
        EXPECT_EQ(DataBuffer[0], 'c');
        ReadTestFile(run, BlockSize); // on from where the last one ended
        EXPECT_EQ(DataBuffer[0], 'd');
        std::memset(DataBuffer, 'w', BlockSize);
        SeekTestFile(run, BlockSize);
        WriteTestFile(run, BlockSize);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "a transfer moved the descriptor's position";
        CloseTestFile(run);
        QFile file(drive.TestFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), blocks.left(BlockSize) + QByteArray(BlockSize, 'w') + blocks.mid(2 * BlockSize));
    }
    std::memset(DataBuffer, 0, BlockSize);
}

// A file-size limit stops a write part-way, as a full disk does: in both
// modes "Disk full". The limit lies on a block boundary, where O_DIRECT
// takes the part that fits; its rest, tried once more, is refused.
TEST(TestFileAccess, ShortWriteIsDiskFull)
{
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "non-cached");
        if (!cached)
            SKIP_WITHOUT_DISK();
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

// The CD test reads the file the user picked, through a link too; but it
// must have a length that says what it holds: a device or a file of /proc
// reads endlessly or more than its length.
TEST(CachedFile, UserFilesAreReadAsTheyAreIfTheirLengthIsTheirs)
{
    TempDrive drive;
    WriteFile(drive.File(QStringLiteral("picked")), "precious");
    ASSERT_TRUE(QFile::link(drive.File(QStringLiteral("picked")), drive.File(QStringLiteral("link"))));
    RunFields run = CachedRun(drive.File(QStringLiteral("link")));
    run.Settings.CdTest = true;
    OpenTestFile(run);
    ReadTestFile(run, 8);
    CloseTestFile(run);
    for (const QString& name : {QStringLiteral("/dev/zero"), QStringLiteral("/proc/self/status")}) {
        run = CachedRun(name);
        run.Settings.CdTest = true;
        EXPECT_EQ(Failure([&] { OpenTestFile(run); }).first, 5) << name.toStdString();
    }
}

TEST(NonCachedAccess, FailuresRaiseAsCachedOnesDo)
{
    SKIP_WITHOUT_DISK();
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

// The deletion removes the file the run made, and nothing else: not a file
// of the same name it did not make.
TEST(Drives, FreeSpaceAndDeletion)
{
    using platform::Removal;
    TempDrive drive;
    EXPECT_GT(QueryFreeSpace(drive.Path().toStdString()), 0);
    EXPECT_EQ(QueryFreeSpace(drive.File(QStringLiteral("missing")).toStdString()), -1);
    EXPECT_EQ(QueryFreeSpace(""), -1);
    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    CreateTestFile(run);
    CloseTestFile(run);
    EXPECT_EQ(DeleteTestFile(QStringLiteral("q:\\KORVA.$$$")), Removal::None);
    EXPECT_EQ(DeleteTestFile(QStringLiteral("c:\\KORVA.$$$")), Removal::Removed);
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
    EXPECT_EQ(DeleteTestFile(QStringLiteral("c:\\KORVA.$$$")), Removal::None);
    WriteFile(drive.TestFile(), "x");
    EXPECT_EQ(DeleteTestFile(QStringLiteral("c:\\KORVA.$$$")), Removal::None);
    EXPECT_TRUE(QFile::exists(drive.TestFile()));
}

// A non-cached read that ends before the file the pass expects does is the
// cached read's error.
TEST(NonCachedAccess, ReadPastTheEndIsReadBeyondEndOfFile)
{
    SKIP_WITHOUT_DISK();
    TempDrive drive;
    WriteFile(drive.TestFile(), QByteArray(2 * BlockSize, 'a'));
    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    run.Cached = false;
    run.TestFileSize = 2 * BlockSize;
    SequentialReadPass(run);
    ASSERT_EQ(run.Withheld, NoFigure::None) << "this build folder's filesystem refuses O_DIRECT";
    EXPECT_TRUE(run.PassResult.KbPerSec()) << CellText(run.PassResult).toStdString();
    run.TestFileSize = 4 * BlockSize;
    EXPECT_EQ(Failure([&] { SequentialReadPass(run); }),
              std::make_pair(100, QStringLiteral("Read beyond end of file")));
    run.FileHandle.Reset();
}

namespace {

// What lstat and a read show of a file, to tell that nothing changed it.
struct Snapshot {
    mode_t mode = 0;
    uid_t uid = 0;
    ino_t inode = 0;
    QByteArray bytes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const QString& path)
{
    struct stat info {};
    Snapshot snapshot;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return snapshot;
    snapshot = {info.st_mode, info.st_uid, info.st_ino, {}};
    QFile file(path);
    if (S_ISREG(info.st_mode) && file.open(QIODevice::ReadOnly))
        snapshot.bytes = file.readAll();
    return snapshot;
}

} // namespace

// The lock of a live run on a file of the user's, held here.
platform::FileDescriptor& LiveRunsLock()
{
    static platform::FileDescriptor lock;
    return lock;
}

// What the run finds at the test file's name and did not make is refused
// before a byte moves, on both paths, memory filesystems included: the box
// says what it is and why, and it stays as it was. The user's own writable
// file is a live run's while that run holds it locked.
TEST(TestFileKinds, WhatTheRunDidNotMakeIsRefusedAndKept)
{
    std::string noOtherUser;
    const QString root = another_user::FixtureRoot(noOtherUser);
    struct Plant {
        const char* what;
        const char* why;
        bool otherUser;
        bool createOnly; // a pass's open takes the user's own writable file
        std::function<bool(const QByteArray& path, const QString& victim)> make;
    };
    const Plant plants[] = {
        {"a symbolic link", "is a symbolic link.", false, false,
         [](const QByteArray& path, const QString& victim) {
             return ::symlink(QFile::encodeName(victim).constData(), path.constData()) == 0;
         }},
        {"a FIFO", "is a FIFO.", false, false,
         [](const QByteArray& path, const QString&) { return ::mkfifo(path.constData(), 0666) == 0; }},
        {"a folder", "is a folder.", false, false,
         [](const QByteArray& path, const QString&) { return ::mkdir(path.constData(), 0777) == 0; }},
        {"the user's read-only file", "is read-only.", false, false,
         [](const QByteArray& path, const QString&) {
             WriteFile(QFile::decodeName(path), "mine");
             return ::chmod(path.constData(), 0444) == 0;
         }},
        {"the user's file, locked by a live run", "is in use by another benchmark run.", false, true,
         [](const QByteArray& path, const QString&) {
             WriteFile(QFile::decodeName(path), "mine");
             LiveRunsLock() = platform::FileDescriptor(::open(path.constData(), O_RDONLY | O_CLOEXEC));
             return ::flock(LiveRunsLock().Get(), LOCK_EX | LOCK_NB) == 0;
         }},
        {"another user's 0666 file in a sticky folder", "belongs to another user.", true, false,
         [](const QByteArray& path, const QString&) {
             return another_user::Run([&path] {
                        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                        return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::write(fd, "theirs", 6) == 6 ? 0 : 1;
                    }) == 0;
         }},
    };
    struct ::statfs shm {};
    QStringList roots{root.isEmpty() ? TestFolderRoot() : root};
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC)
        roots << QStringLiteral("/dev/shm");
    for (const QString& under : roots) {
        for (const Plant& plant : plants) {
            SCOPED_TRACE(std::string(plant.what) + " in " + under.toStdString());
            if (plant.otherUser && root.isEmpty()) {
                std::printf("  skipped %s: %s\n", plant.what, noOtherUser.c_str());
                continue;
            }
            TempDrive drive(under);
            const QByteArray folder = QFile::encodeName(drive.Path());
            ASSERT_EQ(::chmod(folder.constData(), 01777), 0);
            if (plant.otherUser) {
                ASSERT_TRUE(another_user::CanReach(drive.Path()));
            }
            const QString victim = WriteFile(drive.File(QStringLiteral("victim")), "precious");
            ASSERT_TRUE(plant.make(QFile::encodeName(drive.TestFile()), victim));
            const Snapshot before = Take(drive.TestFile());
            const QString refusal = drive.TestFile() + QLatin1Char(' ') + QLatin1String(plant.why);

            for (const bool cached : {true, false}) {
                for (void (*open)(RunFields&) : {CreateTestFile, OpenTestFile}) {
                    if (plant.createOnly && open == OpenTestFile)
                        continue;
                    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
                    run.Cached = cached;
                    try {
                        open(run);
                        ADD_FAILURE() << (cached ? "cached" : "non-cached") << " open went ahead";
                    } catch (const EInOutError& e) {
                        EXPECT_EQ(e.Text(), QStringLiteral("File access denied.\r\n") + refusal);
                    }
                    EXPECT_FALSE(run.FileHandle.Valid());
                }
            }
            LiveRunsLock().Reset();
            EXPECT_EQ(Take(drive.TestFile()), before);
            EXPECT_EQ(Take(victim).bytes, QByteArray("precious"));
            if (S_ISDIR(before.mode))
                ::rmdir(QFile::encodeName(drive.TestFile()).constData());
        }
    }
}

// The test file is the user's alone while it exists, whatever the umask
// allows; and a pass reopens it only while it is the file the run made.
TEST(TestFileKinds, TheRunsOwnFileIsPrivateAndReopenedOnlyWhileItIsTheOneMade)
{
    TempDrive drive;
    const mode_t oldMask = ::umask(0);
    RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
    CreateTestFile(run);
    ::umask(oldMask);
    WriteTestFile(run, BlockSize);
    CloseTestFile(run);
    EXPECT_EQ(Take(drive.TestFile()).mode & 07777, 0600u);
    for (const bool cached : {true, false}) {
        run.Cached = cached;
        OpenTestFile(run);
        CloseTestFile(run);
        CreateTestFile(run); // the run's own: cut to zero
        CloseTestFile(run);
        EXPECT_EQ(QFile(drive.TestFile()).size(), 0);
    }

    ASSERT_EQ(::unlink(QFile::encodeName(drive.TestFile()).constData()), 0);
    WriteFile(drive.TestFile(), "another file of the user's");
    for (const bool cached : {true, false}) {
        run.Cached = cached;
        EXPECT_EQ(Failure([&] { OpenTestFile(run); }), std::make_pair(5, QStringLiteral("File access denied")));
        try {
            CreateTestFile(run);
            ADD_FAILURE() << "the create took the other file";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Detail(), drive.TestFile() + QStringLiteral(" was replaced by another file."));
        }
    }
    EXPECT_EQ(Take(drive.TestFile()).bytes, QByteArray("another file of the user's"));
    EXPECT_EQ(DeleteTestFile(QStringLiteral("c:\\KORVA.$$$")), platform::Removal::None);
    EXPECT_TRUE(QFile::exists(drive.TestFile()));

    // Its name removed by somebody, the next create makes the file anew.
    ASSERT_EQ(::unlink(QFile::encodeName(drive.TestFile()).constData()), 0);
    CreateTestFile(run);
    CloseTestFile(run);
    ASSERT_EQ(::unlink(QFile::encodeName(drive.TestFile()).constData()), 0);
    CreateTestFile(run);
    CloseTestFile(run);
    EXPECT_EQ(DeleteTestFile(QStringLiteral("c:\\KORVA.$$$")), platform::Removal::Removed);
}

// Every way out of the program that is not a signal removes the test file
// the run made, and only that file: a child process makes the test file,
// then leaves as the case says.
TEST(TestFileGuards, ExitPathsRemoveOnlyTheFileTheRunMade)
{
    const struct {
        const char* how;
        bool replaced; // somebody else's file took the name meanwhile
        bool closed;   // the run had closed its file, as between passes
        void (*leave)();
    } cases[] = {
        {"exit(), as on a lost X connection", false, false, [] { std::exit(1); }},
        {"a Qt fatal message", false, false, [] { qFatal("leaving"); }},
        {"an escaped exception", false, false, [] { std::terminate(); }},
        {"exit() after the name was taken over", true, false, [] { std::exit(1); }},
        // ext4 hands the freed inode number straight to the next file: only
        // the pinned inode tells the two apart.
        {"exit() after the closed file's name was taken over", true, true, [] { std::exit(1); }},
    };
    for (const auto& c : cases) {
        TempDrive drive;
        Child child([&](int) {
            RunFields run = CachedRun(QStringLiteral("c:\\KORVA.$$$"));
            CreateTestFile(run);
            WriteTestFile(run, BlockSize);
            if (c.closed)
                CloseTestFile(run);
            if (c.replaced) {
                ::unlink(QFile::encodeName(drive.TestFile()).constData());
                WriteFile(drive.TestFile(), "theirs");
            }
            ::close(2); // the fatal message and the abort have nothing to tell the test
            c.leave();
            return 0;
        });
        EXPECT_NE(child.Wait(), 0) << c.how;
        EXPECT_EQ(QFile::exists(drive.TestFile()), c.replaced) << c.how;
    }
}

// The settle between the groups writes out what the page cache holds for
// the drive's filesystem: 4 MB written through the cache have all reached
// the loop device when it returns. Also through the FUSE drivers of a
// block device, whose own writes wait in the device's page cache.
TEST(TestFileAccess, SettleWritesOutTheFilesystem)
{
    const struct {
        const char* name;
        QStringList mkfs, mount;
    } cases[] = {
        {"ext4", {"mkfs.ext4", "-q", "-E", "lazy_itable_init=0,lazy_journal_init=0", "DEV"}, {"mount", "DEV", "MNT"}},
        {"ntfs-3g", {"mkntfs", "-Q", "-F", "DEV"}, {"ntfs-3g", "DEV", "MNT"}},
        {"exfat-fuse", {"mkfs.exfat", "DEV"}, {"mount.exfat-fuse", "DEV", "MNT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopMount disk(c.mkfs, c.mount);
        SKIP_UNLESS_MOUNTED(disk);
        const QString stat = QStringLiteral("/sys/block/%1/stat").arg(disk.Device().section(QLatin1Char('/'), -1));
        const auto sectorsWritten = [&stat] {
            QFile f(stat);
            return f.open(QIODevice::ReadOnly) ? f.readAll().simplified().split(' ').value(6).toLongLong() : -1;
        };
        const QString file = disk.Point() + QStringLiteral("/KORVA.$$$");
        ::sync();
        const long long before = sectorsWritten();
        WriteFile(file, QByteArray(4 << 20, 'd'));
        const long long written = sectorsWritten();
        platform::SettleFilesystemOf(file.toStdString());
        const long long settled = sectorsWritten();
        // A busy machine's background writeback may take a first piece
        // early; what counts is that the file is out once the settle returns.
        constexpr long long fileSectors = (4 << 20) / 512;
        EXPECT_LT(written - before, fileSectors) << "the kernel wrote the whole file out first: the case shows nothing";
        EXPECT_GE(settled - before, fileSectors);
    }
}
