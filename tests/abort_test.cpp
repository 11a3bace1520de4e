// An abort on a slow disk: from the moment it is seen, no pass opens the
// test file or starts a transfer on it; what is in flight completes; the
// cells not run read "Aborted" and the test file is removed.

#include "engine/IoCounts.h"
#include "shell/cli/Termination.h"
#include "shell/windows/TfTesting.h"

#include "support/LoopMount.h"
#include "support/RunDriver.h"
#include "support/TempDrive.h"
#include "support/Throttle.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using shell::TfTesting;

namespace {

struct Snapshot {
    std::int64_t opens = -1, transfers = -1;
};

Snapshot Now()
{
    return {engine::Counted.Opens, engine::Counted.Transfers};
}

} // namespace

// An ext4 loop device held to 1 MiB/s: a 32 KB non-cached write takes
// 30 ms. The abort comes during the non-cached sequential write, by the
// Abort button or by SIGINT, which presses it.
TEST(Abort, NothingMovesOnceAnAbortIsSeen)
{
    const struct {
        const char* what;
        void (*abort)(TfTesting&);
    } cases[] = {
        {"the Abort button", [](TfTesting& w) { w.Button1->click(); }},
        {"SIGINT", [](TfTesting&) { ::raise(SIGINT); }},
    };
    LoopMount disk({QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("DEV")},
                   {QStringLiteral("mount"), QStringLiteral("DEV"), QStringLiteral("MNT")});
    if (!disk.Mounted()) {
        ASSERT_TRUE(disk.Missing()) << disk.Reason().toStdString();
        GTEST_SKIP() << disk.Reason().toStdString();
    }
    const Throttle slow(disk.Device(), 1 << 20);
    if (!slow.Active())
        GTEST_SKIP() << slow.Reason().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrive drive(disk.Point());
        RunDriver driver;
        driver.settings.Settings.SizeIndex = 1; // 2mb: two seconds a non-cached pass
        std::optional<shell::Termination> termination;
        Snapshot passBegan, seen;
        long long servedAtAbort = -1;
        bool asked = false;
        driver.step = [&](TfTesting& w) {
            if (!termination)
                termination.emplace(
                    w.Run, [](int) {}, shell::Termination::AfterTheRun::CarryOn);
            if (passBegan.opens < 0 && w.Label12->text() == QStringLiteral("Testing..."))
                passBegan = Now();
            if (!asked && passBegan.opens >= 0 && engine::Counted.Transfers > passBegan.transfers + 4) {
                asked = true;
                c.abort(w);
            }
            if (w.Run.AbortRequested && seen.opens < 0) {
                seen = Now();
                servedAtAbort = slow.Served();
            }
        };
        TfTesting& w = driver.Run();
        termination.reset();

        ASSERT_GE(seen.opens, 0) << "the abort was never seen";
        EXPECT_EQ(Now().opens, seen.opens) << "a pass opened the test file after the abort";
        EXPECT_EQ(Now().transfers, seen.transfers) << "a transfer started after the abort";
        EXPECT_GT(servedAtAbort, 0) << "the device of the throttled group served nothing";
        EXPECT_EQ(Cells(w).mid(4), QStringList(4, QStringLiteral("Aborted")));
        EXPECT_FALSE(QFile::exists(drive.TestFile()));
        EXPECT_EQ(w.Button1->text(), QStringLiteral("Close"));
    }
}
