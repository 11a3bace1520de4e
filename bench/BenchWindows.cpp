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
        AbortRequested = true;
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
    SetModalResult(platform::mrOk);
}

void SequenceWindow::ShowCell(engine::Cell cell, const QString& text)
{
    const auto index = std::size_t(cell);
    const bool testing = text == QStringLiteral("Testing...");
    // A wait shows "Waiting..." in the cell of the pass that follows it.
    if (text == QStringLiteral("Waiting...")) {
        waitBegan_ = ProcessorTime();
    } else if (testing && waitBegan_ >= 0) {
        WaitProcessorSeconds += ProcessorTime() - waitBegan_;
        waitBegan_ = -1;
    }
    // The text after "Testing..." is the pass's result, StartTicks its time.
    if (testing_[index] && !testing) {
        Outcomes[index] = {true, StartTicks, text};
        if (firstPassOnly_)
            AbortRequested = true;
    }
    testing_[index] = testing;
    TfTesting::ShowCell(cell, text);
}

void SequenceWindow::Refuse(const QString& message)
{
    Failure = message;
    SetModalResult(platform::mrOk);
}

} // namespace bench
