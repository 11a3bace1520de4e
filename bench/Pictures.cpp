#include "Sections.h"

#include "BareLoops.h"

#include "output/ResultsChart.h"
#include "output/SvgPicture.h"
#include "shell/windows/TfDetails.h"

#include <QCoreApplication>
#include <QEvent>

#include <cmath>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace bench {
namespace {

constexpr int kReps = 7;
constexpr double kTarget = 0.3; // seconds

// A 1gb run as its passes leave it: 32768 transfers a pass, each counted
// where it ended and timed, the series and histograms as full as any run
// makes them (their size is fixed, so no larger file costs more). The
// times spread over two decades, with a stall of a second in the
// non-cached sequential write, as a USB stick shows them.
engine::RunResult OneGigabyteRun()
{
    engine::RunResult result;
    result.Described = true;
    result.TestFileBytes = std::int64_t(1) << 30;
    result.Settings.SizeIndex = 10;
    result.Settings.SizeText = QStringLiteral("1gb");
    std::uint32_t state = 1;
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        engine::CellResult& pass = result.Cells[std::size_t(cell)];
        pass.Clear();
        const double typicalNs = cell < 4 ? 4000 : 250000;
        double atUs = 0;
        for (int t = 0; t < 32768; ++t) {
            state = state * 1664525u + 1013904223u;
            const double spread = std::exp(double(state >> 8) / double(1u << 24) * 4.6 - 1.2);
            double ns = typicalNs * spread;
            if (cell == int(engine::Cell::DirectSequentialWrite) && t == 20000)
                ns += 1e9;
            atUs += ns / 1000;
            pass.Latencies.Add(std::uint64_t(ns));
            pass.Series.Add(std::int64_t(atUs), 32768);
        }
        pass.Reason = engine::NoFigure::None;
        pass.Bytes = std::int64_t(1) << 30;
        pass.Transfers = 32768;
        pass.ElapsedUs = std::int64_t(atUs) + 1;
        pass.Latency = pass.Latencies.Summary();
    }
    return result;
}

// Counts the paints of a widget.
class Paints : public QObject {
public:
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        Count += event->type() == QEvent::Paint;
        return false;
    }
};

// Made and shown, until its charts have been painted: what a user waits
// for after pressing Details the first time.
double OpenDetails(Bench& b, const engine::RunResult& result)
{
    const double start = Now();
    auto details = std::make_unique<shell::TfDetails>(result, &b.Window);
    Paints paints(details->Chart1);
    details->show();
    while (paints.Count == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double seconds = Now() - start;
    details->hide();
    return seconds;
}

double WriteSvg(const engine::RunResult& result, const std::string& path)
{
    const double start = Now();
    const output::Picture picture =
        output::ResultsChart(result, output::kPlotWidth, output::kPlotHeight, output::LightChartColours());
    output::SavePicture(output::SvgOf(picture), QString::fromStdString(path));
    const double seconds = Now() - start;
    ::unlink(path.c_str());
    return seconds;
}

void AddTimeRow(Bench& b, const std::string& measure, const std::vector<double>& seconds)
{
    const double median = Median(seconds);
    b.Rows.push_back(
        {measure, Format("%.3f s", median), Format("< %.1f s", kTarget), median < kTarget ? "PASS" : "FAIL"});
}

} // namespace

void DetailsWindow(Bench& b)
{
    const engine::RunResult result = OneGigabyteRun();
    const std::string svg = b.Opts.Folder + "/details.svg";
    NoteCreatedFile(svg);
    std::vector<double> open, write;
    for (int rep = 0; rep < kReps; ++rep) {
        open.push_back(OpenDetails(b, result));
        write.push_back(WriteSvg(result, svg));
    }
    std::printf("Details window after a 1gb run (32768 transfers a pass), %d repetitions\n", kReps);
    std::printf("  open, until its charts are painted: best %.1f ms, median %.1f ms\n", Best(open) * 1e3,
                Median(open) * 1e3);
    std::printf("  its picture as SVG, drawn and saved: best %.1f ms, median %.1f ms\n\n", Best(write) * 1e3,
                Median(write) * 1e3);
    AddTimeRow(b, "Details window: open after a 1gb run (median)", open);
    AddTimeRow(b, "Details window: its SVG drawn and saved (median)", write);
}

} // namespace bench
