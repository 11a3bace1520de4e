// The program's helper threads: the termination signals never land on one,
// and one that is stuck when the program ends does not run on into the
// static destructors.

#include "platform/process/HelperThreads.h"
#include "platform/process/Signals.h"

#include "support/Child.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>

#include <signal.h>
#include <unistd.h>

namespace {

sigset_t MaskOfThisThread()
{
    sigset_t mask;
    sigemptyset(&mask);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

TEST(HelperThreads, StartWithTheTerminationSignalsBlocked)
{
    std::promise<sigset_t> seen;
    platform::StartHelperThread([&seen] { seen.set_value(MaskOfThisThread()); });
    const sigset_t helper = seen.get_future().get();
    const sigset_t caller = MaskOfThisThread();
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        EXPECT_EQ(sigismember(&helper, signalNumber), 1);
        EXPECT_EQ(sigismember(&caller, signalNumber), 0) << "the caller's own mask is as it was";
    }
    EXPECT_EQ(sigismember(&helper, SIGUSR1), 0) << "only the termination signals";
    EXPECT_EQ(platform::AfterHelperThreads(3, std::chrono::seconds(5)), 3);
    EXPECT_EQ(platform::RunningHelperThreads(), 0);
}

// Says so on stdout when the static destructors run.
struct Destroyed {
    ~Destroyed() { std::fputs(" destructors", stdout); }
};

// The end of a program whose helper is stuck, or is not: in a process of its own.
TEST(HelperThreadsChild, Ends)
{
    const QString role = qEnvironmentVariable("CORVANE_HELPER_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "started by the test below, in a process of its own";
    static Destroyed destroyed;
    int never[2];
    ASSERT_EQ(::pipe(never), 0);
    platform::StartHelperThread([fd = never[0], stuck = role == QLatin1String("stuck")] {
        char byte;
        if (stuck) [[maybe_unused]]
            const ssize_t n = ::read(fd, &byte, 1);
    });
    // Left in the buffer: it must still come out.
    std::fputs("status", stdout);
    std::exit(platform::AfterHelperThreads(7, std::chrono::milliseconds(300)));
}

TEST(HelperThreads, OneStuckAtTheEndEndsTheProcessWithoutTheDestructors)
{
    struct Case {
        const char* role;
        const char* output;
    };
    const Case cases[] = {
        {"stuck", "status"},
        {"done", "status destructors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVANE_HELPER_CHILD"), QString::fromLatin1(c.role));
        child.setProcessEnvironment(environment);
        DieWithTest(child);
        child.start(QString::fromLatin1(kThisTestProgram),
                    {QStringLiteral("--gtest_filter=HelperThreadsChild.Ends"), QStringLiteral("--gtest_brief=1")});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 7);
        EXPECT_TRUE(child.readAllStandardOutput().endsWith(c.output));
    }
}

} // namespace
