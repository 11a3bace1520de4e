// The children that tests fork (support/Child) die with their test however
// it ends: a test process killed mid-case leaves no child holding the test
// file's claim.

#include "platform/files/Drives.h"
#include "platform/files/TestFileGuards.h"

#include "support/Child.h"
#include "support/TempDrive.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace {

// Holds the claim on drive CORVANE_CHILD_DRIVE's test file in a Child, says
// the child's pid on stdout, and waits to be killed: in a process of its own.
TEST(ForkedChildHolder, HoldsTheClaim)
{
    const QByteArray folder = qgetenv("CORVANE_CHILD_DRIVE");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by the test below, in a process of its own";
    platform::InstallDriveTable({{"c", folder.toStdString(), "test", "test"}});
    Child holder([](int channel) {
        platform::TestFileClaim claim("c:\\KORVA.$$$");
        const char made = claim.Make() == 0 ? 'h' : 'x';
        (void)!::write(channel, &made, 1);
        for (;;) // past its parent's end, unless the kernel ends it
            ::pause();
        return 0;
    });
    ASSERT_EQ(holder.Receive(), 'h');
    std::printf("child %d\n", int(holder.Pid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

bool Gone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Or a zombie that nobody reaps yet: its files are closed.
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

TEST(ForkedChildren, DieWithTheTestThatForkedThem)
{
    TempDrive drive;
    QProcess test;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_CHILD_DRIVE"), drive.Path());
    test.setProcessEnvironment(environment);
    DieWithTest(test);
    test.start(QString::fromLatin1(kThisTestProgram), {QStringLiteral("--gtest_filter=ForkedChildHolder.*")});
    pid_t child = 0;
    while (child == 0 && (test.canReadLine() || test.waitForReadyRead(kChildDeadlineMs)))
        if (const QByteArray line = test.readLine(); line.startsWith("child "))
            child = pid_t(line.mid(6).trimmed().toInt());
    ASSERT_GT(child, 0) << "no child held the claim";
    EXPECT_EQ(platform::TestFileClaim("c:\\KORVA.$$$").Result(), platform::TestFileClaim::Taken);

    ::kill(pid_t(test.processId()), SIGKILL);
    ASSERT_TRUE(test.waitForFinished(kChildDeadlineMs));
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = Gone(child);
        if (!gone)
            QThread::msleep(10);
    }
    EXPECT_TRUE(gone) << "the child outlived its test";
    EXPECT_EQ(platform::TestFileClaim("c:\\KORVA.$$$").Result(), platform::TestFileClaim::Held)
        << "its claim outlived the test";
}

} // namespace
