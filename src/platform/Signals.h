#pragma once

#include "FileServices.h"

#include <QObject>

#include <functional>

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

private:
    void Drain();

    FileDescriptor reader_;
    FileDescriptor writer_;
    std::function<void(int)> arrived_;
};

// A write past a file-size limit then fails with EFBIG ("Disk full") instead
// of killing the program with its test file left behind.
void IgnoreFileSizeSignal();

} // namespace platform
