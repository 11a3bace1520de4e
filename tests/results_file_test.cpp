// Save of the results window: the ten-line text file, its chooser and what
// the user sees when the write fails.

#include "shell/windows/TfTesting.h"
#include "output/ResultsFile.h"
#include "platform/widgets/Dialogs.h"
#include "platform/process/Exceptions.h"
#include "platform/files/SaveFile.h"

#include "support/AnotherUser.h"
#include "support/ChooserDriver.h"
#include "support/FileSizeLimit.h"
#include "support/ModalWatcher.h"
#include "support/Results.h"
#include "support/TempDrive.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

using shell::TfTesting;

namespace {

// The file of the window that FinishRun leaves, byte for byte.
const QByteArray kExpected = "Corvane for Windows 95  -  Test Results\r\n"
                             "\r\n"
                             "Drive C:   16mb Test-File\r\n"
                             "Test-data: c:\\data\\big.bin\r\n"
                             "\r\n"
                             "                       Cached        Non-Cached\r\n"
                             "Sequential Write:   20480 kb/sec    3072 kb/sec\r\n"
                             "Sequential Read:    41943 kb/sec            N/A\r\n"
                             "Random Write:            Aborted     512 kb/sec\r\n"
                             "Random Read:        65536 kb/sec       1 kb/sec\r\n";

// Puts a finished run straight into the window's result, so no pass has to run. The drive and size
// lines of kExpected are not set here; they come from the window as the fixture builds it.
void FinishRun(TfTesting& w)
{
    engine::RunResult& result = w.Run.Result;
    result.Settings.DataKind = engine::TestDataKind::File;
    result.Settings.SelectedFileName = QStringLiteral("c:\\data\\big.bin");
    result.Described = true;
    // Cells 0 to 3 are the cached column and 4 to 7 the non-cached one, each in the order
    // sequential write, sequential read, random write, random read. So cell 4 (3072) prints beside
    // cell 0 (20480), and cell 5, refused direct I/O, prints as N/A.
    result.Cells = {Figure(20480), Figure(41943), Without(engine::NoFigure::Aborted),
                    Figure(65536), Figure(3072),  Without(engine::NoFigure::DirectIoRefused),
                    Figure(512),   Figure(1)};
}

// A file that cannot be opened gives a marker instead of empty bytes, so a comparison tells a
// missing file from an empty one.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Counts the entries of /proc/self/fd. The listing holds a descriptor of its own while it reads,
// so the number means something only when compared with another call's.
int OpenDescriptors()
{
    // System is needed because descriptors of pipes, sockets and devices do not count as plain
    // files.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Gives each test a folder of its own and a window that already holds results. A test picks the
// chooser's answer, clicks Button2, then looks at the file, the recorded requests and the boxes a
// ModalWatcher saw.
class ResultsSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on with an
        // unusable folder.
        ASSERT_TRUE(dir.isValid());
        FinishRun(window);
    }
    // The backend outlives the fixture and captures its address, so it has to go before the
    // fixture does. The tests of the system chooser also count on none being set.
    void TearDown() override { platform::SetChooserBackend({}); }

    // A chooser that records what it is asked and answers `answer`.
    void ChooserAnswers(std::optional<QString> answer)
    {
        // The answer is held by copy and given on each click until another is set. An empty
        // optional stands for Cancel.
        platform::SetChooserBackend([this, answer](const platform::ChooserRequest& request, QWidget*) {
            requests.push_back(request);
            return answer;
        });
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // The folder goes with its contents when the fixture is destroyed, so files left by a test
    // need no clean-up, only permissions that allow removal.
    QTemporaryDir dir{TestFolderRoot() + QStringLiteral("/save-XXXXXX")};
    // Declared before the window, which is constructed from it and destroyed first.
    engine::FixedSettings settings;
    TfTesting window{settings};
    // Grows over the whole test: setting a new answer does not clear it, so the counts cover all
    // clicks so far.
    std::vector<platform::ChooserRequest> requests;
};

TEST_F(ResultsSave, WritesTheTenLinesAndConfirmsWithThePath)
{
    const QString path = Path(QStringLiteral("results.txt"));
    ChooserAnswers(path);
    ModalWatcher watcher;
    // With no umask nothing is masked out of the mode the save asks for. A usual mask such as 077
    // would turn 0666 into 0600 and hide a save that asked for too much.
    const mode_t oldMask = ::umask(0);
    window.Button2->click();
    ::umask(oldMask);

    EXPECT_EQ(Contents(path), kExpected);
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &made), 0);
    // The mask drops the file-type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(made.st_mode & 07777, 0600u) << "a new report is private, whatever the umask";
    ASSERT_EQ(requests.size(), 1u);
    const platform::ChooserRequest& asked = requests[0];
    EXPECT_EQ(asked.kind, platform::ChooserRequest::Save);
    EXPECT_EQ(asked.title, QStringLiteral("Corvane for Windows 95 - Save Results"));
    EXPECT_EQ(asked.filter, QStringLiteral("All Files|*.*|Text report|*.txt|JSON record|*.json|CSV table|*.csv"));
    EXPECT_EQ(asked.filterIndex, 0);
    EXPECT_EQ(asked.defaultExt, QStringLiteral("txt"));
    // Nothing has been saved from this window yet, so there is no earlier name to offer.
    EXPECT_TRUE(asked.fileName.isEmpty());
    EXPECT_TRUE(asked.overwritePrompt && asked.pathMustExist && asked.noReadOnlyReturn);

    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].title, QStringLiteral("Information"));
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("The test results have been written to the file\r\n\r\n") + path);
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{QStringLiteral("&OK")});
}

TEST_F(ResultsSave, ReplacingALongerFileLeavesOnlyTheNewLinesAndTheNameIsOfferedAgain)
{
    // The old file is far longer than the report, so writing over its start without shortening it
    // would leave a tail of x's.
    const QString path = WriteFile(Path(QStringLiteral("old.txt")), QByteArray(5000, 'x'));
    ChooserAnswers(path);
    ModalWatcher watcher;
    window.Button2->click();
    EXPECT_EQ(Contents(path), kExpected);

    // Cell 5 is the non-cached sequential read, the only N/A in kExpected, so the replacement
    // below changes one place. Both strings have fourteen characters, which keeps the line's
    // width.
    window.Run.Result.Cells[5] = Figure(777);
    window.Button2->click();
    QByteArray second = kExpected;
    second.replace("           N/A", "    777 kb/sec");
    EXPECT_EQ(Contents(path), second);
    ASSERT_EQ(requests.size(), 2u);
    // The second chooser is opened with the path the first save used.
    EXPECT_EQ(requests[1].fileName, path);
    EXPECT_EQ(watcher.boxes.size(), 2);
}

TEST_F(ResultsSave, CancelTouchesNothingAndShowsNothing)
{
    const QString existing = WriteFile(Path(QStringLiteral("results.txt")), "keep me");
    // A name is already remembered, so a cancelled chooser that cleared or changed it would show
    // at the end.
    window.SaveDialog1.FileName = existing;
    // Cancelled, and closed without a name.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
        ChooserAnswers(answer);
        ModalWatcher watcher;
        window.Button2->click();
        EXPECT_TRUE(watcher.boxes.isEmpty());
    }
    // Both clicks did reach the chooser, so the missing boxes come from the cancelled answers and
    // not from a button that did nothing.
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(Contents(existing), "keep me");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("results.txt")});
    EXPECT_EQ(window.SaveDialog1.FileName, existing);
}

// Line 7 for a cached cell `text` beside a non-cached "N/A".
TEST_F(ResultsSave, ValuesAreRightAlignedInFieldsOfFifteenCharacters)
{
    // The label takes 17 characters and the cell is padded on the left to 15. "1 kb/sec" has 8, so
    // 7 spaces go before it; "12345678 kb/sec" has 15 and gets none. "123456789 kb/sec" has 16: it
    // is not cut, and the next field moves right by one.
    const struct {
        engine::CellResult cell;
        QByteArray line;
    } table[] = {
        {Without(engine::NoFigure::NotRun), "Sequential Write:            N/A            N/A"},
        {Without(engine::NoFigure::Failed), "Sequential Write:         Failed            N/A"},
        {Figure(1), "Sequential Write:       1 kb/sec            N/A"},
        {Figure(12345678), "Sequential Write:12345678 kb/sec            N/A"},   // exactly fills the field
        {Figure(123456789), "Sequential Write:123456789 kb/sec            N/A"}, // whole, past it
    };
    const QString path = Path(QStringLiteral("fields.txt"));
    // A copy, so the changes to its cells leave the window's own result alone.
    engine::RunResult result = window.Run.Result;
    result.Cells[4] = Without(engine::NoFigure::NotRun);
    for (const auto& row : table) {
        result.Cells[0] = row.cell;
        // Written without the button or chooser. Each row replaces the file of the row before.
        output::WriteResultsFile(result, path);
        const QList<QByteArray> lines = Contents(path).split('\n');
        // Ten lines, each ended by CR LF, split at LF into eleven parts: the last is empty and the
        // others keep their CR. Index 6 is therefore the seventh line, the first one with figures.
        ASSERT_EQ(lines.size(), 11) << row.line.toStdString();
        EXPECT_EQ(lines[6], row.line + '\r');
        EXPECT_EQ(lines[10], QByteArray());
    }
}

// 0: not even the first byte fits (EFBIG); 200: a short write part-way.
TEST_F(ResultsSave, FullDiskShowsDiskFullAndLeavesNoHalfFile)
{
    for (const rlim_t room : {rlim_t(0), rlim_t(200)}) {
        const QString path = Path(QStringLiteral("full-%1.txt").arg(room));
        ChooserAnswers(path);
        ModalWatcher watcher;
        // Taken before the save and compared after it, so a descriptor left open on the failure
        // path shows up.
        const int descriptors = OpenDescriptors();
        {
            FileSizeLimit limit(room);
            ASSERT_TRUE(limit.Active());
            // The box appears inside click(), after the write has failed, so lifting the limit
            // here keeps it to the save itself. The handler refers to a limit that ends with this
            // block, while the watcher lives on: no box may be shown to it after the block.
            watcher.onBox = [&limit](const ModalWatcher::Box&) { limit.Restore(); };
            window.Button2->click();
        }
        EXPECT_EQ(OpenDescriptors(), descriptors) << room;
        // The name was new, so after a failure nothing may stand under it, not even the 200 bytes
        // that fitted.
        EXPECT_FALSE(QFile::exists(path)) << room;
        ASSERT_EQ(watcher.boxes.size(), 1) << room;
        // Both sizes must give the same text: running out part-way is reported like failing on the
        // first byte.
        ExpectErrorBox(watcher.boxes[0], QStringLiteral("Disk full.\r\n") + path +
                                             QStringLiteral(": File too large (the process's file-size limit)"));
    }
}

// Save as another user, in a child: 0 when it showed exactly the one error
// box with `text`, 1 for another box, 2 for none.
int SaveShowsAs(TfTesting& window, const QString& text)
{
    // The boxes are seen only in the child, so the verdict comes back as its return value. What
    // the child does to files stays on disk for the caller to check.
    return another_user::Run([&window, &text] {
        ModalWatcher watcher;
        window.Button2->click();
        // Any count other than one gives 2, so two boxes end here as well as none.
        if (watcher.boxes.size() != 1)
            return 2;
        return watcher.boxes[0].title == QStringLiteral("Corvane for Windows 95") && watcher.boxes[0].text == text ? 0
                                                                                                                   : 1;
    });
}

// A folder the user may not write in, and a report nobody may write: the
// save is refused, as another user (in a folder made for that user to
// reach) and, for the report, as root too.
TEST_F(ResultsSave, NoWritePermissionShowsFileAccessDenied)
{
    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    if (root.isEmpty())
        GTEST_SKIP() << reason;
    // Not the fixture's own folder, because the other user has to be able to reach the files.
    QTemporaryDir shared(root + QStringLiteral("/save-XXXXXX"));
    // QTemporaryDir makes its folder for the owner alone; 0755 lets the other user enter it
    // without being able to create files there.
    ASSERT_EQ(chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    ASSERT_TRUE(another_user::CanReach(shared.path()));
    ASSERT_TRUE(QDir(shared.path()).mkdir(QStringLiteral("locked")));
    const QString lockedFolder = shared.filePath(QStringLiteral("locked"));
    // Entering and listing are allowed, creating a file is not.
    ASSERT_EQ(chmod(QFile::encodeName(lockedFolder).constData(), 0555), 0);
    const QString readOnlyFile = WriteFile(shared.filePath(QStringLiteral("read-only.txt")), "keep me");
    ASSERT_EQ(chmod(QFile::encodeName(readOnlyFile).constData(), 0444), 0);

    // The two refusals read differently: the folder gives the system's error, the report a message
    // about its missing write bit.
    for (const QString& path : {lockedFolder + QStringLiteral("/results.txt"), readOnlyFile}) {
        ChooserAnswers(path);
        EXPECT_EQ(SaveShowsAs(window, QStringLiteral("File access denied.\r\n") + path +
                                          (path == readOnlyFile ? QStringLiteral(" is read-only: not replaced.")
                                                                : QStringLiteral(": Permission denied"))),
                  0)
            << path.toStdString();
    }
    ModalWatcher watcher;
    // The chooser still gives the last answer of the loop, the read-only report. Permission bits
    // do not stop root from opening a file for writing, so this refusal has to come from the save
    // looking at the mode itself.
    window.Button2->click(); // root: the report has no write bit
    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("File access denied.\r\n") + readOnlyFile +
                                         QStringLiteral(" is read-only: not replaced."));
    // The refused save left no file in the folder, finished or temporary.
    EXPECT_TRUE(QDir(lockedFolder).isEmpty());
    EXPECT_EQ(Contents(readOnlyFile), "keep me") << "a file that could not be opened is not the save's to remove";
    chmod(QFile::encodeName(lockedFolder).constData(), 0755);
}

// Owner, group and mode of a file.
struct Owner {
    // The zero defaults are also what a failed lookup returns. The owners expected in these tests
    // have a mode other than 0, so a missing file cannot pass as one of them.
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const Owner&) const = default;
};

// Uses lstat, so for a link this gives the link's own owner and mode, not those of its target.
Owner OwnerOf(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// Made by another user, as that user; 0 when it was.
int MakeAsAnotherUser(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return another_user::Run([&name, mode] {
        // O_EXCL makes an existing file an error, so success means that this user created the file
        // and owns it.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
        // The mode is set again after opening because the umask may have cut it: under 077, 0640
        // would become 0600. The first step that fails ends the chain and gives 1.
        return fd >= 0 && ::fchmod(fd, mode) == 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0 ? 0 : 1;
    });
}

// A report replaced by root stays its owner's, with its group and mode; a
// report whose owner the saver cannot give it (another user saving over
// root's) is written in place. (Second names, and sticky folders, are in
// shared_folder_saves_test.)
TEST_F(ResultsSave, ReplacedReportKeepsItsOwnerGroupAndMode)
{
    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    if (root.isEmpty())
        GTEST_SKIP() << reason;
    QTemporaryDir shared(root + QStringLiteral("/save-XXXXXX"));
    // The other user must be able to create files here. Without the sticky bit, the folder's mode
    // also lets users replace each other's files.
    ASSERT_EQ(chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    ASSERT_TRUE(another_user::CanReach(shared.path()));

    const QString theirs = shared.filePath(QStringLiteral("theirs.txt"));
    ASSERT_EQ(MakeAsAnotherUser(theirs, 0640), 0);
    // Root saves over the other user's file. A plain replacement would belong to root, so the
    // check below holds only if owner, group and mode are carried over.
    output::WriteResultsFile(window.Run.Result, theirs);
    EXPECT_EQ(Contents(theirs), kExpected);
    EXPECT_EQ(OwnerOf(theirs), (Owner{another_user::kId, another_user::kId, 0640}));

    const QString roots = WriteFile(shared.filePath(QStringLiteral("roots.txt")), "root's");
    // The other user may write to this file but cannot make a new file belong to root, so the
    // content has to change inside the existing one.
    ASSERT_EQ(chmod(QFile::encodeName(roots).constData(), 0666), 0);
    const QByteArray rootsName = QFile::encodeName(roots);
    const QByteArray bytes = output::ResultsFileBytes(window.Run.Result);
    EXPECT_EQ(another_user::Run([&] {
                  // Goes to the file layer directly, with the name and bytes prepared before the
                  // child starts.
                  platform::SaveWholeFile(rootsName.toStdString(), bytes.constData(), std::size_t(bytes.size()));
                  return 0;
              }),
              0);
    EXPECT_EQ(Contents(roots), kExpected);
    EXPECT_EQ(OwnerOf(roots), (Owner{0, 0, 0666}));
    // Hidden is included so that a leftover with a leading dot would be counted too. The two files
    // are theirs.txt and roots.txt.
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::Hidden | QDir::Files).size(), 2) << "no replacement left over";
}

// A link is followed only when it is the saver's own or its owner's file
// is what it points to: another user's link to root's file, or to nothing
// yet, refuses the save and leaves everything as it was.
TEST_F(ResultsSave, AnotherUsersLinkIsFollowedOnlyToThatUsersOwnFile)
{
    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    if (root.isEmpty())
        GTEST_SKIP() << reason;
    QTemporaryDir shared(root + QStringLiteral("/save-XXXXXX"));
    ASSERT_EQ(chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    ASSERT_TRUE(another_user::CanReach(shared.path()));
    const QString precious = WriteFile(shared.filePath(QStringLiteral("precious.txt")), "root's own");
    const QString theirs = shared.filePath(QStringLiteral("theirs.txt"));
    ASSERT_EQ(MakeAsAnotherUser(theirs, 0600), 0);
    const struct {
        const char* link;
        QString target;
        bool followed;
    } cases[] = {
        {"to-precious.txt", precious, false},
        {"to-nothing.txt", shared.filePath(QStringLiteral("new.txt")), false},
        {"to-theirs.txt", theirs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const QString link = shared.filePath(QString::fromLatin1(c.link));
        const QByteArray target = QFile::encodeName(c.target), name = QFile::encodeName(link);
        // The link is made in the child so that it belongs to the other user. The save that
        // follows runs in the parent, as root, which could otherwise write to any of the three
        // targets.
        ASSERT_EQ(another_user::Run([&] { return ::symlink(target.constData(), name.constData()) == 0 ? 0 : 1; }), 0);
        ChooserAnswers(link);
        ModalWatcher watcher;
        window.Button2->click();
        ASSERT_EQ(watcher.boxes.size(), 1);
        if (c.followed) {
            EXPECT_TRUE(watcher.boxes[0].text.startsWith(QStringLiteral("The test results have been written")));
            EXPECT_EQ(Contents(c.target), kExpected);
            // Going through the link keeps the target's owner and mode, as a save by its own name
            // does.
            EXPECT_EQ(OwnerOf(c.target), (Owner{another_user::kId, another_user::kId, 0600}));
        } else {
            // The message gives the name the user chose, not the file the link leads to.
            EXPECT_EQ(watcher.boxes[0].text,
                      QStringLiteral("File access denied.\r\n") + link + QStringLiteral(": Permission denied"));
        }
        // Followed or refused, the link stays a link: the save must not put a regular file in its
        // place.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    EXPECT_EQ(Contents(precious), "root's own");
    // Following the dangling link would have created this file.
    EXPECT_FALSE(QFile::exists(shared.filePath(QStringLiteral("new.txt"))));
}

TEST_F(ResultsSave, FailureThroughALinkRemovesTheFileItNamesNotADevice)
{
    // Through a link, the half file is the one the link names.
    const QString target = Path(QStringLiteral("target.txt"));
    const QString link = Path(QStringLiteral("link.txt"));
    // The target does not exist yet. The link is the saver's own, so it is followed and the save
    // creates the target.
    ASSERT_TRUE(QFile::link(target, link));
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        // Called directly, so the failure arrives as the exception itself and not as an error box.
        // The report is longer than 100 bytes and cannot be completed.
        EXPECT_THROW(output::WriteResultsFile(window.Run.Result, link), platform::EInOutError);
    }
    EXPECT_FALSE(QFile::exists(target));

    // A device is written through, never removed: a node of our own like
    // /dev/full, so that a fault cannot remove the system's.
    const QString device = Path(QStringLiteral("full"));
    // Device 1, 7 is Linux's full device, on which writing fails for lack of space. Making a node
    // needs privileges; without them only this second half is skipped, since the link has been
    // checked by now.
    if (mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    EXPECT_THROW(output::WriteResultsFile(window.Run.Result, device), platform::EInOutError);
    EXPECT_TRUE(QFileInfo::exists(device));
}

// An existing report stays as it was until the new one is complete: a save
// that fails part-way leaves the old one, and no trace of its own.
TEST_F(ResultsSave, FailedSaveOverAReportKeepsTheOldOne)
{
    const QString old = WriteFile(Path(QStringLiteral("old.txt")), QByteArray(5000, 'x'));
    // Differs from the 0600 a new report gets, so the last check can tell a kept mode from a fresh
    // one.
    ASSERT_EQ(chmod(QFile::encodeName(old).constData(), 0640), 0);
    const QString link = Path(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(old, link));
    for (const QString& chosen : {old, link}) {
        ChooserAnswers(chosen);
        ModalWatcher watcher;
        {
            // Room for part of the report only. The limit stops writes beyond 200 bytes and does
            // not shorten the 5000-byte file already there.
            FileSizeLimit limit(200);
            ASSERT_TRUE(limit.Active());
            watcher.onBox = [&limit](const ModalWatcher::Box&) { limit.Restore(); };
            window.Button2->click();
        }
        ASSERT_EQ(watcher.boxes.size(), 1);
        EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("Disk full.\r\n") + chosen +
                                             QStringLiteral(": File too large (the process's file-size limit)"));
        // Writing in place would have changed the first 200 bytes before failing, so the new
        // report must be built elsewhere first.
        EXPECT_EQ(Contents(old), QByteArray(5000, 'x'));
        // Lists hidden names as well, so a half-written replacement would be seen. Names come
        // sorted, hence link.txt first.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  (QStringList{QStringLiteral("link.txt"), QStringLiteral("old.txt")}));
    }

    // Complete, the new report takes the old one's place, through the link,
    // with the old one's permissions.
    output::WriteResultsFile(window.Run.Result, link);
    EXPECT_EQ(Contents(old), kExpected);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(old).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A FIFO with no reader: the save fails at once instead of waiting for one.
TEST_F(ResultsSave, FifoWithoutReaderIsRefusedAtOnce)
{
    // Opening a FIFO for writing normally blocks until a reader comes. Opened without blocking it
    // fails with ENXIO, the "No such device or address" in the text below.
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ChooserAnswers(fifo);
    ModalWatcher watcher;
    window.Button2->click();
    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("File access denied.\r\n") + fifo +
                                         QStringLiteral(": No such device or address (a FIFO with no reader)"));
    // The refused save leaves the FIFO in place; it is not treated as a half-written file.
    EXPECT_TRUE(QFileInfo(fifo).exists());
}

// Answers a "Do you want to replace it?" question with Yes.
void ReplaceWhenAsked(const ModalWatcher::Box& seen)
{
    // Called for each box that appears, so error and confirmation boxes are left as they are.
    if (!seen.text.contains(QStringLiteral("already exists")))
        return;
    // The record holds the text but not the widget, so the visible message box with the same text
    // is looked up. Nothing is clicked here: Yes only becomes the default button.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == seen.text)
            box->setDefaultButton(qobject_cast<QPushButton*>(box->button(QMessageBox::Yes)));
}

TEST_F(ResultsSave, SystemChooserAddsTxtAndOffersTheChosenNameAgain)
{
    const QString path = Path(QStringLiteral("results.txt"));
    // One step for each opening of the chooser: the first types a name without an ending, the
    // second accepts what is offered.
    ChooserDriver user({
        [this](QFileDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Corvane for Windows 95 - Save Results"));
            // The "*.*" of the request appears as "*" here, so names without a dot are listed too.
            EXPECT_EQ(dialog.nameFilters(),
                      (QStringList{QStringLiteral("All Files (*)"), QStringLiteral("Text report (*.txt)"),
                                   QStringLiteral("JSON record (*.json)"), QStringLiteral("CSV table (*.csv)")}));
            EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("All Files"));
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            dialog.setDirectory(dir.path());
            ChooserDriver::Type(dialog, QStringLiteral("results"));
        },
        [path](QFileDialog& dialog) {
            // The offered name is the full path with the ending that was added the first time, not
            // the "results" that was typed.
            EXPECT_EQ(dialog.selectedFiles(), QStringList{path});
            ChooserDriver::Accept(dialog);
        },
    });
    ModalWatcher watcher;
    watcher.onBox = ReplaceWhenAsked;
    window.Button2->click();
    EXPECT_EQ(Contents(path), kExpected);
    // Changes the report so that the second save can be told from the first.
    window.Run.Result.Cells[0] = Figure(1);
    window.Button2->click();
    EXPECT_TRUE(user.Done());
    EXPECT_TRUE(Contents(path).contains("Sequential Write:       1 kb/sec"));

    QStringList texts;
    // Keeps only what stands before the first line feed. The program's own texts break lines with
    // CR LF and so keep a CR here; the chooser's question uses LF alone.
    for (const ModalWatcher::Box& box : watcher.boxes)
        texts << box.text.section(QLatin1Char('\n'), 0, 0);
    // The first save finds no file and asks nothing; the question comes only before the second
    // one.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("The test results have been written to the file\r"),
                                  QStringLiteral("results.txt already exists."),
                                  QStringLiteral("The test results have been written to the file\r")}));
}

TEST_F(ResultsSave, SystemChooserRefusesReadOnlyTargetsAndMissingFolders)
{
    const QString readOnlyFile = WriteFile(Path(QStringLiteral("locked.txt")), "keep me");
    ASSERT_EQ(chmod(QFile::encodeName(readOnlyFile).constData(), 0444), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ro")));
    const QString readOnlyFolder = Path(QStringLiteral("ro"));
    ASSERT_EQ(chmod(QFile::encodeName(readOnlyFolder).constData(), 0555), 0);
    const QString missing = Path(QStringLiteral("missing/new.txt"));

    // All four steps happen within the single click below: a refused name leaves the user in the
    // chooser to try again, and the fourth name is accepted.
    ChooserDriver user({
        [this](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            ChooserDriver::Type(dialog, QStringLiteral("locked.txt"));
        },
        [readOnlyFolder](QFileDialog& dialog) {
            dialog.setDirectory(readOnlyFolder);
            ChooserDriver::Type(dialog, QStringLiteral("new"));
        },
        [missing](QFileDialog& dialog) { ChooserDriver::Type(dialog, missing); },
        [this](QFileDialog& dialog) {
            // The second step moved the chooser into the read-only folder, so it has to be brought
            // back first.
            dialog.setDirectory(dir.path());
            ChooserDriver::Type(dialog, QStringLiteral("fine"));
        },
    });
    ModalWatcher watcher;
    watcher.onBox = ReplaceWhenAsked;
    window.Button2->click();
    EXPECT_TRUE(user.Done());

    EXPECT_EQ(Contents(readOnlyFile), "keep me");
    // Nothing was created while the chooser checked whether the folder could be written to.
    EXPECT_TRUE(QDir(readOnlyFolder).isEmpty());
    EXPECT_EQ(Contents(Path(QStringLiteral("fine.txt"))), kExpected);
    QStringList texts;
    for (const ModalWatcher::Box& box : watcher.boxes)
        texts << box.text;
    // The boxes in the order of the steps. The locked report gives two, because the read-only
    // check comes after the answer Yes. "new" is already called new.txt in its refusal, so the
    // ending is added before the folder is checked.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("locked.txt already exists.\nDo you want to replace it?"),
                                  QStringLiteral("locked.txt\nThis file is read-only."),
                                  QStringLiteral("new.txt\nThe folder is write-protected."),
                                  Path(QStringLiteral("missing")) + QStringLiteral("\nThe folder does not exist."),
                                  QStringLiteral("The test results have been written to the file\r\n\r\n") +
                                      Path(QStringLiteral("fine.txt"))}));
    // Write permission is given back before the fixture removes its folder.
    chmod(QFile::encodeName(readOnlyFolder).constData(), 0755);
}

} // namespace
