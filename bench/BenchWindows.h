#pragma once

#include "shell/windows/TfTesting.h"

#include <array>
#include <cstdint>

namespace bench {

// The results window without its run sequence: the benchmark calls the
// passes on its run fields itself, with the window as their view, and
// counts the progress updates they show.
class BenchWindow : public shell::TfTesting {
public:
    using TfTesting::TfTesting;

    void ShowProgress(engine::Cell cell, int percent) override;

    long ProgressShown = 0;
    int LastPercent = -1;

protected:
    void FormActivate() override {}
};

// The results window as a run shows it: its own run sequence, started by
// its first paint, keeping each pass's elapsed time and figure. No message
// box stops it (a refusal or a file error is kept instead), and a run that
// has not ended by the deadline is aborted.
class SequenceWindow : public shell::TfTesting {
public:
    struct Outcome {
        bool Done = false;
        std::int64_t Micros = 0; // the pass's elapsed time
        QString Text;            // its cell's text
    };

    // firstPassOnly aborts the run once its first pass has a figure.
    SequenceWindow(const engine::SettingsSource& settings, bool firstPassOnly);

    // Shows the window modally until its run is over.
    void RunModal(int deadlineSeconds);

    void ShowState(engine::Cell cell, engine::CellState state) override;
    void ShowResult(engine::Cell cell, const engine::CellResult& result) override;
    void Refuse(const QString& message, const QString& cause) override;

    std::array<Outcome, engine::kCellCount> Outcomes;
    QString Failure;                 // empty when the run ended as a run does
    double WaitProcessorSeconds = 0; // used during the run's waits

protected:
    void FormActivate() override;

private:
    bool firstPassOnly_;
    bool started_ = false;
    double waitBegan_ = -1; // processor time when the current wait began
};

} // namespace bench
