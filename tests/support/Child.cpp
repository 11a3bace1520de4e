/*
 * Forks a child for a test, talks to it a byte at a time over a socket pair, and collects how it
 * ended. The constructor forks and leaves each process one end; Receive and Send use the parent's
 * end, Wait polls for the exit, and Kill forces it. Wait and Kill share reaped_, so the pid is
 * waited for once and the stored status serves later calls. A missed deadline fails the test and
 * goes through Kill, which also closes the channel.
 */
#include "Child.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Monotonic, so setting the system's clock cannot stretch or cut a deadline.
std::int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int StatusOf(int waitStatus)
{
    // A child killed by SIGKILL (9) gives 128 + 9 = 137.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

} // namespace

void DieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have died before the request: nobody would kill us then.
    if (::getppid() != parent)
        ::_exit(127);
}

void DieWithTest(QProcess& process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] { DieWithParent(parent); });
}

Child::Child(const std::function<int(int channel)>& work)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "no socket pair for a child: " << std::strerror(errno);
        return;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        DieWithParent(parent);
        ::close(ends[0]);
        ::_exit(work(ends[1]));
    }
    ::close(ends[1]);
    channel_ = platform::FileDescriptor(ends[0]);
    if (pid_ < 0)
        ADD_FAILURE() << "no child: " << std::strerror(errno);
}

Child::~Child()
{
    Kill();
}

std::optional<unsigned char> Child::Receive(int milliseconds)
{
    if (!channel_.Valid())
        return std::nullopt;
    const std::int64_t deadline = NowMs() + milliseconds;
    for (;;) {
        struct pollfd ready {
            channel_.Get(), POLLIN, 0
        };
        // Worked out anew on each pass, so interrupted polls do not extend the deadline; at zero
        // or less, n is 0 and the timeout branch runs.
        const std::int64_t left = deadline - NowMs();
        const int n = left > 0 ? ::poll(&ready, 1, int(left)) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ADD_FAILURE() << "child " << pid_ << " sent nothing within " << milliseconds << " ms";
            Kill();
            return std::nullopt;
        }
        unsigned char byte = 0;
        const ssize_t got = ::read(channel_.Get(), &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 1)
            return byte;
        return std::nullopt; // the child ended
    }
}

bool Child::Send(unsigned char byte)
{
    // MSG_NOSIGNAL turns a write to an ended child into a false result; SIGPIPE would by default
    // end the test.
    return channel_.Valid() && ::send(channel_.Get(), &byte, 1, MSG_NOSIGNAL) == 1;
}

int Child::Wait(int milliseconds)
{
    const std::int64_t deadline = NowMs() + milliseconds;
    while (pid_ > 0 && !reaped_) {
        int waitStatus = 0;
        const pid_t got = ::waitpid(pid_, &waitStatus, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            status_ = StatusOf(waitStatus);
            signalled_ = WIFSIGNALED(waitStatus);
            break;
        }
        if (got < 0 && errno != EINTR) {
            ADD_FAILURE() << "child " << pid_ << " cannot be waited for: " << std::strerror(errno);
            return -1;
        }
        if (NowMs() >= deadline) {
            ADD_FAILURE() << "child " << pid_ << " did not end within " << milliseconds << " ms";
            Kill();
            return -1;
        }
        ::usleep(1000);
    }
    return status_;
}

void Child::Kill()
{
    // The pid must be positive, as kill(-1) signals every process it may, and not yet reaped, as
    // the kernel may have given the number to another process.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int waitStatus = 0;
        while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        status_ = StatusOf(waitStatus);
        signalled_ = WIFSIGNALED(waitStatus);
    }
    channel_.Reset();
}
