// Saves (a report, a PDF: the one routine) by root into folders that another
// user may write, while that user races them: swapping a folder for a link,
// re-pointing a link, planting a second name or a file of theirs. Root's
// own files elsewhere keep their bytes, owner and mode, and nothing is left
// in the folder the attacker pointed at.

#include "platform/files/SaveFile.h"
#include "platform/process/Exceptions.h"

#include "support/AnotherUser.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough rounds that a save by path meets the attacker's change many times
// over (a few in a hundred saves go wrong by path), kept under a second.
constexpr int kSwapRounds = 3000;
constexpr int kRepointRounds = 500;

const QByteArray kReport = "Corvane for Windows 95  -  Test Results\r\n";

// What a save must not change of a file that is not the saver's to write.
struct FileState {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    QByteArray bytes;
    bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& s)
{
    return out << s.uid << ":" << s.gid << " " << std::oct << s.mode << std::dec << " \"" << s.bytes.toStdString()
               << "\"";
}

FileState StateOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    QFile file(path);
    return {info.st_uid, info.st_gid, info.st_mode & 07777,
            file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>")};
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// 0 when the save went through, 5 when it was refused, as EInOutError codes.
int Save(const QString& path)
{
    try {
        platform::SaveWholeFile(QFile::encodeName(path).toStdString(), kReport.constData(),
                                std::size_t(kReport.size()));
        return 0;
    } catch (const platform::EInOutError& e) {
        return e.ErrorCode();
    }
}

QString SaveRefusal(const QString& path)
{
    try {
        platform::SaveWholeFile(QFile::encodeName(path).toStdString(), kReport.constData(),
                                std::size_t(kReport.size()));
        return {};
    } catch (const platform::EInOutError& e) {
        return e.Text();
    }
}

class SharedFolderSaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        root = another_user::FixtureRoot(reason);
        if (root.isEmpty())
            GTEST_SKIP() << reason;
        // Root's folder with root's file, which the attacker wants written.
        victim.emplace(root + QStringLiteral("/victim-XXXXXX"));
        ASSERT_EQ(::chmod(QFile::encodeName(victim->path()).constData(), 0755), 0);
        precious = WriteFile(victim->filePath(QStringLiteral("report.txt")), "root's own");
        ASSERT_EQ(::chmod(QFile::encodeName(precious).constData(), 0644), 0);
        before = StateOf(precious);
    }

    // A folder of the other user's, for root to save into.
    QString TheirFolder(mode_t mode)
    {
        folders.emplace_back(std::make_unique<QTemporaryDir>(root + QStringLiteral("/theirs-XXXXXX")));
        const QByteArray path = QFile::encodeName(folders.back()->path());
        EXPECT_EQ(::chown(path.constData(), another_user::kId, another_user::kId), 0);
        EXPECT_EQ(::chmod(path.constData(), mode), 0);
        EXPECT_TRUE(another_user::CanReach(folders.back()->path()));
        return folders.back()->path();
    }

    void ExpectVictimUntouched()
    {
        EXPECT_EQ(StateOf(precious), before);
        EXPECT_EQ(Entries(victim->path()), QStringList{QStringLiteral("report.txt")}) << "nothing left beside it";
    }

    QString root;
    std::optional<QTemporaryDir> victim;
    QString precious;
    FileState before;
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
};

// --save THEIRS/sub/report.txt while the other user swaps sub with a link to
// root's folder: the walk holds whichever it found, a folder of theirs or
// their link, which it does not follow to root's folder.
TEST_F(SharedFolderSaves, AFolderSwappedForALinkLeadsNoSaveOutOfIt)
{
    const QString share = TheirFolder(0755);
    const QByteArray sub = QFile::encodeName(share + QStringLiteral("/sub"));
    const QByteArray swap = QFile::encodeName(share + QStringLiteral("/swap"));
    const QByteArray target = QFile::encodeName(victim->path());
    ASSERT_EQ(another_user::Run([&] {
                  return ::mkdir(sub.constData(), 0777) == 0 && ::chmod(sub.constData(), 0777) == 0 &&
                                 ::symlink(target.constData(), swap.constData()) == 0
                             ? 0
                             : 1;
              }),
              0);
    int saved = 0, refused = 0;
    {
        const another_user::Holding attacker(
            [] { return 0; },
            [&] { ::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, swap.constData(), RENAME_EXCHANGE); });
        ASSERT_EQ(attacker.Result(), 0);
        for (int round = 0; round < kSwapRounds; ++round)
            (Save(share + QStringLiteral("/sub/report.txt")) == 0 ? saved : refused)++;
    }
    std::printf("  %d saves into their folder, %d refused at their link\n", saved, refused);
    ExpectVictimUntouched();
    EXPECT_GT(saved, 0);
}

// A link of theirs to a file of theirs is followed; re-pointed at root's
// file between two looks, it must not lead the save there: the link is
// read once, from the link whose owner was checked.
TEST_F(SharedFolderSaves, ARepointedLinkLeadsNoSaveToRootsFile)
{
    const QString share = TheirFolder(0755);
    const QByteArray theirs = QFile::encodeName(share + QStringLiteral("/theirs.txt"));
    const QByteArray link = QFile::encodeName(share + QStringLiteral("/link"));
    const QByteArray next = QFile::encodeName(share + QStringLiteral("/next"));
    const QByteArray target = QFile::encodeName(precious);
    ASSERT_EQ(another_user::Run([&] {
                  const int fd = ::open(theirs.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                  return fd >= 0 && ::close(fd) == 0 && ::symlink(theirs.constData(), link.constData()) == 0 ? 0 : 1;
              }),
              0);
    int saved = 0, refused = 0;
    {
        const another_user::Holding attacker([] { return 0; },
                                             [&] {
                                                 for (const QByteArray* to : {&target, &theirs})
                                                     if (::symlink(to->constData(), next.constData()) == 0)
                                                         ::rename(next.constData(), link.constData());
                                             });
        ASSERT_EQ(attacker.Result(), 0);
        for (int round = 0; round < kRepointRounds; ++round)
            (Save(QFile::decodeName(link)) == 0 ? saved : refused)++;
    }
    std::printf("  %d saves through their link to their file, %d refused\n", saved, refused);
    ExpectVictimUntouched();
    // However the race went (a loaded machine may refuse every round), the
    // link to their own file is followed once it holds still.
    ASSERT_EQ(another_user::Run([&] {
                  ::unlink(next.constData()); // the loop may have stopped between its two steps
                  return ::symlink(theirs.constData(), next.constData()) == 0 &&
                                 ::rename(next.constData(), link.constData()) == 0
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(Save(QFile::decodeName(link)), 0);
    const FileState written = StateOf(QFile::decodeName(theirs));
    EXPECT_EQ(written.uid, another_user::kId) << "their file stays theirs";
}

// A second name of a file is never written through, in place or by a
// replacement: a name planted in their folder for root's file (as any user
// may make one where fs.protected_hardlinks is 0; made here by root, so
// that the machine's setting stays as it is), and the saver's own file with
// a name elsewhere.
TEST_F(SharedFolderSaves, AFileWithOtherNamesIsNotReplaced)
{
    const QString share = TheirFolder(0755);
    const QString planted = share + QStringLiteral("/report.txt");
    ASSERT_EQ(::link(QFile::encodeName(precious).constData(), QFile::encodeName(planted).constData()), 0);
    EXPECT_EQ(SaveRefusal(planted), QStringLiteral("File access denied.\r\n") + planted +
                                        QStringLiteral(" has other names (hard links): not replaced."));
    ASSERT_EQ(::unlink(QFile::encodeName(planted).constData()), 0);
    ExpectVictimUntouched();
    EXPECT_EQ(Entries(share), QStringList());

    // As another user: their own file and a second name of it.
    const QByteArray mine = QFile::encodeName(share + QStringLiteral("/mine.txt"));
    const QByteArray other = QFile::encodeName(share + QStringLiteral("/other-name.txt"));
    const QString shown = QFile::decodeName(mine);
    EXPECT_EQ(another_user::Run([&] {
                  const int fd = ::open(mine.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                  if (fd < 0 || ::write(fd, "mine", 4) != 4 || ::close(fd) != 0 ||
                      ::link(mine.constData(), other.constData()) != 0)
                      return 1;
                  return SaveRefusal(shown) == QStringLiteral("File access denied.\r\n") + shown +
                                                   QStringLiteral(" has other names (hard links): not replaced.")
                             ? 0
                             : 2;
              }),
              0);
    EXPECT_EQ(StateOf(shown).bytes, QByteArray("mine"));
}

// In a sticky folder that everybody may write in, as /tmp, a file that
// belongs to neither the saver nor the folder's owner was planted: root
// does not write into it, as the kernel's protected_regular would refuse.
// The folder's owner's file, and the saver's own, are replaced keeping
// their owner, group and mode.
TEST_F(SharedFolderSaves, APlantedFileInAStickyFolderIsNotWrittenInto)
{
    const QString roots =
        folders.emplace_back(std::make_unique<QTemporaryDir>(root + QStringLiteral("/sticky-XXXXXX")))->path();
    ASSERT_EQ(::chmod(QFile::encodeName(roots).constData(), 01777), 0);
    const QString theirs = TheirFolder(01777);
    const struct {
        const char* what;
        QString folder;
        bool byThem;
        mode_t mode;
        bool replaced;
    } cases[] = {
        {"their file in root's sticky folder", roots, true, 0666, false},
        {"their file in their sticky folder", theirs, true, 0640, true},
        {"root's file in root's sticky folder", roots, false, 0640, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.folder + QStringLiteral("/report-%1.txt").arg(int(&c - cases));
        const QByteArray name = QFile::encodeName(path);
        const auto plant = [&name, mode = c.mode] {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
            return fd >= 0 && ::fchmod(fd, mode) == 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0 ? 0 : 1;
        };
        ASSERT_EQ(c.byThem ? another_user::Run(plant) : plant(), 0);
        const FileState planted = StateOf(path);
        const QString refusal = SaveRefusal(path);
        if (c.replaced) {
            EXPECT_EQ(refusal, QString());
            EXPECT_EQ(StateOf(path), (FileState{planted.uid, planted.gid, planted.mode, kReport}));
        } else {
            EXPECT_EQ(refusal, QStringLiteral("File access denied.\r\n") + path +
                                   QStringLiteral(" belongs to another user of a shared folder: not replaced."));
            EXPECT_EQ(StateOf(path), planted);
        }
    }
    EXPECT_EQ(Entries(roots).size(), 2) << "no temporary file left";
    EXPECT_EQ(Entries(theirs).size(), 1) << "no temporary file left";
}

} // namespace
