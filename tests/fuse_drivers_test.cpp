// Disk filesystems through FUSE drivers, on loop devices. ntfs-3g and
// exfat-fuse (fuseblk) read their device through its page cache, so that a
// "non-cached" read times memory; their writes reach the disk. fusefat keeps
// its writes in memory as well. A pass-through driver (bindfs) reads its
// files buffered. What would not be the disk's figure reads "N/A", and says
// which driver; the rest keeps its figure.

#include "engine/Passes.h"
#include "engine/TestFileAccess.h"
#include "platform/files/Drives.h"

#include "support/FuseMount.h"
#include "support/LoopMount.h"
#include "support/ProgramRun.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace engine;

namespace {

void (*const kPasses[])(RunFields&) = {SequentialWritePass, SequentialReadPass, RandomWritePass, RandomReadPass};

struct Case {
    const char* driver;
    QStringList mkfs;
    QStringList mount;
    bool writesReal; // the non-cached writes reach the disk
};

} // namespace

TEST(FuseDrivers, FiguresOfTheDriversCacheAreWithheld)
{
    const Case cases[] = {
        {"ntfs-3g", {"mkntfs", "-Q", "-F", "DEV"}, {"ntfs-3g", "DEV", "MNT"}, true},
        {"exfat-fuse", {"mkfs.exfat", "DEV"}, {"mount.exfat-fuse", "DEV", "MNT"}, true},
        {"fusefat", {"mkfs.vfat", "-F", "32", "DEV"}, {"fusefat", "-o", "rw+", "DEV", "MNT"}, false},
    };
    const QRegularExpression figure(QStringLiteral("^\\d+ kb/sec$"));
    int mounted = 0;
    QString skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        LoopMount mount(c.mkfs, c.mount);
        if (!mount.Mounted()) {
            if (!mount.Missing())
                ADD_FAILURE() << mount.Reason().toStdString();
            skipped += QStringLiteral("%1: %2; ").arg(QLatin1String(c.driver), mount.Reason());
            continue;
        }
        ++mounted;
        platform::InstallDriveTable({{"c", mount.Point().toStdString(), "fuse", "loop"}});
        EXPECT_GT(QueryFreeSpace(mount.Point().toStdString()), 1048576)
            << "fusefat reports no size: its free space is not known";
        RunFields run;
        run.NameTestFile(QStringLiteral("c:\\KORVA.$$$"));
        run.TestFileSize = 1048576;
        // The passes in a run's order: each column's four, then the file goes.
        for (const bool cached : {true, false}) {
            run.Cached = cached;
            for (int pass = 0; pass < 4; ++pass) {
                run.CurrentCell = Cell(pass + (cached ? 0 : 4));
                kPasses[pass](run);
                const bool reads = pass % 2 == 1;
                const bool real = cached || (c.writesReal && !reads);
                const CellResult& outcome = run.PassResult;
                EXPECT_EQ(outcome.Reason, real ? NoFigure::None : NoFigure::DriverCache) << int(run.CurrentCell);
                if (real)
                    EXPECT_TRUE(figure.match(CellText(run.PassResult)).hasMatch())
                        << CellText(run.PassResult).toStdString();
                else
                    EXPECT_EQ(CellText(run.PassResult), QStringLiteral("N/A"));
                EXPECT_FALSE(run.FileHandle.Valid());
            }
            DeleteTestFile(run.TestFileName);
        }
        // "fuseblk", "fuse.fusefat": the driver that withheld them.
        EXPECT_TRUE(run.Result.Driver.startsWith(QStringLiteral("fuse"))) << run.Result.Driver.toStdString();
        EXPECT_TRUE(QDir(mount.Point()).isEmpty());
        platform::InstallDriveTable({});
    }
    if (mounted == 0)
        GTEST_SKIP() << skipped.toStdString();
}

// bindfs over an ext4 on a loop device: the reads of the non-cached column
// would come from the ext4's page cache (17 to 57 times the disk's speed on
// a throttled one). They are withheld, and the reason names the driver by
// the mount's type; the writes, with O_SYNC, keep their figures.
TEST(FuseDrivers, PassThroughDriversReadsAreWithheldWithTheirName)
{
    if (const std::string why = NoPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    LoopMount disk({"mkfs.ext4", "-q", "DEV"}, {"mount", "DEV", "MNT"});
    if (!disk.Mounted()) {
        if (!disk.Missing())
            FAIL() << disk.Reason().toStdString();
        GTEST_SKIP() << disk.Reason().toStdString();
    }
    FuseMount bindfs(disk.Point());
    if (!bindfs.Mounted()) {
        if (!bindfs.Missing())
            FAIL() << bindfs.Reason().toStdString();
        GTEST_SKIP() << bindfs.Reason().toStdString();
    }
    platform::InstallDriveTable({{"c", bindfs.Point().toStdString()}});
    RunFields run;
    run.NameTestFile(QStringLiteral("c:\\KORVA.$$$"));
    run.TestFileSize = 1048576;
    run.Cached = false;
    for (int pass = 0; pass < 4; ++pass) {
        run.CurrentCell = Cell(pass + 4);
        kPasses[pass](run);
        const bool read = pass % 2 == 1;
        EXPECT_EQ(run.PassResult.Reason, read ? NoFigure::DriverCache : NoFigure::None) << pass;
        // Named by the first pass it withholds.
        EXPECT_EQ(run.Result.Driver, pass >= 1 ? QStringLiteral("fuse.bindfs") : QString()) << pass;
    }
    DeleteTestFile(run.TestFileName);
    EXPECT_TRUE(QDir(bindfs.Point()).entryList(QDir::Files).isEmpty());
    platform::InstallDriveTable({});

    // The command line says so after its report.
    const ProgramRun::Outcome cli = ProgramRun(QStringLiteral(CORVANE_CLI_BINARY),
                                               {QStringLiteral("--run"), QStringLiteral("--drive"), bindfs.Point(),
                                                QStringLiteral("--size"), QStringLiteral("1mb")})
                                        .Finish();
    EXPECT_EQ(cli.status, 0);
    EXPECT_EQ(cli.err, QByteArray("corvane-cli: N/A in Sequential Read, Non-Cached; Random Read, Non-Cached: This "
                                  "filesystem's FUSE driver (fuse.bindfs) answers from memory: the pass would time its "
                                  "cache, not the disk.\n"));
}
