#pragma once

#include "engine/RunFields.h"
#include "platform/process/Signals.h"

#include <QObject>

#include <functional>

namespace shell {

// What SIGTERM, SIGINT and SIGHUP do. During a run a signal presses Abort:
// the remaining passes end "Aborted" and the run deletes its test file.
// Outside a run `endProgram` gets 128 + the signal's number at once.
class Termination : public QObject {
public:
    // What follows a run that a signal aborted.
    enum class AfterTheRun {
        EndProgram, // `endProgram` gets the status from the event loop (the windows)
        CarryOn,    // the caller reads Status() and ends itself (the command line's report)
    };

    Termination(engine::RunFields& run, std::function<void(int status)> endProgram,
                AfterTheRun afterTheRun = AfterTheRun::EndProgram);
    ~Termination() override;

    // 128 + the first signal that arrived during the run; 0 when none did.
    int Status() const { return status_; }

    // From now on a signal ends the program at once with 128 + N, from its
    // handler: for when no event loop may run again, such as a report
    // written to a stdout that blocks. Call it after the last run.
    void EndProgramOnArrival();

private:
    void Arrived(int signalNumber);
    void RunOver();

    engine::RunFields& run_;
    std::function<void(int)> endProgram_;
    const AfterTheRun afterTheRun_;
    int status_ = 0;
    platform::TerminationSignals signals_;
};

} // namespace shell
