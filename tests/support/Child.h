#pragma once

#include "platform/process/Descriptor.h"

#include <functional>
#include <optional>

#include <sys/types.h>

class QProcess;

// Long enough for any child of a test to have done its part on a busy
// machine; a child that takes longer fails its test instead of hanging it.
inline constexpr int kChildDeadlineMs = 60000;

// A forked child of a test that dies with it, however the test ends: the
// kernel kills it once the test process has gone (PR_SET_PDEATHSIG, and a
// child whose test died before it could ask that ends at once), and the
// object kills and reaps it when it goes. The two talk over a socket pair
// of which each keeps its own end alone, so that the death of either is
// the end of file of the other.
class Child {
public:
    // `work` runs in the child with its end of the pair; the child then
    // _exits with work's result, so that no exit handler of the test's
    // runs there.
    explicit Child(const std::function<int(int channel)>& work);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // One byte from the child. Nothing when the child ended first, or when
    // none came within `milliseconds` (a failure of the test, and the child
    // is killed).
    std::optional<unsigned char> Receive(int milliseconds = kChildDeadlineMs);
    bool Send(unsigned char byte);

    // The child's exit status, or 128 + the signal that ended it; -1 when it
    // did not end within `milliseconds` (a failure of the test: it is
    // killed then).
    int Wait(int milliseconds = kChildDeadlineMs);
    // Whether a signal ended it (killed at a deadline too).
    bool Signalled() const { return signalled_; }
    // SIGKILL, and reaped.
    void Kill();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    bool signalled_ = false;
    platform::FileDescriptor channel_;
};

// In a child between fork and exec: dies with the test process (see
// Child). `parent` is the test's pid, taken before the fork.
void DieWithParent(pid_t parent);

// The same for the program a QProcess starts.
void DieWithTest(QProcess& process);

// The test program itself, for a child that takes one of its roles. Its
// link in /proc, not the path Qt reads from that link: in a chroot, once
// the test has a mount namespace of its own, the path is the outside one.
inline constexpr char kThisTestProgram[] = "/proc/self/exe";
