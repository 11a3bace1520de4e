#pragma once

#include "shell/cli/TimeLeft.h"

#include "engine/RunView.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace shell {

// A run without windows: on a terminal it draws the pass in progress on one
// line of stderr, with the pass's number and the time the run has left;
// the report is made from the run's result once it is over.
class ReportView : public engine::RunView {
public:
    explicit ReportView(bool drawProgress);

    bool Refused() const { return !refusal_.isEmpty(); }
    const QString& Refusal() const { return refusal_; }

    void ShowDescription(const engine::RunResult& result) override;
    void ShowResult(engine::Cell cell, const engine::CellResult& result) override;
    void ShowState(engine::Cell cell, engine::CellState state) override;
    void ShowProgress(engine::Cell cell, int percent) override;
    void RunBegins() override {}
    void PassesBegin() override;
    void Settle() override {}
    void RunEnds() override { EndLine(); }
    void RunFailed() override { EndLine(); }
    void Refuse(const QString& message) override;
    void LeftoverRemoved(const QString& path) override;
    void TestFileKept(const QString& path) override { keptTestFiles_ << path; }
    void TestFileHasAnotherName(const QString& path) override { secondNames_ << path; }
    // Test files the run could not remove, and those that had another name,
    // for stderr once it is over.
    const QStringList& KeptTestFiles() const { return keptTestFiles_; }
    const QStringList& SecondNames() const { return secondNames_; }

private:
    void Draw(engine::Cell cell, const char* state);
    void Redraw();
    void EraseLine();
    void EndLine(); // the run is over: erased, and not drawn again

    QString refusal_;
    QStringList keptTestFiles_;
    QStringList secondNames_;
    const bool drawProgress_;
    const int columns_; // of the terminal; 0: not known
    bool passesBegun_ = false;
    bool lineDrawn_ = false;
    TimeLeft timeLeft_;
    // What the line shows, drawn again each second: the time left goes on
    // in a wait, and in a pass whose share moves slowly.
    engine::Cell shownCell_ = engine::Cell::CachedSequentialWrite;
    char shownState_[32] = "";
    QTimer ticker_;
};

} // namespace shell
