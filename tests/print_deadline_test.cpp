// Print against a print server that takes the connection and never answers:
// the error box comes when the 5 seconds the server is given are over, and
// a termination signal still ends the program within half a second.

#include "shell/cli/Termination.h"
#include "shell/windows/TfTesting.h"
#include "platform/print/Printer.h"
#include "platform/print/Spooler.h"

#include "support/ModalWatcher.h"
#include "support/PrintDialogDriver.h"
#include "support/PrintServers.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// What the user is promised: the server's 5 seconds, the box at their end
// (early only by the timer's rounding to milliseconds; late by the event
// loop's turn and the box's showing on a busy machine).
constexpr qint64 kServerGivenMs = 5000;
constexpr qint64 kBoxEarlyByMs = 5;
constexpr qint64 kBoxLateByMs = 2000;
constexpr qint64 kEndWithinMs = 500;

const SilentPrintServer::Kind kKinds[] = {SilentPrintServer::Kind::LocalSocket, SilentPrintServer::Kind::Tcp};

const char* KindName(SilentPrintServer::Kind kind)
{
    return kind == SilentPrintServer::Kind::LocalSocket ? "local socket" : "TCP";
}

QString NoAnswer(const SilentPrintServer& server)
{
    return QStringLiteral("The print server %1 did not answer within 5 seconds.").arg(server.Name());
}

class PrintDeadlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No print server of the machine is ever seen.
        ASSERT_TRUE(nowhere_.isValid());
        noServer_.emplace(QFile::encodeName(nowhere_.filePath(QStringLiteral("no.sock"))));
        window = std::make_unique<shell::TfTesting>(settings);
        // Hidden: showing the window would start a run.
        dialog.answer = PrintDialogDriver::Answer::Cancel;
    }
    void TearDown() override { platform::Printer().SetPrinterName(QString()); }

    void Print() { window->Button3->click(); }

    engine::FixedSettings settings;
    std::unique_ptr<shell::TfTesting> window;
    ModalWatcher watcher;
    PrintDialogDriver dialog;

private:
    QTemporaryDir nowhere_;
    std::optional<PrintServerAt> noServer_;
};

} // namespace

TEST_F(PrintDeadlineTest, SilentServerGivesTheErrorBoxWithinTheDeadline)
{
    for (const SilentPrintServer::Kind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        SilentPrintServer server(kind);
        watcher.boxes.clear();
        QElapsedTimer clock;
        std::optional<qint64> boxAfterMs;
        watcher.onBox = [&](const ModalWatcher::Box&) { boxAfterMs = clock.elapsed(); };
        clock.start();
        Print();

        EXPECT_GE(server.Connections(), 1);
        ASSERT_EQ(watcher.boxes.size(), 1);
        ExpectErrorBox(watcher.boxes[0], QStringLiteral("Printer selected is not valid.\r\n") + NoAnswer(server));
        ASSERT_TRUE(boxAfterMs);
        EXPECT_GE(*boxAfterMs, kServerGivenMs - kBoxEarlyByMs);
        EXPECT_LT(*boxAfterMs, kServerGivenMs + kBoxLateByMs);
        EXPECT_TRUE(dialog.dialogs.isEmpty()) << "the dialog would ask the silent server for its printers";
        EXPECT_FALSE(platform::Printer().InUse());
        EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    }
}

// The job itself, should the server fall silent once the dialog is past.
TEST_F(PrintDeadlineTest, JobForASilentServerIsGivenUpWithinTheDeadline)
{
    SilentPrintServer server(SilentPrintServer::Kind::LocalSocket);
    QElapsedTimer clock;
    clock.start();
    const platform::SpoolOutcome outcome = platform::SubmitJob(
        platform::PrintServer::OfThisThread(),
        {QStringLiteral("queue"), QStringLiteral("title"), QStringLiteral("iso_a4_210x297mm"), 1, QByteArray("%PDF")});
    const qint64 gaveUpAfterMs = clock.elapsed();
    EXPECT_GE(gaveUpAfterMs, kServerGivenMs - kBoxEarlyByMs);
    EXPECT_LT(gaveUpAfterMs, kServerGivenMs + kBoxLateByMs);
    EXPECT_FALSE(outcome.taken);
    EXPECT_EQ(outcome.error, NoAnswer(server));
    EXPECT_EQ(server.Connections(), 1);
}

// As the program runs: the click inside the application's event loop, the
// signal from outside, and the loop left with the signal's status.
TEST_F(PrintDeadlineTest, SignalDuringPrintEndsTheProgram)
{
    struct Case {
        const char* moment;
        int signalNumber;
        bool silentServer; // else: the print dialog is open
    };
    const Case cases[] = {
        {"waiting for the silent server", SIGTERM, true},
        {"waiting for the silent server", SIGINT, true},
        {"in the print dialog", SIGHUP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        SCOPED_TRACE(c.signalNumber);
        std::optional<SilentPrintServer> server;
        QElapsedTimer sinceSignal;
        const auto raise = [&] {
            // Once: the dialog would otherwise see a second connection too.
            if (!sinceSignal.isValid()) {
                sinceSignal.start();
                ::kill(::getpid(), c.signalNumber);
            }
        };
        if (c.silentServer) {
            server.emplace(SilentPrintServer::Kind::LocalSocket);
            server->onConnection = raise;
        }
        dialog.dialogs.clear();
        dialog.answer = PrintDialogDriver::Answer::None;
        dialog.onDialog = [&](const PrintDialogDriver::Dialog&) { raise(); };
        watcher.boxes.clear();

        int status = -1;
        {
            shell::Termination termination(window->Run, [](int s) { QCoreApplication::exit(s); });
            QTimer::singleShot(0, window.get(), [this] { Print(); });
            // Should nothing end it.
            QTimer failsafe;
            failsafe.setSingleShot(true);
            QObject::connect(&failsafe, &QTimer::timeout, window.get(), [] { QCoreApplication::exit(-1); });
            failsafe.start(6 * kServerGivenMs);
            status = QCoreApplication::exec();
        }
        const qint64 endedAfterMs = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;

        EXPECT_EQ(status, 128 + c.signalNumber);
        ASSERT_GE(endedAfterMs, 0) << "no signal was sent";
        EXPECT_LT(endedAfterMs, kEndWithinMs);
        EXPECT_TRUE(watcher.boxes.isEmpty());
        EXPECT_EQ(dialog.dialogs.size(), c.silentServer ? 0 : 1);
        EXPECT_FALSE(platform::Printer().InUse());
    }
}
