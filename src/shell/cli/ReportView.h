#pragma once

#include "engine/RunView.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace shell {

// A run without windows: on a terminal it draws the pass in progress on one
// line of stderr; the report is made from the run's result once it is over.
class ReportView : public engine::RunView {
public:
    explicit ReportView(bool drawProgress) : drawProgress_(drawProgress) {}

    bool Refused() const { return !refusal_.isEmpty(); }
    const QString& Refusal() const { return refusal_; }

    void ShowDescription(const engine::RunResult&) override {}
    void ShowResult(engine::Cell cell, const engine::CellResult& result) override;
    void ShowState(engine::Cell cell, engine::CellState state) override;
    void ShowProgress(engine::Cell cell, int percent) override;
    void RunBegins() override {}
    void PassesBegin() override { passesBegun_ = true; }
    void Settle() override {}
    void RunEnds() override { EraseLine(); }
    void RunFailed() override { EraseLine(); }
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
    void EraseLine();

    QString refusal_;
    QStringList keptTestFiles_;
    QStringList secondNames_;
    const bool drawProgress_;
    bool passesBegun_ = false;
    bool lineDrawn_ = false;
};

} // namespace shell
