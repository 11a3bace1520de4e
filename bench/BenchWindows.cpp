/*
 * Adapts the results window for the benchmark, recording what it is told to show before handing
 * most of it on to the real window. In SequenceWindow, RunModal arms the deadline and shows the
 * window, FormActivate runs the sequence, and the Show methods collect figures while it runs.
 */
#include "BenchWindows.h"

#include "BareLoops.h"

#include "platform/process/Exceptions.h"

#include <QTimer>

#include <exception>

namespace bench {

void BenchWindow::ShowProgress(engine::Cell cell, int percent)
{
    ++ProgressShown;
    LastPercent = percent;
    TfTesting::ShowProgress(cell, percent);
}

SequenceWindow::SequenceWindow(const engine::SettingsSource& settings, bool firstPassOnly)
    : TfTesting(settings), firstPassOnly_(firstPassOnly)
{
}

void SequenceWindow::RunModal(int deadlineSeconds)
{
    QTimer::singleShot(deadlineSeconds * 1000, this, [this] {
        Failure = QStringLiteral("the run did not end in time");
        Run.AbortRequested = true;
        // Before the run has started there is nothing to heed the abort request, so the dialog
        // itself is closed.
        if (!started_)
            done(platform::mrCancel);
    });
    ShowModal();
}

void SequenceWindow::FormActivate()
{
    started_ = true;
    try {
        TfTesting::FormActivate();
    } catch (const std::exception& e) {
        Failure = QString::fromLocal8Bit(e.what());
    }
    // Reached after an exception as well, so the modal loop ends either way.
    SetModalResult(platform::mrOk);
}

void SequenceWindow::ShowState(engine::Cell cell, engine::CellState state)
{
    // A wait shows "Waiting..." in the cell of the pass that follows it.
    if (state == engine::CellState::Waiting) {
        // The wait lasts until the next state other than Waiting; -1 means that none is open.
        waitBegan_ = ProcessorTime();
    } else if (waitBegan_ >= 0) {
        WaitProcessorSeconds += ProcessorTime() - waitBegan_;
        waitBegan_ = -1;
    }
    TfTesting::ShowState(cell, state);
}

void SequenceWindow::ShowResult(engine::Cell cell, const engine::CellResult& result)
{
    // A pass's own result, not the "N/A" of every cell as the run begins.
    if (Run.Running) {
        Outcomes[std::size_t(cell)] = {true, result.ElapsedUs, engine::CellText(result)};
        if (firstPassOnly_)
            Run.AbortRequested = true;
    }
    TfTesting::ShowResult(cell, result);
}

void SequenceWindow::Refuse(const QString& message, const QString&)
{
    Failure = message;
    SetModalResult(platform::mrOk);
}

} // namespace bench
