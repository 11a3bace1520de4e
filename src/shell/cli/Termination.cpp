#include "shell/cli/Termination.h"

#include "platform/files/TestFileGuards.h"

#include <QTimer>

namespace shell {

Termination::Termination(engine::RunFields& run, std::function<void(int status)> endProgram, AfterTheRun afterTheRun)
    : run_(run), endProgram_(std::move(endProgram)), afterTheRun_(afterTheRun),
      signals_([this](int signalNumber) { Arrived(signalNumber); })
{
    run_.WhenRunOver = [this] { RunOver(); };
    // A signal that ends the program from outside the loop (a call on a
    // mount that does not answer) takes the test file with it.
    platform::SetCleanupBeforeEnding([]() noexcept { platform::RemoveCreatedFile(); });
}

Termination::~Termination()
{
    run_.WhenRunOver = nullptr;
}

void Termination::Arrived(int signalNumber)
{
    if (status_ != 0)
        return; // already ending
    status_ = 128 + signalNumber;
    if (!run_.Running) {
        endProgram_(status_);
        return;
    }
    run_.AbortRequested = true;
}

void Termination::RunOver()
{
    if (status_ == 0 || afterTheRun_ != AfterTheRun::EndProgram)
        return;
    // From the event loop, not from inside the run's handler: an error box
    // that a failed run shows next is then ended with the rest.
    QTimer::singleShot(0, this, [this] { endProgram_(status_); });
}

void Termination::EndProgramOnArrival()
{
    // One that came at the very end of the run, not yet delivered, still
    // counts as during it.
    if (const int pending = signals_.EndProcessOnArrival(); pending && status_ == 0)
        status_ = 128 + pending;
}

} // namespace shell
