// The system's file choosers as the user meets them: the filter entry they
// offer, where they open, and nothing of them left behind when the program
// ends, nor in /tmp when it is killed.

#include "platform/widgets/Dialogs.h"

#include "support/AnotherUser.h"
#include "support/Child.h"
#include "support/ChooserDriver.h"
#include "support/QtPrinters.h"
#include "support/TempDrive.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList FilterEntries(QFileDialog& dialog)
{
    QStringList entries;
    if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
    return entries;
}

TEST(Choosers, NameTheFilterEntryWithoutItsPattern)
{
    platform::TOpenDialog open;
    open.Filter = QStringLiteral("All Files|*.*");
    platform::TSaveDialog save;
    save.Filter = QStringLiteral("All Files|*.*");
    const std::function<bool()> choosers[] = {[&] { return open.Execute(nullptr); },
                                              [&] { return save.Execute(nullptr); }};
    for (const auto& execute : choosers) {
        QStringList seen;
        ChooserDriver user({[&](QFileDialog& dialog) {
            seen = FilterEntries(dialog);
            dialog.reject();
        }});
        EXPECT_FALSE(execute());
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(seen, QStringList{QStringLiteral("All Files")});
    }
}

// What a run of this program in a process of its own does, as the tests
// below start it: one chooser, accepted, or one left open until the process
// is killed, or the places where the choosers open, one after the other.
TEST(ChooserChild, Runs)
{
    const QString role = qEnvironmentVariable("CORVANE_CHOOSER_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "started by the other tests, in a process of its own";
    const QString pick = qEnvironmentVariable("CORVANE_CHOOSER_PICK");
    if (role == QLatin1String("Open") || role == QLatin1String("Save")) {
        ChooserDriver user({[&](QFileDialog& dialog) { ChooserDriver::Type(dialog, pick); }});
        platform::TOpenDialog open;
        platform::TSaveDialog save;
        EXPECT_TRUE(role == QLatin1String("Open") ? open.Execute(nullptr) : save.Execute(nullptr));
        EXPECT_TRUE(user.Done());
    } else if (role == QLatin1String("Folder")) {
        ChooserDriver user({[&](QFileDialog& dialog) { ChooserDriver::Type(dialog, pick); }});
        platform::TFolderDialog folder;
        EXPECT_TRUE(folder.Execute(nullptr));
        EXPECT_EQ(folder.Folder, pick);
    } else if (role == QLatin1String("Hang")) {
        ChooserDriver user({[](QFileDialog&) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        }});
        platform::TFolderDialog folder;
        folder.Execute(nullptr);
        ADD_FAILURE() << "not killed";
    } else if (role == QLatin1String("Places")) {
        // Home first, then wherever the user chose last, in any chooser; a
        // chooser that offers a name of its own opens there.
        const QStringList picks = pick.split(QLatin1Char('|'));
        ASSERT_EQ(picks.size(), 3);
        const QString data = picks[0], report = picks[1], folder = picks[2];
        const auto openedIn = [](QString& where, std::optional<QString> accept) {
            return [&where, accept](QFileDialog& dialog) {
                where = dialog.directory().absolutePath();
                if (accept)
                    ChooserDriver::Type(dialog, *accept);
                else
                    dialog.reject();
            };
        };
        QString seen[5];
        platform::TOpenDialog open;
        {
            ChooserDriver user({openedIn(seen[0], data)});
            EXPECT_TRUE(open.Execute(nullptr));
        }
        {
            ChooserDriver user({openedIn(seen[1], report)});
            platform::TSaveDialog save;
            EXPECT_TRUE(save.Execute(nullptr));
        }
        {
            ChooserDriver user({openedIn(seen[2], folder)});
            platform::TFolderDialog choose;
            EXPECT_TRUE(choose.Execute(nullptr));
        }
        {
            ChooserDriver user({openedIn(seen[3], std::nullopt)});
            platform::TOpenDialog another;
            EXPECT_FALSE(another.Execute(nullptr));
        }
        {
            ChooserDriver user({openedIn(seen[4], std::nullopt)});
            EXPECT_FALSE(open.Execute(nullptr));
        }
        const QString expected[5] = {QDir::homePath(), QFileInfo(data).absolutePath(), QFileInfo(report).absolutePath(),
                                     folder, QFileInfo(data).absolutePath()};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(seen[i], expected[i]) << "chooser " << i;
    } else {
        FAIL() << "no such role: " << role.toStdString();
    }
}

// Everything under a folder, relative to it.
QStringList Entries(const QString& folder)
{
    QStringList entries;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        entries << QDir(folder).relativeFilePath(it.next());
    return entries;
}

// A run of this test program that does `role` in folders of its own: home,
// configuration, runtime (where set) and temporary folder.
class ChildRun {
public:
    ChildRun(const QString& role, const QString& pick, bool withRuntime = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_CHOOSER_CHILD"), role);
        env.insert(QStringLiteral("CORVANE_CHOOSER_PICK"), pick);
        // These folders, not one the test main would make.
        env.insert(QStringLiteral("CORVANE_TEST_KEEP_HOME"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // Font caches are no settings of the choosers.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        if (withRuntime)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workingFolder.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        DieWithTest(process);
    }
    void Start()
    {
        process.start(QString::fromLatin1(kThisTestProgram), {QStringLiteral("--gtest_filter=ChooserChild.Runs")});
    }
    ~ChildRun()
    {
        process.kill();
        process.waitForFinished();
    }

    // Runs it to the end; true when the child's test ran and passed.
    bool Passed()
    {
        Start();
        if (!process.waitForFinished(120000))
            return false;
        output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
               output.contains("[  PASSED  ] 1 test");
    }

    QTemporaryDir home, config, cache, runtime, tmp, workingFolder;
    QProcess process;
    QByteArray output;
};

// Folder, Open and Save each in a fresh process: within one process, the
// first chooser that moves the settings moves them for all the others.
TEST(Choosers, LeaveNoSettingsBehind)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString existing = WriteFile(data.filePath(QStringLiteral("data.bin")), "x");
    const struct {
        const char* role;
        QString pick;
    } choosers[] = {
        {"Folder", data.path()},
        {"Open", existing},
        {"Save", data.filePath(QStringLiteral("results.txt"))},
    };
    for (const auto& chooser : choosers) {
        ChildRun child(QString::fromLatin1(chooser.role), chooser.pick);
        ASSERT_TRUE(child.Passed()) << chooser.role << ":\n" << child.output.toStdString();
        for (const QTemporaryDir* folder : {&child.home, &child.config, &child.runtime, &child.tmp})
            EXPECT_EQ(Entries(folder->path()), QStringList()) << chooser.role << " in " << folder->path().toStdString();
    }
}

// Killed with a chooser open, the program cannot remove the folder it keeps
// the chooser's settings in: that is left in the runtime folder, which goes
// at logout, and in the temporary folder only where there is no runtime
// folder of the user's own.
TEST(Choosers, SettingsOfAKilledRunStayOutOfTmpWhereThereIsARuntimeFolder)
{
    enum Runtime { Private, OpenToOthers, Unset };
    for (const Runtime runtime : {Private, OpenToOthers, Unset}) {
        ChildRun child(QStringLiteral("Hang"), QString(), runtime != Unset);
        if (runtime == OpenToOthers) {
            ASSERT_EQ(chmod(QFile::encodeName(child.runtime.path()).constData(), 0755), 0);
        }
        child.Start();
        ASSERT_TRUE(child.process.waitForStarted());
        while (!child.output.contains("shown") && child.process.waitForReadyRead(60000))
            child.output += child.process.readAll();
        ASSERT_TRUE(child.output.contains("shown")) << child.output.toStdString();
        child.process.kill();
        ASSERT_TRUE(child.process.waitForFinished());

        // Qt keeps a runtime folder of its own in /tmp where the user has
        // none; only the choosers' settings folder is of interest here.
        const auto settingsFolders = [](const QTemporaryDir& in) {
            return QDir(in.path()).entryList({QStringLiteral("corvane-choosers-*")}, QDir::Dirs | QDir::Hidden).size();
        };
        EXPECT_EQ(settingsFolders(child.runtime), runtime == Private ? 1 : 0) << runtime;
        EXPECT_EQ(settingsFolders(child.tmp), runtime == Private ? 0 : 1) << runtime;
    }
}

// Root's temporary folder lies in a folder that another user may write in
// (not sticky): the choosers' settings folder is not made there, where that
// user renames it and puts a link to a folder of root's in its place, as
// the user below does with every one that appears. It goes to /tmp:
// nothing lands in root's folder, nothing of the run stays in theirs.
TEST(Choosers, SettingsFolderIsNotMadeWhereAnotherUserCanSwapIt)
{
    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    if (root.isEmpty())
        GTEST_SKIP() << reason;
    QTemporaryDir theirs(root + QStringLiteral("/tmp-XXXXXX"));
    QTemporaryDir victim(root + QStringLiteral("/victim-XXXXXX"));
    const QByteArray folder = QFile::encodeName(theirs.path());
    ASSERT_EQ(::chown(folder.constData(), another_user::kId, another_user::kId), 0);
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    ASSERT_TRUE(another_user::CanReach(theirs.path()));
    WriteFile(victim.filePath(QStringLiteral("keep.txt")), "root's");
    const QByteArray target = QFile::encodeName(victim.path());
    const another_user::Holding attacker([] { return 0; },
                                         [&folder, &target] {
                                             DIR* entries = ::opendir(folder.constData());
                                             while (const dirent* entry = entries ? ::readdir(entries) : nullptr) {
                                                 const QByteArray name = folder + '/' + entry->d_name;
                                                 if (name.contains("corvane-choosers-") && !name.endsWith(".moved") &&
                                                     ::rename(name.constData(), (name + ".moved").constData()) == 0)
                                                     (void)::symlink(target.constData(), name.constData());
                                             }
                                             if (entries)
                                                 ::closedir(entries);
                                         });
    ASSERT_EQ(attacker.Result(), 0);

    QTemporaryDir data;
    ChildRun child(QStringLiteral("Save"), data.filePath(QStringLiteral("results.txt")), false);
    QProcessEnvironment env = child.process.processEnvironment();
    env.insert(QStringLiteral("TMPDIR"), theirs.path());
    child.process.setProcessEnvironment(env);
    ASSERT_TRUE(child.Passed()) << child.output.toStdString();
    EXPECT_EQ(Entries(victim.path()), QStringList{QStringLiteral("keep.txt")});
    // Qt's own runtime folder may be there, where the user has none.
    EXPECT_EQ(Entries(theirs.path()).filter(QStringLiteral("corvane")), QStringList());
}

TEST(Choosers, OpenInTheHomeFolderThenWhereTheUserLastChose)
{
    QTemporaryDir a, b, c;
    ASSERT_TRUE(a.isValid() && b.isValid() && c.isValid());
    const QString data = WriteFile(a.filePath(QStringLiteral("Data.BIN")), "x");
    ChildRun child(QStringLiteral("Places"),
                   QStringList{data, b.filePath(QStringLiteral("results.txt")), c.path()}.join(QLatin1Char('|')));
    EXPECT_TRUE(child.Passed()) << child.output.toStdString();
}

} // namespace
