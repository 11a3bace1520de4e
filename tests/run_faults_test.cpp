// Whole runs against what a shared machine can put in their way: files
// planted at the test file's name, a second instance, a memory filesystem,
// names with control characters. Each case checks what is left on disk.

#include "shell/windows/TfTesting.h"
#include "platform/files/Drives.h"
#include "output/ResultsFile.h"
#include "platform/files/TestFileGuards.h"

#include "support/AnotherUser.h"
#include "support/FileSizeLimit.h"
#include "support/Child.h"
#include "support/LoopMount.h"
#include "support/ModalWatcher.h"
#include "support/RunDriver.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

using engine::TestDataKind;
using shell::TfTesting;

namespace {

// Aborts the run once its first pass is under way.
void AbortAtOnce(TfTesting& w)
{
    if (w.Label8->text().startsWith(QStringLiteral("Testing...")))
        w.Run.AbortRequested = true;
}

} // namespace

// Closes the window once the error box of a failed run has been answered.
void CloseAfterTheBox(ModalWatcher& boxes, RunDriver& driver)
{
    boxes.onBox = [&driver](const ModalWatcher::Box&) {
        QTimer::singleShot(50, driver.window.get(), [&driver] { driver.window->Button1->click(); });
    };
}

// What is found at the test file's name and was not made by this run is
// refused before a byte moves, with its path and why, never waited on, and
// never removed or changed: here in a sticky folder that another user may
// write in, as /tmp and /dev/shm are.
TEST(RunFaults, FilesNotMadeByTheRunAreRefusedAndKept)
{
    std::string noOtherUser;
    const QString root = another_user::FixtureRoot(noOtherUser);
    const struct {
        const char* what;
        const char* why;
        bool otherUser;
    } cases[] = {
        {"a FIFO", "is a FIFO.", false},
        {"the user's own read-only file", "is read-only.", false},
        {"another user's 0666 file", "belongs to another user.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && root.isEmpty()) {
            std::printf("  skipped %s: %s\n", c.what, noOtherUser.c_str());
            continue;
        }
        TempDrive drive(root.isEmpty() ? TestFolderRoot() : root);
        ASSERT_EQ(::chmod(QFile::encodeName(drive.Path()).constData(), 01777), 0);
        const QByteArray path = QFile::encodeName(drive.TestFile());
        if (c.otherUser) {
            ASSERT_TRUE(another_user::CanReach(drive.Path()));
            ASSERT_EQ(another_user::Run([&path] {
                          const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                          return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::write(fd, "theirs", 6) == 6 ? 0 : 1;
                      }),
                      0);
        } else if (std::string(c.why) == "is a FIFO.") {
            ASSERT_EQ(::mkfifo(path.constData(), 0666), 0);
        } else {
            WriteFile(drive.TestFile(), "mine");
            ASSERT_EQ(::chmod(path.constData(), 0444), 0);
        }
        struct ::stat before {};
        ASSERT_EQ(::lstat(path.constData(), &before), 0);
        ModalWatcher boxes;
        RunDriver driver;
        driver.settings.Settings.SizeIndex = 0;
        CloseAfterTheBox(boxes, driver);
        TfTesting& w = driver.Run();

        ASSERT_EQ(boxes.boxes.size(), 1);
        ExpectErrorBox(boxes.boxes[0], QStringLiteral("File access denied.\r\n") + drive.TestFile() + QLatin1Char(' ') +
                                           QLatin1String(c.why));
        EXPECT_EQ(Cells(w), QStringList(8, QStringLiteral("N/A"))) << "no pass ran";
        struct ::stat after {};
        ASSERT_EQ(::lstat(path.constData(), &after), 0) << "it is still there";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(after.st_mode)) {
            QFile kept(drive.TestFile());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray(c.otherUser ? "theirs" : "mine"));
        }
        EXPECT_EQ(QDir(drive.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size(), 1);
    }
}

// In a folder that only the user may open, another user can neither take
// the claim nor put anything at the test file's name: the run goes ahead
// while that user's process lives on. The test file is the user's alone
// while it exists, whatever the umask allows.
TEST(RunFaults, AnotherUserCannotBlockARunInAPrivateFolder)
{
    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    if (root.isEmpty())
        GTEST_SKIP() << reason;
    TempDrive drive(root);
    ASSERT_EQ(::chmod(QFile::encodeName(drive.Path()).constData(), 0700), 0);
    ASSERT_TRUE(another_user::CanReach(drive.Path()));
    const QByteArray path = QFile::encodeName(drive.TestFile());
    const another_user::Holding other([&path] {
        static const platform::TestFileClaim claim(path.toStdString()); // held while the process lives
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0666);
        return (claim.Result() == platform::TestFileClaim::Held ? 1 : 0) | (fd >= 0 ? 2 : 0);
    });
    ASSERT_EQ(other.Result(), 0) << "1: the claim was taken; 2: a file was planted";

    const mode_t oldMask = ::umask(0);
    std::set<mode_t> modes;
    int othersRead = -1;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    driver.step = [&](TfTesting& w) {
        struct ::stat info {};
        if (::lstat(path.constData(), &info) == 0) {
            modes.insert(info.st_mode & 07777);
            if (othersRead < 0)
                othersRead = another_user::Run([&path] { return ::open(path.constData(), O_RDONLY) >= 0 ? 1 : 0; });
        }
        if (w.Label9->text() == QStringLiteral("Waiting..."))
            w.Run.AbortRequested = true;
    };
    ModalWatcher boxes;
    TfTesting& w = driver.Run();
    ::umask(oldMask);

    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_TRUE(kResult.match(w.Label8->text()).hasMatch()) << w.Label8->text().toStdString();
    EXPECT_EQ(modes, std::set<mode_t>{0600});
    EXPECT_EQ(othersRead, 0) << "1: the other user read the test file";
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
}

// A test file that cannot be removed at the end (here made immutable after
// the create, on a tmpfs of the test's own) is named after the run's own
// error box, and stays.
TEST(RunFaults, TestFileThatCannotBeRemovedIsNamed)
{
    TempDrive drive;
    TestMount mount(drive.File(QStringLiteral("mnt")));
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Reason();
    const QString folder = drive.File(QStringLiteral("mnt"));
    const QString testFile = folder + QStringLiteral("/KORVA.$$$");
    platform::InstallDriveTable({{"c", folder.toStdString(), "tmpfs", "tmpfs"}});
    bool immutable = false, tried = false;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    driver.step = [&](TfTesting& w) {
        if (tried || !QFile::exists(testFile))
            return;
        tried = true;
        immutable = SetImmutable(testFile, true);
        w.Run.AbortRequested = true;
    };
    ModalWatcher boxes;
    CloseAfterTheBox(boxes, driver);
    driver.Run();
    const bool left = QFile::exists(testFile);
    if (immutable)
        SetImmutable(testFile, false);
    if (!immutable)
        GTEST_SKIP() << "no immutable flag on this tmpfs";

    QStringList texts;
    for (const ModalWatcher::Box& box : boxes.boxes)
        texts << box.text;
    // Aborted at once, the run opened nothing more: the one box names the file.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("The test file could not be removed. It is still at\r\n") + testFile +
                                  QStringLiteral("\r\n\r\nPlease remove it yourself.")}));
    EXPECT_TRUE(left);
}

// A second name of the test file made during the run keeps its data on the
// disk when the run removes its own: told after the run, as a test file
// that could not be removed is.
TEST(RunFaults, AnotherNameOfTheTestFileIsTold)
{
    TempDrive drive;
    const QString otherName = drive.File(QStringLiteral("kept.bin"));
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    driver.step = [&](TfTesting& w) {
        if (!QFile::exists(otherName) && QFile::exists(drive.TestFile()))
            ::link(QFile::encodeName(drive.TestFile()).constData(), QFile::encodeName(otherName).constData());
        if (w.Label9->text() == QStringLiteral("Waiting..."))
            w.Run.AbortRequested = true;
    };
    ModalWatcher boxes;
    driver.Run();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Another name of the test file was made during the run:\r\n") +
                                       drive.TestFile() + QStringLiteral("'s data stays on the disk."));
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
    EXPECT_TRUE(QFile::exists(otherName));
}

// exFAT through FUSE keeps no modes: every file there is everybody's (0777),
// the test file too. A run with a data file is refused before a byte of
// that file is copied, and says why; a run with zeroes goes on, and another
// user can read its test file.
TEST(RunFaults, ADataFileIsNotCopiedWhereOthersCouldReadTheTestFile)
{
    std::string reason = another_user::Unavailable();
    if (reason.empty())
        reason = NoPrivateMounts();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    LoopMount mount({QStringLiteral("mkfs.exfat"), QStringLiteral("DEV")},
                    {QStringLiteral("mount.exfat-fuse"), QStringLiteral("DEV"), QStringLiteral("MNT")});
    if (!mount.Mounted()) {
        if (!mount.Missing())
            FAIL() << mount.Reason().toStdString();
        GTEST_SKIP() << mount.Reason().toStdString();
    }
    const QString point = mount.Point();
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(point).path()).constData(), 0755), 0);
    TempDrive elsewhere;
    const QString secret = WriteFile(elsewhere.File(QStringLiteral("secret.dat")), QByteArray(4096, 'S'));
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    platform::InstallDriveTable({{"c", point.toStdString(), "fuseblk", "loop"}});
    const QString testFile = point + QStringLiteral("/KORVA.$$$");

    ModalWatcher boxes;
    RunDriver withData;
    withData.settings.Settings.SizeIndex = 0;
    withData.settings.Settings.DataKind = TestDataKind::File;
    withData.settings.Settings.SelectedFileName = secret;
    TfTesting& w = withData.Run();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Other users could read the test file\r\n") + testFile +
                                       QStringLiteral("\r\non this drive: its filesystem does not keep files "
                                                      "private, so the data file is not copied there.\r\n\r\n"
                                                      "Zeroes or Random test-data will run on this drive."));
    EXPECT_EQ(Cells(w), QStringList(8, QStringLiteral("N/A"))) << "no pass ran";
    EXPECT_TRUE(QDir(point).isEmpty());

    int othersRead = -1;
    RunDriver zeroes;
    zeroes.settings.Settings.SizeIndex = 0;
    const QByteArray path = QFile::encodeName(testFile);
    zeroes.step = [&](TfTesting& run) {
        if (othersRead < 0 && QFile::exists(testFile))
            othersRead = another_user::Run([&path] { return ::open(path.constData(), O_RDONLY) >= 0 ? 1 : 0; });
        AbortAtOnce(run);
    };
    zeroes.Run();
    EXPECT_EQ(boxes.boxes.size(), 1) << boxes.boxes.value(1).text.toStdString();
    if (another_user::CanReach(point)) {
        EXPECT_EQ(othersRead, 1) << "why the data file is kept off this drive";
    }
    EXPECT_TRUE(QDir(point).isEmpty());
    platform::InstallDriveTable({});
}

// Another process holds the claim on this drive's test file: the run is
// refused before it makes anything, and the other run's file stays. Once
// that process is gone (killed: the kernel lets go of its lock), its file
// is a leftover: the next run removes it and goes ahead.
TEST(RunFaults, SecondInstanceOnTheSameTestFileIsRefused)
{
    TempDrive drive;
    Child other([](int channel) {
        platform::TestFileClaim claim("c:\\KORVA.$$$");
        const char state = claim.Make() == 0 && claim.Result() == platform::TestFileClaim::Held ? 'h' : 'x';
        (void)!::write(channel, &state, 1);
        char byte;
        (void)!::read(channel, &byte, 1); // until killed, or the test is gone
        return 0;
    });
    ASSERT_EQ(other.Receive(), 'h');

    ModalWatcher boxes;
    RunDriver refused;
    refused.settings.Settings.SizeIndex = 0;
    refused.Run();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes[0].buttons, QStringList{QStringLiteral("&OK")});
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("Another benchmark run is using the test file\r\n") + drive.TestFile() +
                  QStringLiteral(".\r\n\r\nWait until it has finished, or select a different drive."));
    EXPECT_EQ(refused.result, platform::mrOk);
    EXPECT_TRUE(QFile::exists(drive.TestFile())) << "the other run's";

    other.Kill();
    RunDriver next;
    next.settings.Settings.SizeIndex = 0;
    next.step = AbortAtOnce;
    TfTesting& w = next.Run();
    EXPECT_EQ(boxes.boxes.size(), 1) << "no second refusal";
    EXPECT_EQ(w.Label8->text(), QStringLiteral("Aborted"));
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
}

// Another user who may read the drive's folder (a sticky one as /tmp, or a
// 0755 home) and locks it, or anything else there, cannot block the run:
// only a lock on the test file itself counts, and only its owner can take that.
TEST(RunFaults, AnotherUsersLockOnTheFolderBlocksNoRun)
{
    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    if (root.isEmpty())
        GTEST_SKIP() << reason;
    for (const mode_t mode : {mode_t(01777), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        TempDrive drive(root);
        ASSERT_EQ(::chmod(QFile::encodeName(drive.Path()).constData(), mode), 0);
        ASSERT_TRUE(another_user::CanReach(drive.Path()));
        const QByteArray folder = QFile::encodeName(drive.Path());
        const another_user::Holding other([&folder] {
            static const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
        });
        ASSERT_EQ(other.Result(), 0) << "the other user took no lock on the folder";
        ModalWatcher boxes;
        RunDriver driver;
        driver.settings.Settings.SizeIndex = 0;
        driver.step = AbortAtOnce;
        TfTesting& w = driver.Run();
        EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.value(0).text.toStdString();
        EXPECT_EQ(w.Label8->text(), QStringLiteral("Aborted"));
        EXPECT_FALSE(QFile::exists(drive.TestFile()));
    }
}

// tmpfs may take O_DIRECT and serve it from memory: no disk figure can come
// of that, so the non-cached passes refuse it.
TEST(RunFaults, MemoryFilesystemHasNoNonCachedFigures)
{
    struct ::statfs shm {};
    if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm here";
    QTemporaryDir folder(QStringLiteral("/dev/shm/corvane-test-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    platform::InstallDriveTable({{"c", folder.path().toStdString(), "tmpfs", "tmpfs"}});
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    TfTesting& w = driver.Run();
    platform::InstallDriveTable({});

    const QStringList cells = Cells(w);
    const QRegularExpression figure(QStringLiteral("^\\d+ kb/sec$"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(figure.match(cells[i]).hasMatch()) << cells[i].toStdString();
    EXPECT_EQ(cells.mid(4), QStringList(4, QStringLiteral("N/A")));
    // Each "N/A" says why on the cell; a figure needs no word.
    const QList<QLabel*> labels{w.Label8, w.Label9, w.Label10, w.Label11, w.Label12, w.Label13, w.Label14, w.Label15};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w.Run.Result.Cells[std::size_t(i)].Reason,
                  i < 4 ? engine::NoFigure::None : engine::NoFigure::MemoryFilesystem)
            << i;
        EXPECT_EQ(labels[i]->toolTip().contains(QStringLiteral("keeps its files in memory")), i >= 4) << i;
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// The disk fills up once the non-cached passes write (a file-size limit
// stands in for it): the run ends as at a cached file error, with the box,
// the failing pass's cell reading "Failed", and the test file gone.
TEST(RunFaults, DiskFullInANonCachedPassEndsTheRun)
{
    SKIP_WITHOUT_DISK();
    TempDrive drive;
    ModalWatcher boxes;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    std::optional<FileSizeLimit> limit;
    driver.step = [&](TfTesting& w) {
        if (!limit && w.Label12->text() == QStringLiteral("Testing..."))
            limit.emplace(512 * 1024);
    };
    QStringList cellsAtError;
    bool testFileLeft = true, saveEnabled = true;
    boxes.onBox = [&](const ModalWatcher::Box&) {
        limit.reset();
        TfTesting& w = *driver.window;
        cellsAtError = Cells(w);
        QTimer::singleShot(50, &w, [&] {
            testFileLeft = QFile::exists(drive.TestFile());
            saveEnabled = w.Button2->isEnabled() || w.Button3->isEnabled();
            w.Button1->click();
        });
    };
    TfTesting& w = driver.Run();
    limit.reset();

    ASSERT_EQ(boxes.boxes.size(), 1);
    // The program's own first line; the file and why on the second.
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Disk full.\r\n") + drive.TestFile() +
                                       QStringLiteral(": File too large (the process's file-size limit)"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(kResult.match(cellsAtError.value(i)).hasMatch()) << cellsAtError.value(i).toStdString();
    // The sequential write fails, or the random write if the limit came
    // only after the last sequential block.
    const qsizetype failed = cellsAtError.indexOf(QStringLiteral("Failed"));
    EXPECT_TRUE(failed == 4 || failed == 6) << cellsAtError.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(cellsAtError.mid(failed + 1), QStringList(7 - failed, QStringLiteral("N/A")));
    EXPECT_EQ(w.Run.Result.Cells[std::size_t(failed)].Reason, engine::NoFigure::Failed);
    EXPECT_FALSE(testFileLeft);
    EXPECT_FALSE(saveEnabled);
    EXPECT_FALSE(w.Run.Running);
    EXPECT_FALSE(w.Run.FileHandle.Valid());
}

// A newline in a data file's name would break the lines of the window, the
// report and the printout: control characters show as "?".
TEST(RunFaults, ControlCharactersInANameShowAsQuestionMarks)
{
    TempDrive drive;
    const QString data = WriteFile(drive.File(QStringLiteral("Take\n1\t\x7f.BIN")), "data");
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    driver.settings.Settings.DataKind = TestDataKind::File;
    driver.settings.Settings.SelectedFileName = data;
    driver.step = AbortAtOnce;
    TfTesting& w = driver.Run();

    EXPECT_EQ(w.Label17->text(), QStringLiteral("Test-data: ") + drive.Path() + QStringLiteral("/Take?1??.BIN"));
    const QString report = drive.File(QStringLiteral("report.txt"));
    output::WriteResultsFile(w.Run.Result, report);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\r\n"), 10);
    EXPECT_EQ(file.size(), file.pos());
}

// A small ext4 fills up under the SSD profile's non-cached random write, 32
// transfers in flight: the one message, the cell "Failed", the transfers
// in flight drained and the test file gone; the ring's descriptors closed.
TEST(RunFaults, DiskFullAtDepth32EndsTheRun)
{
    const LoopMount disk = LoopMount::PrivateExt4(32);
    SKIP_UNLESS_MOUNTED(disk);
    const auto descriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size();
    };
    TempDrive drive(disk.Point());
    ModalWatcher boxes;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 3; // 8mb
    driver.settings.Settings.Profile = engine::PresetOf(engine::Preset::Ssd)->Profile;
    driver.settings.Settings.SettleSeconds = 0;
    const QString ballast = disk.Point() + QStringLiteral("/ballast");
    bool filled = false;
    driver.step = [&](TfTesting& w) {
        if (filled || w.Label14->text() != QStringLiteral("Testing..."))
            return;
        // Whatever is free now goes, to the last block.
        filled = true;
        const int fd = ::open(QFile::encodeName(ballast).constData(), O_WRONLY | O_CREAT, 0600);
        off_t at = 0;
        for (off_t chunk = 1 << 20; chunk >= 4096; chunk /= 2)
            while (::fallocate(fd, 0, at, chunk) == 0)
                at += chunk;
        ::close(fd);
    };
    QStringList cellsAtError;
    bool testFileLeft = true;
    boxes.onBox = [&](const ModalWatcher::Box&) {
        TfTesting& w = *driver.window;
        cellsAtError = Cells(w);
        testFileLeft = QFile::exists(drive.TestFile());
        QTimer::singleShot(50, &w, [&w] { w.Button1->click(); });
    };
    const qsizetype before = descriptors();
    TfTesting& w = driver.Run();

    ASSERT_TRUE(filled);
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text.section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("Disk full."));
    EXPECT_EQ(cellsAtError.value(6), QStringLiteral("Failed")) << cellsAtError.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(cellsAtError.value(7), QStringLiteral("N/A"));
    EXPECT_FALSE(testFileLeft);
    EXPECT_FALSE(w.Run.Running);
    EXPECT_EQ(descriptors(), before) << "a ring or the test file is still open";
}
