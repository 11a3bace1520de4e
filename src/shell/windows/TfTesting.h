#pragma once

#include "shell/cli/RunRecord.h"

#include "engine/BenchmarkSettings.h"
#include "engine/RunFields.h"
#include "engine/RunView.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"

#include <QStringList>

#include <array>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;

namespace shell {

class TfDetails;

// The results window: runs the benchmark each time it is shown and keeps
// the figures of the last run until the next.
class TfTesting : public platform::TForm, public engine::RunView {
public:
    explicit TfTesting(const engine::SettingsSource& settings, QWidget* parent = nullptr);
    ~TfTesting() override;

    QLabel* Label1;                // title
    platform::TLineLabel* Label16; // drive and size line
    platform::TLineLabel* Label17; // test-data line
    QLabel* Label2;                // "Cached"
    QLabel* Label7;                // "Non-Cached"
    QLabel* Label3;                // row captions
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    platform::TValueLabel* Label8; // cached cells
    platform::TValueLabel* Label9;
    platform::TValueLabel* Label10;
    platform::TValueLabel* Label11;
    platform::TValueLabel* Label12; // non-cached cells
    platform::TValueLabel* Label13;
    platform::TValueLabel* Label14;
    platform::TValueLabel* Label15;
    QFrame* Panel1;
    QPushButton* Button1; // Close, or Abort during a run
    QPushButton* Button2; // Save
    QPushButton* Button3; // Print
    QPushButton* Button4; // Details
    platform::TSaveDialog SaveDialog1;
    // The run this window shows, and its last result, which Save and Print render.
    engine::RunFields Run;
    // The last run's record beside its result, as --json gives it.
    RunRecord Record;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // Made the first time Details is pressed; null before.
    TfDetails* Details() const { return details_.get(); }
    // Ctrl+C: the figures to the clipboard, once the run is over.
    void CopyFigures();

    // How the run sequence shows itself here.
    void ShowDescription(const engine::RunResult& result) override;
    void ShowResult(engine::Cell cell, const engine::CellResult& result) override;
    void ShowState(engine::Cell cell, engine::CellState state) override;
    void ShowProgress(engine::Cell cell, int percent) override;
    void RunBegins() override;
    void PassesBegin() override;
    void Settle() override;
    void RunEnds() override;
    void RunFailed() override;
    void Refuse(const QString& message, const QString& cause) override;
    void LeftoverRemoved(const QString& path) override;
    void TestFileKept(const QString& path) override;
    void TestFileHasAnotherName(const QString& path) override;

protected:
    void FormActivate() override;
    bool CloseQuery() override;

private:
    platform::TValueLabel* CellLabel(engine::Cell cell) const;
    // Close in place of Abort, with the focus, and the normal cursor.
    void ShowRunOver();

    const engine::SettingsSource& settings_;
    bool sequenceActive_ = false; // inside FormActivate's run sequence
    QStringList leftOnDisk_;      // what the run in progress left of its test file, told at its end
    std::unique_ptr<TfDetails> details_;
};

} // namespace shell
