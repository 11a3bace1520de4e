// A mount whose server does not answer (a bindfs daemon stopped, as a
// network share whose server has gone) holds up nothing but what is asked
// of it: the drive lists, a run on another drive and the setup window go on
// without it, and a signal ends a run that waits on it.

#include "platform/files/Drives.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DriveComboBox.h"
#include "shell/windows/TfMain.h"

#include "support/FuseMount.h"
#include "support/ProgramRun.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

const QString kCorvane = QStringLiteral(CORVANE_BINARY);
const QString kCli = QStringLiteral(CORVANE_CLI_BINARY);

// Long enough for a run that ought to end to end; a hang fails, not a slow machine.
constexpr int kEnds = 60000;

class DeadMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        mount.emplace();
        if (!mount->Mounted()) {
            if (!mount->Missing())
                FAIL() << mount->Reason().toStdString();
            GTEST_SKIP() << mount->Reason().toStdString();
        }
        mount->Stop();
    }

    // The dead mount's line of `--drives`, split at its tabs.
    static QList<QByteArray> LineOf(const QByteArray& list, const QString& folder)
    {
        for (const QByteArray& line : list.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 4 && fields[1] == QFile::encodeName(folder))
                return fields;
        }
        return {};
    }

    std::optional<FuseMount> mount;
};

// Whether a thread of the process waits for a FUSE server's answer.
bool WaitsOnFuse(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks.filePath(task + QStringLiteral("/wchan")));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "request_wait_answer")
            return true;
    }
    return false;
}

bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    return QTest::qWaitFor(done, milliseconds);
}

} // namespace

// Both programs' lists, in text and JSON, and a run on the build's disk, all
// at once: each ends, the dead mount listed without its free space.
TEST_F(DeadMount, ListsAndARunElsewhereEnd)
{
    QTemporaryDir elsewhere(TestFolderRoot() + QStringLiteral("/elsewhere-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    ProgramRun windowsList(kCorvane, {QStringLiteral("--drives")});
    ProgramRun cliList(kCli, {QStringLiteral("--drives")});
    ProgramRun json(kCli, {QStringLiteral("--drives"), QStringLiteral("--json")});
    ProgramRun run(kCli, {QStringLiteral("--run"), QStringLiteral("--drive"), elsewhere.path(),
                          QStringLiteral("--size"), QStringLiteral("1mb")});

    for (ProgramRun* list : {&windowsList, &cliList}) {
        const ProgramRun::Outcome listed = list->Finish(kEnds);
        ASSERT_TRUE(listed.ended);
        EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
        const QList<QByteArray> line = LineOf(listed.out, mount->Point());
        ASSERT_EQ(line.size(), 4) << listed.out.toStdString();
        EXPECT_EQ(line[2], "fuse.bindfs");
        EXPECT_EQ(line[3], "-");
    }
    const ProgramRun::Outcome listed = json.Finish(kEnds);
    ASSERT_TRUE(listed.ended);
    bool found = false;
    for (const QByteArray& line : listed.out.trimmed().split('\n')) {
        const QJsonObject drive = QJsonDocument::fromJson(line).object();
        if (drive[QStringLiteral("folder")].toString() != mount->Point())
            continue;
        found = true;
        EXPECT_FALSE(drive[QStringLiteral("available")].toBool(true));
        EXPECT_TRUE(drive[QStringLiteral("free_bytes")].isNull());
    }
    EXPECT_TRUE(found) << listed.out.toStdString();

    const ProgramRun::Outcome ran = run.Finish(kEnds);
    ASSERT_TRUE(ran.ended);
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.out.count("\r\n"), 10) << ran.out.toStdString();
}

// Made from the mount table, the window shows at once; the dead mount's
// entry says it is unavailable once the deadline has passed.
TEST_F(DeadMount, TheSetupWindowShowsItUnavailable)
{
    // A window that waits on the mount would never come back from its
    // making: the alarm ends the test instead.
    ::alarm(120);
    platform::ForgetDriveTable();
    const std::unique_ptr<shell::TfMain> form(platform::TApplication::Instance()->CreateForm<shell::TfMain>());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QComboBox* const combo = form->DriveCombo;
    const auto entry = [&] {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).contains(QStringLiteral(":  ") + mount->Point() + QStringLiteral("   [")))
                return combo->itemText(i);
        return QString();
    };
    ASSERT_FALSE(entry().isEmpty()) << "the dead mount is not in the list";
    EXPECT_TRUE(WaitUntil([&] { return entry().endsWith(QStringLiteral("[fuse.bindfs, unavailable]")); }))
        << entry().toStdString();
    // Its neighbours answered meanwhile.
    const int home = combo->findText(QStringLiteral("c:  "), Qt::MatchStartsWith);
    ASSERT_GE(home, 0);
    EXPECT_TRUE(combo->itemText(home).endsWith(QStringLiteral(" free]"))) << combo->itemText(home).toStdString();
}

// A run on the dead drive waits in its first look at the folder: by label,
// inside the run, where a signal ends it from the watch thread; by folder,
// in the command line's own look, before any handler is there. Either way
// the signal ends it at once with 128 + its number.
TEST_F(DeadMount, ASignalEndsARunThatWaitsOnIt)
{
    const ProgramRun::Outcome listed = ProgramRun(kCli, {QStringLiteral("--drives")}).Finish(kEnds);
    const QList<QByteArray> line = LineOf(listed.out, mount->Point());
    ASSERT_EQ(line.size(), 4) << listed.out.toStdString();
    const QString label = QString::fromLatin1(line[0]) + QLatin1Char(':');
    const struct {
        QString drive;
        int signalNumber;
    } cases[] = {{label, SIGTERM}, {label, SIGINT}, {mount->Point(), SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive.toStdString() + " " + std::to_string(c.signalNumber));
        ProgramRun run(kCli, {QStringLiteral("--run"), QStringLiteral("--drive"), c.drive, QStringLiteral("--size"),
                              QStringLiteral("1mb")});
        ASSERT_TRUE(WaitUntil([&] { return WaitsOnFuse(run.Pid()); })) << "the run never waited on the mount";
        run.Signal(c.signalNumber);
        const ProgramRun::Outcome ended = run.Finish(kEnds);
        ASSERT_TRUE(ended.ended);
        EXPECT_EQ(ended.status, 128 + c.signalNumber);
        EXPECT_EQ(ended.out, QByteArray());
    }
}

// The mount stops answering in the middle of a run: the run waits in a
// call no one marked, and the loop never takes the signal; the watch
// thread ends the program after its deadline.
TEST(DeadMountDuringARun, ASignalEndsTheRun)
{
    FuseMount mount;
    if (!mount.Mounted()) {
        if (!mount.Missing())
            FAIL() << mount.Reason().toStdString();
        GTEST_SKIP() << mount.Reason().toStdString();
    }
    ProgramRun run(kCli, {QStringLiteral("--run"), QStringLiteral("--drive"), mount.Point(), QStringLiteral("--size"),
                          QStringLiteral("4mb")});
    // In the wait after the first pass: the next pass opens the file.
    const QString written = mount.Source() + QStringLiteral("/KORVA.$$$");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(written).size() == 4 << 20; }));
    mount.Stop();
    ASSERT_TRUE(WaitUntil([&] { return WaitsOnFuse(run.Pid()); })) << "the run never waited on the mount";
    run.Signal(SIGTERM);
    const ProgramRun::Outcome ended = run.Finish(kEnds);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.status, 143);
    EXPECT_FALSE(ended.signalled);
}
