#pragma once

#include "engine/RunFields.h"
#include "platform/Signals.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace shell {

// What SIGTERM, SIGINT and SIGHUP do. During a run a signal presses Abort:
// the remaining passes end "Aborted", the run deletes its test file, and
// once the run is over `endProgram` gets 128 + the signal's number. Outside
// a run `endProgram` gets that status at once.
class Termination : public QObject {
public:
    Termination(engine::RunFields& run, std::function<void(int status)> endProgram);

    // 128 + the first signal that arrived during the run; 0 when none did.
    int Status() const { return status_; }

private:
    void Arrived(int signalNumber);

    engine::RunFields& run_;
    std::function<void(int)> endProgram_;
    QTimer runOver_;
    int status_ = 0;
    platform::TerminationSignals signals_;
};

} // namespace shell
