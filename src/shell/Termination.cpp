#include "Termination.h"

namespace shell {

Termination::Termination(engine::RunFields& run, std::function<void(int status)> endProgram)
    : run_(run), endProgram_(std::move(endProgram)), signals_([this](int signalNumber) { Arrived(signalNumber); })
{
    // The run ends inside an event handler that the signal cannot see the
    // end of; its Running flag says when it is over.
    runOver_.setInterval(10);
    connect(&runOver_, &QTimer::timeout, this, [this] {
        if (run_.Running)
            return;
        runOver_.stop();
        endProgram_(status_);
    });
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
    runOver_.start();
}

} // namespace shell
