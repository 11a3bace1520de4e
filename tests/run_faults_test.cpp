// Whole runs against what a shared machine can put in their way: files
// planted at the test file's name, a second instance, a memory filesystem,
// names with control characters. Each case checks what is left on disk.

#include "shell/TfTesting.h"
#include "platform/Drives.h"
#include "output/ResultsFile.h"
#include "platform/TestFileGuards.h"

#include "support/FileAccessAsNobody.h"
#include "support/FileSizeLimit.h"
#include "support/ModalWatcher.h"
#include "support/RunDriver.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

using engine::TestDataKind;
using shell::TfTesting;

namespace {

// Aborts the run once its first pass is under way.
void AbortAtOnce(TfTesting& w)
{
    if (w.Label8->text().startsWith(QStringLiteral("Testing...")))
        w.AbortRequested = true;
}

} // namespace

// What is found at the test file's name and was not made by this run is
// refused before a byte moves, never waited on, and never removed.
TEST(RunFaults, FilesNotMadeByTheRunAreRefusedAndKept)
{
    const struct {
        const char* what;
        bool fifo;
    } cases[] = {{"a FIFO planted in a shared folder", true}, {"the user's own read-only file", false}};
    for (const auto& c : cases) {
        TempDrive drive;
        ASSERT_EQ(::chmod(QFile::encodeName(drive.Path()).constData(), 0755), 0);
        const QByteArray path = QFile::encodeName(drive.TestFile());
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.constData(), 0666), 0);
        } else {
            WriteFile(drive.TestFile(), "mine");
            ASSERT_EQ(::chmod(path.constData(), 0444), 0);
        }
        ModalWatcher boxes;
        RunDriver driver;
        driver.settings.Settings.SizeIndex = 0;
        FileAccessAsNobody nobody;
        boxes.onBox = [&](const ModalWatcher::Box&) {
            nobody.Restore();
            QTimer::singleShot(50, driver.window.get(), [&] { driver.window->Button1->click(); });
        };
        TfTesting& w = driver.Run();
        nobody.Restore();

        ASSERT_EQ(boxes.boxes.size(), 1) << c.what;
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("File access denied.")) << c.what;
        EXPECT_EQ(w.Label8->text(), QStringLiteral("Failed")) << c.what;
        struct ::stat info {};
        ASSERT_EQ(::lstat(path.constData(), &info), 0) << c.what << " is still there";
        EXPECT_EQ(S_ISFIFO(info.st_mode), c.fifo) << c.what;
        if (!c.fifo) {
            QFile kept(drive.TestFile());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("mine"));
        }
        EXPECT_EQ(QDir(drive.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size(), 1)
            << c.what;
    }
}

// Another process holds the claim on this drive's test file: the run is
// refused before it makes anything. Once that process is gone (killed: the
// kernel lets go of the claim), the next run goes ahead.
TEST(RunFaults, SecondInstanceOnTheSameTestFileIsRefused)
{
    TempDrive drive;
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const platform::TestFileClaim claim("c:\\KORVA.$$$");
        const char state = claim.Result() == platform::TestFileClaim::Held ? 'h' : 'x';
        (void)!::write(ready[1], &state, 1);
        char byte;
        (void)!::read(hold[0], &byte, 1); // until killed
        ::_exit(0);
    }
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'h');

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
    EXPECT_FALSE(QFile::exists(drive.TestFile()));

    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    RunDriver next;
    next.settings.Settings.SizeIndex = 0;
    next.step = AbortAtOnce;
    TfTesting& w = next.Run();
    EXPECT_EQ(boxes.boxes.size(), 1) << "no second refusal";
    EXPECT_EQ(w.Label8->text(), QStringLiteral("Aborted"));
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
    for (int fd : {ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);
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
    platform::InstallDriveTable({{'c', folder.path().toStdString(), "tmpfs", "tmpfs"}});
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    TfTesting& w = driver.Run();
    platform::InstallDriveTable({});

    const QStringList cells = Cells(w);
    const QRegularExpression figure(QStringLiteral("^\\d+ kb/sec$"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(figure.match(cells[i]).hasMatch()) << cells[i].toStdString();
    EXPECT_EQ(cells.mid(4), QStringList(4, QStringLiteral("N/A")));
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(w.Outcomes[std::size_t(i)].Reason, engine::NoFigure::MemoryFilesystem) << i;
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// The disk fills up once the non-cached passes write (a file-size limit
// stands in for it): the run ends as at a cached file error, with the box,
// the failing pass's cell reading "Failed", and the test file gone.
TEST(RunFaults, DiskFullInANonCachedPassEndsTheRun)
{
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
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Disk full."));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(kResult.match(cellsAtError.value(i)).hasMatch()) << cellsAtError.value(i).toStdString();
    // The sequential write fails, or the random write if the limit came
    // only after the last sequential block.
    const qsizetype failed = cellsAtError.indexOf(QStringLiteral("Failed"));
    EXPECT_TRUE(failed == 4 || failed == 6) << cellsAtError.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(cellsAtError.mid(failed + 1), QStringList(7 - failed, QStringLiteral("N/A")));
    EXPECT_EQ(w.Outcomes[std::size_t(failed)].Reason, engine::NoFigure::Failed);
    EXPECT_FALSE(testFileLeft);
    EXPECT_FALSE(saveEnabled);
    EXPECT_FALSE(w.Running);
    EXPECT_FALSE(w.FileHandle.Valid());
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

    EXPECT_EQ(w.Label17->text(),
              QStringLiteral("Test-data: ") + drive.Path() + QStringLiteral("/Take?1??.BIN"));
    const QString report = drive.File(QStringLiteral("report.txt"));
    output::WriteResultsFile(w.Texts(), report);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\r\n"), 10);
    EXPECT_EQ(file.size(), file.pos());
}
