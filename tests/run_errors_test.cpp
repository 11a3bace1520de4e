// Errors that end a run of corvane-cli, on the filesystems that give them:
// the message's first line is the program's own, the second names the file
// (or the drive's folder) and the cause; stderr and the --json record's
// `error` say the same. A FUSE daemon killed mid-run too.

#include "support/FileSizeLimit.h"
#include "support/FuseMount.h"
#include "support/LoopMount.h"
#include "support/ProgramRun.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kCli = QStringLiteral(CORVANE_CLI_BINARY);

// The one record on stdout of a run that did not complete.
QJsonObject RecordOf(const ProgramRun::Outcome& run)
{
    EXPECT_EQ(run.out.count('\n'), 1) << run.out.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

// What the run's drive stands on.
enum class Ground {
    BuildDisk,   // a folder of the build's disk
    SmallTmpfs,  // a tmpfs of 1 MB over that folder
    Quota,       // btrfs with a quota group of 1 MB
    FewInodes,   // ext4 made with 16 inodes, all of them used
    FailingDisk, // ext4 on a device-mapper device that fails every transfer once the data file is on it
};

struct ErrorCase {
    const char* name;
    Ground ground;
    QStringList arguments;  // after --run --json; FOLDER stands for the drive's folder
    rlim_t fileSizeLimit;   // 0: none
    const char* status;     // the record's
    QString first;          // the message's lines up to the last
    QString second;         // its last line; FILE and FOLDER as in path
    QString cause;          // the record's error.cause
    QString path;           // the record's error.path: FILE is the test file
    const char* failedCell; // the cached pass that failed; "": none did
};

const QString kNoSpace =
    QStringLiteral("You have not enough free space on the selected drive\nto run the benchmark.\n\n"
                   "Please reduce the size of the test-file or select a\ndifferent drive.\n");

const ErrorCase kCases[] = {
    {"MissingDataFile",
     Ground::BuildDisk,
     {"--drive", "FOLDER", "--data", "FOLDER/no-such-file"},
     0,
     "failed",
     "File not found.",
     "FOLDER/no-such-file: No such file or directory",
     "No such file or directory",
     "FOLDER/no-such-file",
     "sequential_write"},
    {"MissingCdTestFile",
     Ground::BuildDisk,
     {"--cd-test", "FOLDER/no-such-file"},
     0,
     "failed",
     "File not found.",
     "FOLDER/no-such-file: No such file or directory",
     "No such file or directory",
     "FOLDER/no-such-file",
     ""},
    // Without SIGXFSZ ignored the limit would kill the program, test file and all.
    {"FileSizeLimit",
     Ground::BuildDisk,
     {"--drive", "FOLDER", "--size", "1mb"},
     256 * 1024,
     "failed",
     "Disk full.",
     "FILE: File too large (the process's file-size limit)",
     "File too large (the process's file-size limit)",
     "FILE",
     "sequential_write"},
    {"TooSmallADrive",
     Ground::SmallTmpfs,
     {"--drive", "FOLDER", "--size", "2mb"},
     0,
     "refused",
     kNoSpace,
     "The test file needs 2 MB; FOLDER has 1.0 MB free.",
     "The test file needs 2 MB; FOLDER has 1.0 MB free.",
     "FILE",
     ""},
    {"DiskQuota",
     Ground::Quota,
     {"--drive", "FOLDER", "--size", "2mb"},
     0,
     "failed",
     "Disk full.",
     "FILE: Disk quota exceeded",
     "Disk quota exceeded",
     "FILE",
     "sequential_write"},
    {"NoFreeInodes",
     Ground::FewInodes,
     {"--drive", "FOLDER", "--size", "1mb"},
     0,
     "failed",
     "Disk full.",
     "No free inodes on FOLDER",
     "No free inodes on FOLDER",
     "FILE",
     ""},
    {"ReadFault",
     Ground::FailingDisk,
     {"--cd-test", "FOLDER/disc.iso"},
     0,
     "failed",
     "I/O error 30.",
     "FOLDER/disc.iso: Input/output error",
     "Input/output error",
     "FOLDER/disc.iso",
     "sequential_read"},
};

bool HaveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")})
                .isEmpty();
}

// The drive a case runs on, taken apart however the case ends.
class CaseDrive {
public:
    // Empty when ready; else why the case cannot run here.
    std::string Prepare(Ground ground)
    {
        folder_ = QFileInfo(base_.path()).canonicalFilePath();
        if (ground == Ground::BuildDisk)
            return {};
        if (const std::string why = NoPrivateMounts(); !why.empty())
            return why;
        switch (ground) {
        case Ground::BuildDisk:
            break;
        case Ground::SmallTmpfs:
            tmpfs_.emplace(folder_, MountKind{.options = "size=1m"});
            return tmpfs_->Reason();
        case Ground::Quota:
            return Quota();
        case Ground::FewInodes:
            return FewInodes();
        case Ground::FailingDisk:
            return FailingDisk();
        }
        return {};
    }

    ~CaseDrive()
    {
        if (!mapped_.isEmpty()) {
            // Before the loop device goes, which the mapping holds.
            ::umount2(QFile::encodeName(loop_->Point()).constData(), MNT_DETACH);
            QProcess::execute(QStringLiteral("dmsetup"), {QStringLiteral("remove"), mapped_});
        }
    }

    QString Folder() const { return folder_; }

private:
    std::string Loop(const QStringList& mkfs, const QStringList& mount, int megabytes = 64)
    {
        loop_ = std::make_unique<LoopMount>(mkfs, mount, megabytes);
        if (loop_->Missing())
            return loop_->Reason().toStdString();
        EXPECT_TRUE(loop_->Mounted()) << loop_->Reason().toStdString();
        folder_ = QFileInfo(loop_->Point()).canonicalFilePath();
        return loop_->Mounted() ? std::string() : "the mount failed";
    }

    // A qgroup of 1 MB on a btrfs of 128 MB: the free space is plenty, the
    // writes run into the quota, root's too.
    std::string Quota()
    {
        if (const std::string why = Loop({"mkfs.btrfs", "-q", "-f", "DEV"}, {"mount", "DEV", "MNT"}, 128); !why.empty())
            return why;
        if (QProcess::execute(QStringLiteral("btrfs"), {QStringLiteral("quota"), QStringLiteral("enable"), folder_}) !=
            0)
            return "no btrfs quota groups in this kernel";
        EXPECT_EQ(QProcess::execute(QStringLiteral("btrfs"),
                                    {QStringLiteral("qgroup"), QStringLiteral("limit"), QStringLiteral("1M"), folder_}),
                  0);
        return {};
    }

    // Every inode used, nearly every block free.
    std::string FewInodes()
    {
        if (const std::string why = Loop({"mkfs.ext4", "-q", "-N", "16", "DEV"}, {"mount", "DEV", "MNT"}); !why.empty())
            return why;
        for (int i = 0; i < 1000; ++i) {
            const QByteArray name = QFile::encodeName(folder_ + QStringLiteral("/inode-%1").arg(i));
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                EXPECT_EQ(errno, ENOSPC);
                return {};
            }
            ::close(fd);
        }
        return "ext4 made more inodes than asked";
    }

    // A disc image on ext4 over a linear mapping of a loop device; once the
    // image is written out and out of the cache, the mapping's table is
    // swapped for one that fails every transfer.
    std::string FailingDisk()
    {
        if (!HaveTool("dmsetup") || QProcess::execute(QStringLiteral("dmsetup"), {QStringLiteral("targets")}) != 0)
            return "no device-mapper in this kernel (dm-error)";
        mapped_ = QStringLiteral("corvane-eio-%1").arg(::getpid());
        const QString script = QStringLiteral("dmsetup create \"$1\" --table \"0 $(blockdev --getsz \"$0\") linear $0 "
                                              "0\" && mkfs.ext4 -q /dev/mapper/$1");
        if (const std::string why =
                Loop({"sh", "-c", script, "DEV", mapped_}, {"mount", QStringLiteral("/dev/mapper/") + mapped_, "MNT"});
            !why.empty())
            return why;
        const QString image = folder_ + QStringLiteral("/disc.iso");
        QFile file(image);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1 << 20, 'x'));
        file.flush();
        EXPECT_EQ(::fsync(file.handle()), 0);
        EXPECT_EQ(::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED), 0);
        file.close();
        EXPECT_EQ(QProcess::execute(QStringLiteral("sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("dmsetup load \"$0\" --table \"0 $(blockdev --getsz "
                                                    "/dev/mapper/$0) error\" && dmsetup resume \"$0\""),
                                     mapped_}),
                  0);
        return {};
    }

    QTemporaryDir base_{TestFolderRoot() + QStringLiteral("/errors-XXXXXX")};
    QString folder_;
    std::unique_ptr<LoopMount> loop_;
    QString mapped_;
    std::optional<TestMount> tmpfs_;
};

QString Placed(QString text, const QString& folder)
{
    return text.replace(QStringLiteral("FILE"), folder + QStringLiteral("/KORVA.$$$"))
        .replace(QStringLiteral("FOLDER"), folder);
}

// Named by the case in the test's name and its messages.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunErrors : public testing::TestWithParam<ErrorCase> {};

// Each case twice, on a drive made anew: the report's run and --json's.
TEST_P(RunErrors, SayWhatAndWhere)
{
    const ErrorCase& c = GetParam();
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "report");
        CaseDrive ground;
        if (const std::string why = ground.Prepare(c.ground); !why.empty())
            GTEST_SKIP() << why;
        const QString folder = ground.Folder();
        QStringList arguments{"--run"};
        if (json)
            arguments << QStringLiteral("--json");
        for (const QString& argument : c.arguments)
            arguments << Placed(argument, folder);
        std::optional<FileSizeLimit> limit; // the program's from its start: set around the fork
        if (c.fileSizeLimit)
            limit.emplace(c.fileSizeLimit);
        ProgramRun program(kCli, arguments);
        limit.reset();
        const ProgramRun::Outcome run = program.Finish();
        const QStringList left = QDir(folder).entryList({QStringLiteral("KORVA*")}, QDir::Files | QDir::Hidden);

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        const QString message = c.first + QLatin1Char('\n') + Placed(c.second, folder);
        EXPECT_EQ(QString::fromUtf8(run.err), QStringLiteral("corvane-cli: ") + message + QLatin1Char('\n'));
        EXPECT_EQ(left, QStringList()) << "the test file is removed";
        if (!json) {
            EXPECT_EQ(run.out, QByteArray()) << "no report";
            continue;
        }
        const QJsonObject record = RecordOf(run);
        EXPECT_EQ(record[QStringLiteral("status")].toString(), QLatin1String(c.status));
        const QJsonObject error = record[QStringLiteral("error")].toObject();
        EXPECT_EQ(error[QStringLiteral("message")].toString(), message);
        EXPECT_EQ(error[QStringLiteral("path")].toString(), Placed(c.path, folder));
        EXPECT_EQ(error[QStringLiteral("cause")].toString(), Placed(c.cause, folder));
        if (c.ground != Ground::BuildDisk) {
            EXPECT_EQ(record[QStringLiteral("filesystem")][QStringLiteral("mount_point")].toString(), folder);
        }
        if (QLatin1String(c.status) != QLatin1String("failed"))
            continue;
        const QJsonObject cached = record[QStringLiteral("cached")].toObject();
        for (const QString& pass : cached.keys())
            EXPECT_EQ(cached[pass][QStringLiteral("reason")].toString(),
                      pass == QLatin1String(c.failedCell) ? QStringLiteral("failed") : QStringLiteral("not_run"))
                << pass.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunErrors, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ErrorCase>& shown) { return std::string(shown.param.name); });

// A FUSE driver killed during a pass: every later call on its mount fails
// with ENOTCONN, which ends the run with its message; the test file stays on
// the disk below, and the run says so.
TEST(RunErrorsOfADriver, FuseDaemonKilledMidRun)
{
    if (const std::string why = NoPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    FuseMount mount;
    if (!mount.Mounted()) {
        if (!mount.Missing())
            FAIL() << mount.Reason().toStdString();
        GTEST_SKIP() << mount.Reason().toStdString();
    }
    const QString folder = QFileInfo(mount.Point()).canonicalFilePath();
    ProgramRun program(kCli, {"--run", "--json", "--drive", folder, "--size", "256mb"});
    const QString below = mount.Source() + QStringLiteral("/KORVA.$$$");
    // Once the sequential write has begun.
    bool writing = false;
    for (int i = 0; i < 6000 && !writing && !program.Ended(); ++i) {
        writing = QFileInfo(below).size() > 0;
        if (!writing)
            QThread::msleep(10);
    }
    ASSERT_TRUE(writing);
    mount.Kill();
    const ProgramRun::Outcome run = program.Finish();

    const QString testFile = folder + QStringLiteral("/KORVA.$$$");
    // ENOTCONN, or ECONNABORTED for the transfer the daemon had in hand.
    const QString inHand = QStringLiteral("Software caused connection abort (the filesystem's driver has ended)");
    const QString cause =
        run.err.contains("connection abort")
            ? inHand
            : QStringLiteral("Transport endpoint is not connected (the filesystem's driver has ended)");
    const QString message = QStringLiteral("I/O error 31.\n") + testFile + QStringLiteral(": ") + cause;
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(QString::fromUtf8(run.err), QStringLiteral("corvane-cli: ") + message +
                                              QStringLiteral("\ncorvane-cli: could not remove the test file: ") +
                                              testFile + QLatin1Char('\n'));
    EXPECT_TRUE(QFile::exists(below)) << "still on the disk below";
    const QJsonObject error = RecordOf(run)[QStringLiteral("error")].toObject();
    EXPECT_EQ(error[QStringLiteral("message")].toString(), message);
    EXPECT_EQ(error[QStringLiteral("path")].toString(), testFile);
    EXPECT_EQ(error[QStringLiteral("cause")].toString(), cause);
}

} // namespace
