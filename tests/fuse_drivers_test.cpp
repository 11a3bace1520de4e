// Disk filesystems through FUSE drivers, on loop devices. ntfs-3g and
// exfat-fuse (fuseblk) read their device through its page cache, so that a
// "non-cached" read times memory; their writes reach the disk. fusefat keeps
// its writes in memory as well. What would not be the disk's figure reads
// "N/A"; the rest keeps its figure.

#include "engine/Passes.h"
#include "engine/TestFileAccess.h"
#include "platform/files/Drives.h"

#include "support/LoopMount.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace engine;

namespace {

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
    void (*const passes[])(RunFields&) = {SequentialWritePass, SequentialReadPass, RandomWritePass, RandomReadPass};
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
        platform::InstallDriveTable({{'c', mount.Point().toStdString(), "fuse", "loop"}});
        EXPECT_GT(QueryFreeSpace(3), 1048576) << "fusefat reports no size: its free space is not known";
        RunFields run;
        run.NameTestFile(QStringLiteral("c:\\KORVA.$$$"));
        run.TestFileSize = 1048576;
        // The passes in a run's order: each column's four, then the file goes.
        for (const bool cached : {true, false}) {
            run.Cached = cached;
            for (int pass = 0; pass < 4; ++pass) {
                run.CurrentCell = Cell(pass + (cached ? 0 : 4));
                passes[pass](run);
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
        EXPECT_TRUE(QDir(mount.Point()).isEmpty());
        platform::InstallDriveTable({});
    }
    if (mounted == 0)
        GTEST_SKIP() << skipped.toStdString();
}
