#pragma once

#include "platform/process/Descriptor.h"

#include <QObject>

#include <functional>
#include <string_view>

#include <signal.h>

namespace platform {

// SIGTERM, SIGINT and SIGHUP, delivered in the event loop: the handler only
// writes the signal's number to a socket pair, and a notifier on the other
// end calls `arrived` from the next dispatch of messages. A signal that was
// ignored when the program started (nohup) stays ignored. One instance at a
// time; its destruction restores the default actions.
class TerminationSignals : public QObject {
public:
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
};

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
