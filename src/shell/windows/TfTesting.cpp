#include "shell/windows/TfTesting.h"

#include "shell/cli/Formats.h"
#include "shell/windows/TfDetails.h"

#include "engine/RunSequence.h"
#include "output/ResultsFile.h"
#include "output/Printout.h"
#include "platform/widgets/Application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace shell {
namespace {

class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
};

} // namespace

TfTesting::TfTesting(const engine::SettingsSource& settings, QWidget* parent) : TForm(parent), settings_(settings)
{
    SetClientSize(473, 303);

    // Created first: Button1 leads the tab order.
    Button1 = AddButton(QStringLiteral("Close"), 345, 257, 112, 32, QStringLiteral("Closes this window."));
    Button2 =
        AddButton(QStringLiteral("&Save"), 16, 256, 113, 33, QStringLiteral("Save the test results to a text-file."));
    Button3 = AddButton(QStringLiteral("&Print"), 136, 256, 113, 33,
                        QStringLiteral("Print the test results on the default printer."));
    // In the room between Print and Close, as far from either.
    Button4 = AddButton(QStringLiteral("&Details..."), 256, 256, 82, 33,
                        QStringLiteral("Show each pass's throughput over time and the latency of its transfers."));
    Button4->setEnabled(false);
    SetDefaultButton(Button1);
    SetCancelButton(Button1);

    Label1 = AddLabel(QStringLiteral("Benchmarking Results"), 16, 16, 441, 41, Qt::AlignHCenter);
    Label1->setFont(DesignFont(QStringLiteral("Arial"), 23, true));
    // One line each: a long file name is shortened in the middle, not wrapped
    // over the column headers.
    Label16 = AddLineLabel(QStringLiteral("Drive C: - 32MB Test-File"), 9, 57, 448, 24, Qt::AlignHCenter);
    Label17 = AddLineLabel(QStringLiteral("Test-data: Zeroes"), 9, 81, 448, 24, Qt::AlignHCenter);
    Label2 = AddLabel(QStringLiteral("Cached"), 194, 113, 119, 24, Qt::AlignHCenter);
    Label7 = AddLabel(QStringLiteral("Non-Cached"), 332, 113, 119, 24, Qt::AlignHCenter);

    const std::array<int, 4> rowTops{136, 161, 184, 209};
    std::array<QLabel*, 4> captions{};
    std::array<platform::TValueLabel*, 4> cached{}, nonCached{};
    const QString notRun = engine::CellText(engine::CellResult{});
    for (std::size_t row = 0; row < 4; ++row) {
        captions[row] =
            AddLabel(QString::fromLatin1(engine::kRows[row].caption) + QLatin1Char(':'), 16, rowTops[row], 169, 20);
        // Screen readers name a cell by its row and column.
        const auto name = [row](int column) {
            return QString::fromLatin1(engine::CellName(engine::CellAt(column, int(row))));
        };
        cached[row] = AddValueLabel(name(0), notRun, 193, rowTops[row], 128, 20, Qt::AlignHCenter);
        nonCached[row] = AddValueLabel(name(1), notRun, 328, rowTops[row], 129, 20, Qt::AlignHCenter);
    }
    Label3 = captions[0], Label4 = captions[1], Label5 = captions[2], Label6 = captions[3];
    Label8 = cached[0], Label9 = cached[1], Label10 = cached[2], Label11 = cached[3];
    Label12 = nonCached[0], Label13 = nonCached[1], Label14 = nonCached[2], Label15 = nonCached[3];

    Panel1 = AddBevel(16, 241, 441, 2);

    // Row by row, as the table reads; the buttons last, Close leading the tab order still.
    SetReadingOrder({Label1, Label16, Label17, Label2, Label7,  Label3,  Label8, Label12, Label4,  Label9,  Label13,
                     Label5, Label10, Label14, Label6, Label11, Label15, Panel1, Button2, Button3, Button4, Button1});

    SaveDialog1.Title = QString::fromLatin1(engine::kTitle) + QStringLiteral(" - Save Results");
    // The report, the record or CSV, by the file type or the name's extension.
    SaveDialog1.Filter = SaveFilter();
    SaveDialog1.DefaultExt = QStringLiteral("txt");

    connect(Button1, &QPushButton::clicked, this, platform::Guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, platform::Guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, platform::Guarded([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, platform::Guarded([this] { Button4Click(); }));

    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    connect(copy, &QAction::triggered, this, platform::Guarded([this] { CopyFigures(); }));
    addAction(copy);
}

TfTesting::~TfTesting() = default;

bool TfTesting::CloseQuery()
{
    // The run goes on; once it is over (or a file error ended it) the close box closes.
    return !sequenceActive_;
}

void TfTesting::Button1Click()
{
    if (Run.Running)
        Run.AbortRequested = true;
    else
        SetModalResult(platform::mrOk);
}

void TfTesting::FormActivate()
{
    ScopedFlag active(sequenceActive_);
    Run.Settings = settings_.CurrentSettings();
    leftOnDisk_.clear();
    Record = RecordBeforeRun(Run.Settings);
    QElapsedTimer clock;
    clock.start();
    // The run's own error box comes first; then what it left on the disk.
    bool ended = false;
    platform::Application->Guard([this, &ended] {
        engine::RunSequence(Run, *this);
        ended = true;
    });
    Record.Status = !ended ? RunStatus::Failed : Run.AbortRequested ? RunStatus::Aborted : RunStatus::Completed;
    Record.ElapsedSeconds = double(clock.nsecsElapsed()) / 1e9;
    for (const QString& text : std::exchange(leftOnDisk_, {}))
        platform::MessageDlg(platform::MsgKind::Error, text);
}

platform::TValueLabel* TfTesting::CellLabel(engine::Cell cell) const
{
    platform::TValueLabel* const cells[engine::kCellCount] = {Label8,  Label9,  Label10, Label11,
                                                              Label12, Label13, Label14, Label15};
    return cells[int(cell)];
}

void TfTesting::ShowDescription(const engine::RunResult& result)
{
    Label16->SetLine(engine::DriveLine(result));
    Label17->SetLine(engine::DataLine(result.Settings));
    // The profile's shapes and the engine, which the line names only.
    const engine::TransferProfile& profile = result.Settings.Profile;
    platform::SetHint(Label16, profile.IsClassic()
                                   ? QString()
                                   : QStringLiteral("Transfers: %1, on %2.")
                                         .arg(engine::ProfileDetail(profile), engine::EngineText(result.Engine)));
}

void TfTesting::ShowResult(engine::Cell cell, const engine::CellResult& result)
{
    CellLabel(cell)->SetValue(engine::CellText(result));
    // An "N/A" says why on the cell itself.
    platform::SetHint(CellLabel(cell), engine::WhyNoFigure(result.Reason, Run.Result.Driver));
}

void TfTesting::ShowState(engine::Cell cell, engine::CellState state)
{
    CellLabel(cell)->SetValue(engine::CellStateText(state));
    platform::SetHint(CellLabel(cell), QString());
}

void TfTesting::ShowProgress(engine::Cell cell, int percent)
{
    CellLabel(cell)->SetValue(engine::ProgressText(percent));
}

void TfTesting::RunBegins()
{
    Panel1->resize(Panel1->width(), 2);
    Button1->setText(QStringLiteral("Abort"));
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
}

void TfTesting::PassesBegin()
{
    SetCursor(platform::crHourGlass);
}

void TfTesting::Settle()
{
    // Paints now what the pass's first dispatch would paint inside its timing.
    repaint();
}

void TfTesting::RunEnds()
{
    Button2->setEnabled(true);
    Button3->setEnabled(true);
    Button4->setEnabled(true);
    ShowRunOver();
}

void TfTesting::RunFailed()
{
    // Nothing to save or print, but the passes that ran to look at; the
    // window closes by its button again.
    Button4->setEnabled(true);
    ShowRunOver();
}

void TfTesting::ShowRunOver()
{
    Button1->setText(QStringLiteral("Close"));
    Button1->setFocus();
    SetCursor(platform::crDefault);
}

void TfTesting::Refuse(const QString& message, const QString&)
{
    platform::MessageDlg(platform::MsgKind::Error, message);
    SetModalResult(platform::mrOk);
}

void TfTesting::LeftoverRemoved(const QString&)
{
    // The program's own file, from a run that could not remove it: nothing to ask.
}

void TfTesting::TestFileKept(const QString& path)
{
    Record.LeftOnDisk.push_back({path, KeptTestFileMessage(path)});
    leftOnDisk_ << QStringLiteral("The test file could not be removed. It is still at\r\n") + path +
                       QStringLiteral("\r\n\r\nPlease remove it yourself.");
}

void TfTesting::TestFileHasAnotherName(const QString& path)
{
    Record.LeftOnDisk.push_back({path, SecondNameMessage(path)});
    leftOnDisk_ << QStringLiteral("Another name of the test file was made during the run:\r\n") + path +
                       QStringLiteral("'s data stays on the disk.");
}

// Save: the ten-line results file, the record or its CSV table.
void TfTesting::Button2Click()
{
    if (!SaveDialog1.Execute(this))
        return;
    const QString& name = SaveDialog1.FileName;
    SaveRun(name, FormatOfFile(name, FormatOfFilter(SaveDialog1.FilterIndex)), Record, Run.Result);
    platform::MessageDlg(platform::MsgKind::Information,
                         QStringLiteral("The test results have been written to the file\r\n\r\n") +
                             SaveDialog1.FileName);
}

void TfTesting::CopyFigures()
{
    // Inside a pass a key is dispatched too: nothing to copy, nothing to allocate.
    if (Run.Running || !Run.Result.Described)
        return;
    QApplication::clipboard()->setText(output::FiguresTable(Run.Result));
}

// Print: the one-page report, on the printer or into the PDF file chosen in
// the print dialog. The first one loads the printout's library.
void TfTesting::Button3Click()
{
    // The normal pointer comes back whether the printout succeeds or fails.
    struct NormalCursorAfterwards {
        TfTesting& form;
        ~NormalCursorAfterwards()
        {
            form.SetCursor(platform::crDefault);
            platform::Application->ProcessMessages();
        }
    };

    SetCursor(platform::crHourGlass);
    platform::Application->ProcessMessages();
    QString destination;
    {
        NormalCursorAfterwards restore{*this};
        output::Printout& printout = output::LoadedPrintout();
        if (!printout.ChoosePrinter(this))
            return;
        printout.Print(Run.Result, settings_.VersionLine(), settings_.NoticeLine());
        destination = printout.Destination();
    }
    platform::MessageDlg(platform::MsgKind::Information,
                         QStringLiteral("The test results have been printed.\r\n\r\n") + destination);
}

// Details: the passes of the last run drawn, and their figures in a table.
void TfTesting::Button4Click()
{
    if (!details_)
        details_ = std::make_unique<TfDetails>(Run.Result, this);
    details_->Refresh();
    details_->ShowModal();
}

} // namespace shell
