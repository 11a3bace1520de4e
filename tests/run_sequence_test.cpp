// Whole runs of the results window on a temporary drive c.

#include "shell/windows/TfTesting.h"

#include "support/ModalWatcher.h"
#include "support/RunDriver.h"
#include "support/TempDrive.h"

#include "platform/files/Drives.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using engine::TestDataKind;
using shell::TfTesting;

// The step callback looks in on the run while it is going, and the checks after Run() read what
// the window and its result were left with. Label8 to Label15 are cells 0 to 7: the four cached
// passes first, then the four non-cached ones.
TEST(RunSequence, DefaultRunFillsAllEightCellsAndRemovesTheTestFile)
{
    SKIP_WITHOUT_DISK();
    TempDrive drive;
    ModalWatcher boxes;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 1;
    driver.settings.Settings.SizeText = QStringLiteral("2mb");
    qint64 sizeDuringRead = -1;
    driver.step = [&](TfTesting& w) {
        // Label9 is the cached read that follows the first write, so the file has its full length
        // by now. Sampling any earlier could catch it still growing. A later step overwrites the
        // sample, and -1 left at the end means this pass was never observed.
        if (w.Label9->text() == QStringLiteral("Testing..."))
            sizeDuringRead = QFile(drive.TestFile()).size();
    };
    TfTesting& w = driver.Run();

    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_EQ(driver.result, platform::mrOk);
    EXPECT_EQ(w.Label16->text(), QStringLiteral("Drive C:   2mb Test-File"));
    EXPECT_EQ(w.Label17->text(), QStringLiteral("Test-data: Zeroes"));
    for (const QString& cell : Cells(w))
        EXPECT_TRUE(kResult.match(cell).hasMatch()) << cell.toStdString();
    EXPECT_EQ(sizeDuringRead, 2 * 1048576);
    // Entries in seen are the label's number, "=" and a text it showed on the way. They are needed
    // because the final labels hold figures and no longer tell that a wait came before cells 1 and
    // 3.
    EXPECT_TRUE(driver.seen.count(QStringLiteral("9=Waiting...")));
    EXPECT_TRUE(driver.seen.count(QStringLiteral("11=Waiting...")));
    EXPECT_TRUE(driver.seen.count(QStringLiteral("15=Testing...")));
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
    EXPECT_EQ(w.Button1->text(), QStringLiteral("Close"));
    EXPECT_TRUE(w.Button3->isEnabled());
    // Both waits last their five seconds; the filesystem is written out
    // between the groups.
    const engine::RunPhases& phases = w.Run.Result.Phases;
    // Microseconds: five seconds less a tolerance of 10 ms, so a timer that fires slightly early
    // does not fail the test.
    for (const std::int64_t wait : phases.WaitUs)
        EXPECT_GE(wait, 4990000);
    // The field stays -1 when the step is not reached, as after an abort, so zero or more shows
    // that it ran, however quickly.
    EXPECT_GE(phases.SettleUs, 0);
}

// The default run as a user starts it, on a real disk: every cell gets a
// figure (a 16 MB pass from the page cache takes a few milliseconds), and
// the non-cached random read finds the whole file, with no hole left by
// the random write before it.
TEST(RunSequence, DefaultRunOnARealDiskFiguresEveryCell)
{
    SKIP_WITHOUT_DISK();
    TempDrive drive;
    RunDriver driver;
    struct ::stat whole {};
    off_t firstHole = -1;
    driver.step = [&](TfTesting& w) {
        // Only the start of the text is compared, so anything shown after the dots does not
        // matter. The firstHole guard takes the measurement once, on the first step of the last
        // pass, when the random write is already over.
        if (w.Label15->text().startsWith(QStringLiteral("Testing...")) && firstHole < 0) {
            const QByteArray path = QFile::encodeName(drive.TestFile());
            const int fd = ::open(path.constData(), O_RDONLY);
            // Inside the lambda a failed ASSERT leaves only this step, not the test. firstHole
            // then stays -1, and the checks after the run fail as well.
            ASSERT_GE(fd, 0);
            ::fstat(fd, &whole);
            // A file without holes still has an implicit one at its end, so the result for a fully
            // written file is its length, 16777216. A block skipped by the random write would give
            // a smaller offset.
            firstHole = ::lseek(fd, 0, SEEK_HOLE);
            ::close(fd);
        }
    };
    TfTesting& w = driver.Run();

    EXPECT_EQ(w.Label16->text(), QStringLiteral("Drive C:   16mb Test-File"));
    const QRegularExpression figure(QStringLiteral("^\\d+ kb/sec$"));
    for (const QString& cell : Cells(w))
        EXPECT_TRUE(figure.match(cell).hasMatch()) << cell.toStdString();
    EXPECT_EQ(whole.st_size, 16777216);
    // st_blocks counts units of 512 bytes whatever the filesystem's block size, so 16 MB needs at
    // least 32768 of them. More is allowed, since a filesystem may count its own metadata here.
    EXPECT_GE(std::int64_t(whole.st_blocks) * 512, 16777216) << "every block allocated";
    EXPECT_EQ(firstHole, 16777216) << "no hole before the end";
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
}

TEST(RunSequence, AbortDuringCachedRandomWriteEndsEveryLaterPass)
{
    TempDrive drive;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    driver.settings.Settings.SizeText = QStringLiteral("1mb");
    driver.settings.Settings.DataKind = TestDataKind::Random;
    bool refusedClose = false;
    driver.step = [&](TfTesting& w) {
        // Steps keep coming while the label still reads "Testing...". Without the AbortRequested
        // test the button would be clicked again on a run that is already ending.
        if (w.Label10->text() == QStringLiteral("Testing...") && !w.Run.AbortRequested) {
            w.close(); // ignored while the run goes on
            // A close that had been accepted would have hidden the window, so being still visible
            // is the proof that it was refused. This has to be read before the abort below.
            refusedClose = w.isVisible();
            w.Button1->click();
        }
    };
    TfTesting& w = driver.Run();

    EXPECT_TRUE(refusedClose);
    const QStringList cells = Cells(w);
    EXPECT_TRUE(kResult.match(cells[0]).hasMatch());
    EXPECT_TRUE(kResult.match(cells[1]).hasMatch());
    // Cells 2 to 7: the pass that was interrupted gets no partial figure and reads the same as the
    // five that never started. The two finished before it keep theirs.
    EXPECT_EQ(cells.mid(2), QStringList(6, QStringLiteral("Aborted")));
    EXPECT_EQ(w.Run.Result.Phases.WaitUs[1], -1) << "an aborted run waits no more";
    EXPECT_EQ(w.Run.Result.Phases.SettleUs, -1) << "nor writes the filesystem out";
    EXPECT_EQ(w.Label17->text(), QStringLiteral("Test-data: Random"));
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
    EXPECT_EQ(w.Button1->text(), QStringLiteral("Close"));
    EXPECT_TRUE(w.Button2->isEnabled());
}

// Esc presses the Abort button; the wait it lands in ends at once.
TEST(RunSequence, EscDuringTheWaitAborts)
{
    TempDrive drive;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    driver.step = [&](TfTesting& w) {
        // The key goes to the window and not to the button, so this covers the window's own
        // handling of Esc. One press is enough, and the guard holds back further ones.
        if (w.Label9->text() == QStringLiteral("Waiting...") && !w.Run.AbortRequested)
            QTest::keyClick(&w, Qt::Key_Escape);
    };
    TfTesting& w = driver.Run();
    EXPECT_TRUE(kResult.match(w.Label8->text()).hasMatch());
    EXPECT_EQ(Cells(w).mid(1), QStringList(7, QStringLiteral("Aborted")));
    EXPECT_EQ(driver.result, platform::mrOk);
}

TEST(RunSequence, CdTestReadsTheChosenFileOnly)
{
    TempDrive drive;
    ModalWatcher boxes;
    // Both rounds use the same name, so the second has to report 50000 and not the earlier length.
    // Neither size is a multiple of 512, so the last read of the file is a short one.
    for (int size : {100000, 50000}) {
        const QString path = WriteFile(drive.File(QStringLiteral("Disc Image.BIN")), QByteArray(size, 'z'));
        RunDriver driver;
        driver.settings.Settings.CdTest = true;
        driver.settings.Settings.DriveLetter = QStringLiteral("q"); // no such drive: no free-space check in this mode
        driver.settings.Settings.DataKind = TestDataKind::File;
        driver.settings.Settings.SelectedFileName = path;
        TfTesting& w = driver.Run();

        EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.value(0).text.toStdString();
        EXPECT_EQ(w.Label16->text(), QStringLiteral("Read testfile (CD-Test): %1 bytes").arg(size));
        EXPECT_EQ(w.Label17->text(), QStringLiteral("Test-data: ") + path);
        const QStringList cells = Cells(w);
        // Cells 1 and 3 are the cached sequential and random reads. The write passes and all the
        // non-cached ones have to stay "N/A", as this mode must not write to the chosen file.
        EXPECT_TRUE(kResult.match(cells[1]).hasMatch());
        EXPECT_TRUE(kResult.match(cells[3]).hasMatch());
        for (int i : {0, 2, 4, 5, 6, 7})
            EXPECT_EQ(cells[i], QStringLiteral("N/A"));
        EXPECT_FALSE(driver.seen.count(QStringLiteral("9=Waiting...")));
        EXPECT_EQ(QFile(path).size(), size) << "the chosen file stays";
    }
}

TEST(RunSequence, CdTestWithoutAChosenFileReportsFileNotFound)
{
    TempDrive drive;
    ModalWatcher boxes;
    RunDriver driver;
    driver.settings.Settings.CdTest = true;
    // The box comes first; then nothing on the window has changed and a close ends the showing.
    boxes.onBox = [&](const ModalWatcher::Box&) {
        // onBox is called while the box is still up, so the close is put off for 50 ms to land
        // after it has been answered. It is accepted here because no run is under way. With the
        // window as context, the timer dies with it.
        QTimer::singleShot(50, driver.window.get(), [&] { driver.window->close(); });
    };
    TfTesting& w = driver.Run();
    ASSERT_EQ(boxes.boxes.size(), 1);
    ExpectErrorBox(boxes.boxes[0], QStringLiteral("File not found."));
    // The driver's default size is 16mb, so a caption still saying 32MB shows that the run stopped
    // before it filled in the labels.
    EXPECT_EQ(w.Label16->text(), QStringLiteral("Drive C: - 32MB Test-File"));
    EXPECT_EQ(w.Button1->text(), QStringLiteral("Close"));
}

// A file error ends the run: the failing pass's cell says so, the test
// file is gone, and the window's one button closes it again (Save and
// Print have nothing to offer).
TEST(RunSequence, DataFileErrorEndsTheRunAndRemovesTheTestFile)
{
    TempDrive drive;
    ModalWatcher boxes;
    RunDriver driver;
    driver.settings.Settings.SizeIndex = 0;
    driver.settings.Settings.DataKind = TestDataKind::File;
    driver.settings.Settings.SelectedFileName = drive.File(QStringLiteral("gone.dat"));
    QStringList cellsAtError;
    // Each flag starts at the opposite of what is expected below, so the test fails if the timer's
    // lambda never runs.
    bool testFileLeft = true, closeEnabled = false, saveEnabled = true, hourglass = true;
    boxes.onBox = [&](const ModalWatcher::Box&) {
        TfTesting& w = *driver.window;
        // The cells are copied while the box is up, to show that "Failed" is already there when
        // the user reads the message. The file, buttons and cursor are looked at later, once the
        // run has cleaned up behind the box.
        cellsAtError = Cells(w);
        QTimer::singleShot(50, &w, [&] {
            testFileLeft = QFile::exists(drive.TestFile());
            closeEnabled = w.Button1->text() == QStringLiteral("Close") && w.Button1->isEnabled();
            saveEnabled = w.Button2->isEnabled() || w.Button3->isEnabled();
            hourglass = w.cursor().shape() == Qt::WaitCursor;
            QTest::keyClick(&w, Qt::Key_Escape);
        });
    };
    TfTesting& w = driver.Run();
    ASSERT_EQ(boxes.boxes.size(), 1);
    // The program's own first line; the file and why on the second.
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("File not found.\r\n") + driver.settings.Settings.SelectedFileName +
                                       QStringLiteral(": No such file or directory"));
    EXPECT_EQ(cellsAtError.value(0), QStringLiteral("Failed"));
    // "N/A" and not "Aborted": passes that an error kept from running are told apart from those
    // the user stopped.
    EXPECT_EQ(cellsAtError.mid(1), QStringList(7, QStringLiteral("N/A")));
    EXPECT_FALSE(testFileLeft);
    EXPECT_TRUE(closeEnabled);
    EXPECT_FALSE(saveEnabled);
    EXPECT_FALSE(hourglass);
    EXPECT_EQ(driver.result, platform::mrOk) << "Esc clicked Close";
    EXPECT_FALSE(w.Run.Running);
    EXPECT_FALSE(w.Run.TestFile.IsOpen());
}

TEST(RunSequence, NoDriveMeansNotEnoughFreeSpace)
{
    TempDrive drive;
    ModalWatcher boxes;
    RunDriver driver;
    // The drive table has no q, so the free space is unknown, and that is refused just like too
    // little. The size is left at its default, hence the 16 MB in the message.
    driver.settings.Settings.DriveLetter = QStringLiteral("q");
    driver.Run();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes[0].buttons, QStringList{QStringLiteral("&OK")});
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("You have not enough free space on the selected drive\r\nto run the benchmark.\r\n\r\n"
                             "Please reduce the size of the test-file or select a\r\ndifferent drive.\r\n\r\n"
                             "The test file needs 16 MB; the free space of drive Q: is not known."));
    EXPECT_EQ(driver.result, platform::mrOk);
    EXPECT_FALSE(QFile::exists(drive.TestFile()));
}

// A tmpfs of exactly 2 MiB: a 2mb test file just fits, a page less does not.
TEST(RunSequence, FreeSpaceBoundary)
{
    TempDrive drive;
    // 2097152 bytes, then 2093056. The file needs 2097152, so the first round has to accept free
    // space equal to the need, and the second has to refuse when one page of 4096 is lacking.
    for (const long long size : {2LL * 1048576, 2LL * 1048576 - 4096}) {
        const QString mountPoint = drive.File(QStringLiteral("mnt-%1").arg(size));
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        TestMount exact(mountPoint, {.options = "size=" + QByteArray::number(size)});
        if (!exact.Mounted())
            GTEST_SKIP() << exact.Reason();
        // From here c means the mounted tmpfs and no longer the temporary folder, so the
        // free-space check measures the limited size.
        platform::InstallDriveTable({{"c", mountPoint.toStdString(), "tmpfs", "tmpfs"}});

        ModalWatcher boxes;
        RunDriver driver;
        driver.settings.Settings.SizeIndex = 1;
        driver.settings.Settings.SizeText = QStringLiteral("2mb");
        // The check is what matters here: abort once the file is complete,
        // so that no read lands beyond its end.
        driver.step = [](TfTesting& w) {
            if (w.Label9->text() == QStringLiteral("Waiting..."))
                w.Run.AbortRequested = true;
        };
        TfTesting& w = driver.Run();
        exact.Unmount();

        const bool fits = size == 2LL * 1048576;
        EXPECT_EQ(boxes.boxes.size(), fits ? 0 : 1) << size;
        // "Aborted" shows that the write got through and the step above then stopped the run.
        // "N/A" shows that no pass was started at all.
        EXPECT_EQ(w.Label9->text(), fits ? QStringLiteral("Aborted") : QStringLiteral("N/A")) << size;
    }
}
