#pragma once

#include "platform/process/Descriptor.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string_view>

#include <signal.h>

namespace platform {

// SIGTERM, SIGINT and SIGHUP, delivered in the event loop: the handler only
// writes the signal's number to a pipe, and a notifier calls `arrived` from
// the next dispatch of messages. A signal that was ignored when the program
// started (nohup) stays ignored. One instance at a time; its destruction
// restores the default actions.
//
// The thread that creates it (the one with the event loop) blocks the
// signals from then on, and a watch thread of its own takes them: a thread
// inside a call on a mount that does not answer (a stopped FUSE server, a
// dead share) would never run a handler, as the kernel wakes it only for a
// signal that kills. The watch thread passes a signal on to the event loop,
// and ends the process itself, with 128 + the signal's number, when the
// loop cannot take it: at once while that thread is in a BlockingCall, and
// when the loop has not taken it within kAnswerDeadlineMs (or at a second
// signal meanwhile). A signal taken ends the program (an abort first):
// should the program still run kEndDeadlineMs after the signal (its abort
// waits on such a mount), the watch thread ends it. The test file and an
// UnfinishedFile go first, as far as their mount answers within a second.
class TerminationSignals : public QObject {
public:
    static constexpr int kAnswerDeadlineMs = 5000;
    static constexpr int kEndDeadlineMs = 15000;

    explicit TerminationSignals(std::function<void(int signalNumber)> arrived);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // From now on a signal ends the process in the handler, at once, with
    // 128 + its number (an UnfinishedFile goes first): for a program that
    // may never reach its event loop again, such as one writing to a stdout
    // that blocks. Gives the first signal that arrived before and was not
    // yet delivered, 0 when none did.
    int EndProcessOnArrival();

private:
    void Drain();

    FileDescriptor reader_;
    FileDescriptor writer_;
    std::function<void(int)> arrived_;
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

// Marks, on the thread with the event loop, a call that may never return: a
// stat or statfs of a folder whose mount may not answer. A termination
// signal meanwhile ends the process at once (see TerminationSignals). On
// any other thread (a helper's), and without a TerminationSignals, it does
// nothing. Nests.
class BlockingCall {
public:
    BlockingCall() noexcept;
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

private:
    bool counted_ = false;
};

// What goes before the process ends from the watch thread: the removal of
// the test file this process made (safe from any thread, noexcept).
void SetCleanupBeforeEnding(void (*cleanup)() noexcept);

// A file that this process has made and is still writing (a report, or
// its replacement): a signal that ends the process meanwhile removes it
// from the folder that `folder` holds, while `name` there still is the file
// open at fd, rather than leave half a file. Only a regular file. One at a
// time; `folder` must stay open while the object lives.
class UnfinishedFile {
public:
    UnfinishedFile(int folder, std::string_view name, int fd) noexcept;
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;
};

// SIGTERM, SIGINT and SIGHUP, for a signal mask.
sigset_t TerminationSignalSet();

// A write past a file-size limit then fails with EFBIG ("Disk full") instead
// of killing the program with its test file left behind.
void IgnoreFileSizeSignal();

} // namespace platform
