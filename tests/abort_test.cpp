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
// 30 ms. The abort comes during a non-cached write, by the Abort button or
// by SIGINT, which presses it: in the classic sequential write, and in the
// random write of the SSD profile, 32 transfers in flight. Those complete;
// none starts after the abort but the ones a thread was queuing as it came
// (at most the depth), and no later pass opens the file.
TEST(Abort, NothingMovesOnceAnAbortIsSeen)
{
    const engine::TransferProfile ssd = engine::PresetOf(engine::Preset::Ssd)->Profile;
    const struct {
        const char* what;
        void (*abort)(TfTesting&);
        engine::TransferProfile profile;
        platform::TValueLabel* TfTesting::*cell;
        int inFlight; // transfers that may be queued as the abort comes
    } cases[] = {
        {"the Abort button", [](TfTesting& w) { w.Button1->click(); }, {}, &TfTesting::Label12, 0},
        {"SIGINT", [](TfTesting&) { ::kill(::getpid(), SIGINT); }, {}, &TfTesting::Label12, 0},
        {"the Abort button at depth 32", [](TfTesting& w) { w.Button1->click(); }, ssd, &TfTesting::Label14, 32},
        {"SIGINT at depth 32", [](TfTesting&) { ::kill(::getpid(), SIGINT); }, ssd, &TfTesting::Label14, 32},
    };
    const LoopMount disk = LoopMount::PrivateExt4();
    SKIP_UNLESS_MOUNTED(disk);
    const Throttle slow(disk.Device(), 1 << 20);
    if (!slow.Active())
        GTEST_SKIP() << slow.Reason().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrive drive(disk.Point());
        RunDriver driver;
        driver.settings.Settings.SizeIndex = 1; // 2mb: two seconds a non-cached pass
        driver.settings.Settings.Profile = c.profile;
        driver.settings.Settings.SettleSeconds = 0;
        std::optional<shell::Termination> termination;
        Snapshot passBegan, seen;
        long long servedAtAbort = -1;
        bool asked = false;
        driver.step = [&](TfTesting& w) {
            if (!termination)
                termination.emplace(
                    w.Run, [](int) {}, shell::Termination::AfterTheRun::CarryOn);
            if (passBegan.opens < 0 && (w.*c.cell)->text() == QStringLiteral("Testing..."))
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
        EXPECT_LE(Now().transfers, seen.transfers + c.inFlight) << "transfers started after the abort";
        EXPECT_GT(servedAtAbort, 0) << "the device of the throttled group served nothing";
        const int aborted = c.cell == &TfTesting::Label12 ? 4 : 6;
        EXPECT_EQ(Cells(w).mid(aborted), QStringList(8 - aborted, QStringLiteral("Aborted")));
        const engine::CellResult& abortedPass = w.Run.Result.Cells[std::size_t(aborted)];
        EXPECT_LT(abortedPass.Bytes, 2 << 20) << "the pass went on to its end";
        EXPECT_FALSE(QFile::exists(drive.TestFile()));
        EXPECT_EQ(w.Button1->text(), QStringLiteral("Close"));
    }
}
