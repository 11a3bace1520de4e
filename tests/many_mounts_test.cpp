// Sixty mounts, as a container host has them: each is a drive under a label
// of its own (two letters past z), and a run on the last goes by its folder
// as on the first.

#include "support/ProgramRun.h"
#include "support/TempDrive.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

TEST(ManyMounts, EveryMountIsADriveAndRuns)
{
    // An empty reason means private mounts can be made here; otherwise the test is skipped, not
    // failed.
    if (const std::string why = NoPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    // Declared before the mounts, so that they are destroyed first and the folder holding them
    // last.
    QTemporaryDir base(TestFolderRoot() + QStringLiteral("/many-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    constexpr int kMounts = 60;
    std::vector<std::unique_ptr<TestMount>> mounts;
    QStringList points;
    for (int i = 0; i < kMounts; ++i) {
        // Padded to two digits, m00 to m59, so order by name and order of mounting agree.
        points << base.filePath(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')));
        mounts.push_back(std::make_unique<TestMount>(points.last()));
        if (!mounts.back()->Mounted())
            GTEST_SKIP() << mounts.back()->Reason();
    }

    const ProgramRun::Outcome listed =
        ProgramRun(QStringLiteral(CORVANE_CLI_BINARY), {QStringLiteral("--drives")}).Finish();
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    QStringList listedPoints, labels;
    for (const QByteArray& line : listed.out.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Keeps only this test's mounts out of all the drives listed. The field count is checked
        // before fields[1] is read, which also drops the empty piece after a final newline; the
        // slash keeps out folders whose names merely begin like the base.
        if (fields.size() == 4 && fields[1].startsWith(QFile::encodeName(base.path()) + '/')) {
            listedPoints << QFile::decodeName(fields[1]);
            labels << QString::fromLatin1(fields[0]);
        }
    }
    // Compares the order too: drives must be listed as they were mounted.
    EXPECT_EQ(listedPoints, points);
    EXPECT_EQ(std::set<QString>(labels.begin(), labels.end()).size(), std::size_t(kMounts));
    // Stops here on a wrong count, since labels.last() needs a label to read.
    ASSERT_EQ(labels.size(), kMounts);
    EXPECT_EQ(labels.last().size(), 2) << labels.last().toStdString();

    // The drive is given by its folder, and the record must lead back to the label that the
    // listing gave it.
    const ProgramRun::Outcome ran =
        ProgramRun(QStringLiteral(CORVANE_CLI_BINARY),
                   {QStringLiteral("--run"), QStringLiteral("--drive"), points.last(), QStringLiteral("--size"),
                    QStringLiteral("1mb"), QStringLiteral("--json")})
            .Finish();
    ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
    // Output that is not JSON gives an empty object, whose empty strings then fail the comparisons
    // below.
    const QJsonObject record = QJsonDocument::fromJson(ran.out).object();
    EXPECT_EQ(record[QStringLiteral("settings")][QStringLiteral("drive")].toString(), labels.last());
    EXPECT_EQ(record[QStringLiteral("drive_line")].toString(),
              QStringLiteral("Drive %1:   1mb Test-File").arg(labels.last().toUpper()));
    EXPECT_EQ(record[QStringLiteral("filesystem")][QStringLiteral("mount_point")].toString(), points.last());
}
