/*
 * Turns a run's result into a picture: a header and legend above columns, each with its passes'
 * throughput over time and, below, the spread of their latencies. ResultsChart lays out the areas
 * from top to bottom and hands them to ThroughputChart and LatencyChart, which draw through a
 * Canvas that appends to one shape list, so later shapes lie on top. ThroughputPoints reduces a
 * pass's series to a line, LatencyShares its histogram to bins. The time scale belongs to one
 * pass, the throughput scale to a column and the latency scale to the whole run.
 */
#include "output/ResultsChart.h"

#include "engine/Product.h"
#include "engine/ResultTexts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace output {
namespace {

using engine::Cell;
using engine::CellResult;
using engine::LatencyHistogram;

constexpr double kMegabyte = 1048576; // as the cells' kilobytes are of 1024 bytes
constexpr double kGigabyte = 1073741824;
// Fewer transfers to a point and the line shows the clock, not the disk.
constexpr std::int64_t kTransfersPerPoint = 8;
// A bin spans a factor of 10^(1/20), so its upper edge lies about 12 % above its lower one.
constexpr int kLatencyBinsPerDecade = 20;

// Advance widths of Helvetica, and so of Arial and Liberation Sans, in
// thousandths of the text's size, for ' ' to '~'.
constexpr std::array<short, 95> kWidths{278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
                                        556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
                                        1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
                                        667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
                                        333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
                                        556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// The width a text takes, as the painter and an SVG viewer will set it in
// the picture's font; others than ASCII at an average width.
double TextWidth(const QString& text, double size, bool bold = false)
{
    // An estimate without kerning, bold taken as 7 % wider. "0000.0" at size 11 adds up to 3058
    // thousandths, about 33.6 pixels.
    double thousandths = 0;
    for (const QChar c : text)
        thousandths += c.unicode() >= 32 && c.unicode() < 127 ? kWidths[std::size_t(c.unicode() - 32)] : 600;
    return thousandths * size / 1000 * (bold ? 1.07 : 1.0);
}

// As much of a sentence as fits `width`, "…" after it.
QString ElidedAtTheEnd(const QString& text, double size, double width)
{
    if (TextWidth(text, size) <= width)
        return text;
    const QChar ellipsis(0x2026);
    // Drops one character at a time until the rest fits with the ellipsis. Trimming then removes a
    // space that would stand before it. Where not even one character fits, the ellipsis alone is
    // returned, whatever the width.
    for (qsizetype keep = text.size() - 1; keep > 0; --keep)
        if (TextWidth(text.left(keep) + ellipsis, size) <= width)
            return text.left(keep).trimmed() + ellipsis;
    return QString(ellipsis);
}

// The longest start and end of `text` that fit `width`, "…" between them:
// a file name's end says as much as its start.
QString ElidedInTheMiddle(const QString& text, double size, bool bold, double width)
{
    if (TextWidth(text, size, bold) <= width)
        return text;
    const QChar ellipsis(0x2026);
    for (qsizetype keep = text.size() - 1; keep > 0; --keep) {
        // An odd character goes to the start: with 5 kept, 3 come from the left and 2 from the
        // right.
        const QString shorter = text.left((keep + 1) / 2) + ellipsis + text.right(keep / 2);
        if (TextWidth(shorter, size, bold) <= width)
            return shorter;
    }
    return QString(ellipsis);
}

// 1, 2, 2.5 or 5 times a power of ten, about range / ticks.
double NiceStep(double range, int ticks)
{
    // The range must be above zero, for the logarithm. The step is rounded up from range / ticks,
    // so no more than `ticks` steps fit in the range: 530 over 2 ticks is 265, which becomes 500.
    const double raw = range / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10) * magnitude;
}

// A tick's number with as many decimals as its step needs.
QString TickText(double value, double step)
{
    // A step of 0.5 gives one decimal and 20 gives none. The 1e-9 keeps a power of ten such as 0.1
    // from falling into the decade below when its logarithm comes out slightly low.
    int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    if (std::fabs(step / std::pow(10.0, -decimals) - std::round(step / std::pow(10.0, -decimals))) > 1e-6)
        ++decimals; // 2.5, 0.25
    return QString::number(value, 'f', decimals);
}

// A rectangle in the picture's own pixels, already scaled, with y growing downwards.
struct Area {
    double x, y, width, height;
    double Right() const { return x + width; }
    double Bottom() const { return y + height; }
};

// Draws into a picture at a scale: sizes are given as at 1x.
class Canvas {
public:
    Canvas(Picture& picture, const ChartColours& colours, double scale) : picture_(picture), colours_(colours), s(scale)
    {
    }

    const ChartColours& Colours() const { return colours_; }
    // Positions and areas must have gone through this before they reach the drawing methods, which
    // scale text sizes, line widths and marker sizes themselves. A size scaled by the caller as
    // well would be scaled twice.
    double S(double v) const { return v * s; }

    void Text(double x, double y, const QString& text, double size, Anchor anchor, Rgb colour, bool bold = false)
    {
        picture_.shapes.push_back(Label{{x, y}, text, S(size), bold, anchor, colour});
    }
    void Line(std::vector<Point> points, Rgb colour, double width, Stroke stroke = Stroke::Solid)
    {
        picture_.shapes.push_back(Path{std::move(points), colour, S(width), stroke, false, 1});
    }
    void Filled(std::vector<Point> points, Rgb colour, double width, double opacity)
    {
        picture_.shapes.push_back(Path{std::move(points), colour, S(width), Stroke::Solid, true, opacity});
    }
    void Mark(Point at, MarkerShape shape, double size, Rgb colour)
    {
        picture_.shapes.push_back(Marker{at, shape, S(size), colour});
    }
    void Fill(const Area& area, Rgb colour)
    {
        picture_.shapes.push_back(Box{area.x, area.y, area.width, area.height, colour});
    }
    void Frame(const Area& a)
    {
        // Line draws an open path, so the first corner is repeated at the end to close the frame.
        Line({{a.x, a.y}, {a.Right(), a.y}, {a.Right(), a.Bottom()}, {a.x, a.Bottom()}, {a.x, a.y}}, colours_.axis, 1);
    }
    // A text in the middle of an area, for a chart with nothing to draw.
    void Note(const Area& a, const QString& text)
    {
        // The elision measures in picture pixels and so takes the scaled size, while Text gets the
        // plain 12. The offset of 4 lowers the baseline so that the letters sit around the middle.
        Text(a.x + a.width / 2, a.y + a.height / 2 + S(4), ElidedAtTheEnd(text, S(12), a.width - S(8)), 12,
             Anchor::Middle, colours_.axis);
    }

private:
    // Both are references: the picture and the colours must outlive the canvas.
    Picture& picture_;
    const ChartColours& colours_;
    const double s;
};

// Where a pass's series ends: the last transfer ended in the last
// interval, and the pass's timing with it.
std::int64_t PassEndUs(const CellResult& cell)
{
    // The measured time is held within the last interval: with 3 intervals of 4 µs the end lies
    // between 9 and 12, and without a measured time it is 12. Both callers return before this for
    // an empty series, so the end is at least 1.
    const std::int64_t n = std::int64_t(cell.Series.Bytes().size());
    const std::int64_t width = cell.Series.IntervalUs();
    return cell.ElapsedUs > 0 ? std::clamp(cell.ElapsedUs, (n - 1) * width + 1, n * width) : n * width;
}

// What a chart says in place of a pass that moved nothing, and why.
QString NothingToDraw(engine::NoFigure reason)
{
    // The stated reason comes first; without one, a pass that did not run says so, and the others
    // show the text of their cell.
    const QString why = engine::WhyNoFigure(reason);
    if (!why.isEmpty())
        return QStringLiteral("N/A: ") + why;
    return reason == engine::NoFigure::NotRun ? QStringLiteral("Not run") : engine::CellText(CellResult{reason});
}

// The same for a column's chart: its passes' reason where they share one.
QString NothingToDraw(const engine::RunResult& result, int column)
{
    // Passes with different reasons get a neutral sentence, since naming one reason would be wrong
    // for the rest.
    const engine::NoFigure first = result[engine::CellAt(column, 0)].Reason;
    for (int row = 1; row < engine::kRowCount; ++row)
        if (result[engine::CellAt(column, row)].Reason != first)
            return QStringLiteral("No transfers");
    return NothingToDraw(first);
}

// Tick labels are at most about six figures wide.
double TickMargin(const Canvas& c)
{
    return c.S(8) + TextWidth(QStringLiteral("0000.0"), c.S(11));
}

// One pass over its own time (passes of a column may take a millisecond
// and a minute), against the column's throughput scale.
void PassThroughput(Canvas& c, const CellResult& cell, int row, const std::vector<RatePoint>& line, const Area& panel,
                    double unit, double yMax, double yStep)
{
    const ChartColours& colours = c.Colours();
    const Rgb colour = colours.rows[std::size_t(row)];
    const double left = TickMargin(c);
    // Leaves 12 above for the caption and 13 below for the time labels. The lower limits keep the
    // width and height above zero in a panel that is too small.
    const Area plot{panel.x + left, panel.y + c.S(12), std::max(panel.width - left - c.S(4), c.S(10)),
                    std::max(panel.height - c.S(12 + 13), c.S(8))};
    c.Line({{plot.x, panel.y + c.S(6)}, {plot.x + c.S(14), panel.y + c.S(6)}}, colour, 2.5);
    c.Text(plot.x + c.S(18), panel.y + c.S(10), QString::fromLatin1(engine::kRows[std::size_t(row)].caption), 11,
           Anchor::Start, colours.text);
    c.Fill(plot, colours.background);
    // A yMax of zero means that no pass in the column has a rate to scale by; the divisions below
    // need it above zero.
    if (line.empty() || yMax <= 0) {
        c.Frame(plot);
        c.Note(plot, NothingToDraw(cell.Reason));
        return;
    }
    // Each value is multiplied out rather than summed, so rounding errors do not pile up, and the
    // small tolerance keeps the top grid line.
    for (int i = 0; i * yStep <= yMax * (1 + 1e-9); ++i) {
        const double v = i * yStep;
        const double y = plot.Bottom() - v / yMax * plot.height;
        c.Line({{plot.x, y}, {plot.Right(), y}}, colours.grid, 1);
        c.Text(plot.x - c.S(5), y + c.S(4), TickText(v, yStep), 11, Anchor::End, colours.text);
    }
    // The pass spans the width: ticks up to where it ends, the unit on the last.
    const double endUs = double(PassEndUs(cell));
    const bool seconds = endUs >= 1e6;
    const double timeUnit = seconds ? 1e6 : 1e3;
    const double span = endUs / timeUnit;
    // Aims at a tick for every 70 pixels, but at least two. A pass of 2.5 s on a plot 280 wide
    // asks for 4 ticks: 0.625 is rounded up to a step of 1, giving 0, 1 and "2 s".
    const double xStep = NiceStep(span, std::max(2, int(plot.width / c.S(70))));
    const int ticks = int(std::floor(span / xStep * (1 + 1e-9)));
    for (int i = 0; i <= ticks; ++i) {
        const double v = i * xStep;
        const double x = plot.x + v / span * plot.width;
        c.Line({{x, plot.y}, {x, plot.Bottom()}}, colours.grid, 1);
        QString text = TickText(v, xStep);
        if (i == ticks)
            text += seconds ? QStringLiteral(" s") : QStringLiteral(" ms");
        // The first from the corner, clear of the throughput's 0; the last within the chart.
        const Anchor anchor = i == 0                                     ? Anchor::Start
                              : i == ticks && x > plot.Right() - c.S(20) ? Anchor::End
                                                                         : Anchor::Middle;
        c.Text(x, plot.Bottom() + c.S(11), text, 11, anchor, colours.text);
    }
    c.Frame(plot);
    // Rates are capped at the top of the scale, because the tolerance used in rounding yMax can
    // leave the fastest point a hair above it.
    std::vector<Point> points;
    for (const RatePoint& point : line)
        points.push_back({plot.x + point.us / timeUnit / span * plot.width,
                          plot.Bottom() - std::min(point.bytesPerSec / unit / yMax, 1.0) * plot.height});
    if (points.size() == 1) // a pass of one stretch: a level line over it
        points = {{plot.x, points[0].y}, {plot.Right(), points[0].y}};
    c.Line(std::move(points), colour, 1.5);
}

// The column's four passes, one under the other, on one throughput scale.
void ThroughputChart(Canvas& c, const engine::RunResult& result, int column, const Area& panel)
{
    const ChartColours& colours = c.Colours();
    // The lines of all passes are worked out before any is drawn, since the shared scale needs the
    // fastest point among them.
    std::array<std::vector<RatePoint>, engine::kRowCount> lines;
    double fastest = 0;
    // The same width as PassThroughput gives its plot; the two must agree, as the number of points
    // is derived from it, at most one for every 3 pixels.
    const double plotWidth = std::max(panel.width - TickMargin(c) - c.S(4), c.S(10));
    for (int row = 0; row < engine::kRowCount; ++row) {
        lines[std::size_t(row)] = ThroughputPoints(result[engine::CellAt(column, row)], int(plotWidth / c.S(3)));
        for (const RatePoint& point : lines[std::size_t(row)])
            fastest = std::max(fastest, point.bytesPerSec);
    }
    const bool gigabytes = fastest >= kGigabyte;
    const double unit = gigabytes ? kGigabyte : kMegabyte;
    c.Text(panel.x, panel.y + c.S(12),
           gigabytes ? QStringLiteral("Throughput (GB/s)") : QStringLiteral("Throughput (MB/s)"), 12, Anchor::Start,
           colours.text, true);
    // The top is the first multiple of the step that holds the fastest point: 530 MB/s gives a
    // step of 500 and a top of 1000. The 1e-9 stops an exact multiple from gaining an empty step.
    const double yStep = fastest > 0 ? NiceStep(fastest / unit, 2) : 1;
    const double yMax = fastest > 0 ? std::ceil(fastest / unit / yStep - 1e-9) * yStep : 0;
    const double top = panel.y + c.S(18);
    // What remains between the heading and the 14 kept for the time caption is shared equally by
    // the passes.
    const double each = (panel.Bottom() - c.S(14) - top) / engine::kRowCount;
    for (int row = 0; row < engine::kRowCount; ++row)
        PassThroughput(c, result[engine::CellAt(column, row)], row, lines[std::size_t(row)],
                       {panel.x, top + row * each, panel.width, each}, unit, yMax, yStep);
    c.Text(panel.x + TickMargin(c) + plotWidth / 2, panel.Bottom() - c.S(2), QStringLiteral("time into the pass"), 11,
           Anchor::Middle, colours.axis);
}

// The decades of nanoseconds that hold every transfer of the run.
struct Decades {
    int low = 3, high = 4; // 1 µs to 10 µs
};

// Takes in the passes of both columns, so that their latency charts can be compared on one axis. A
// minimum of 80 µs gives low 4 and a maximum of 2.3 ms gives high 7, an axis from 10 µs to 10 ms.
// Times below 1 ns count as 1, for the logarithm, and the added decade keeps high above low, which
// later divisions rely on.
Decades LatencyDecades(const engine::RunResult& result)
{
    std::optional<Decades> d;
    for (const CellResult& cell : result.Cells) {
        if (cell.Latency.Count == 0)
            continue;
        const int low = int(std::floor(std::log10(double(std::max<std::int64_t>(cell.Latency.Min, 1)))));
        const int high = int(std::floor(std::log10(double(std::max<std::int64_t>(cell.Latency.Max, 1))))) + 1;
        d = d ? Decades{std::min(d->low, low), std::max(d->high, high)} : Decades{low, high};
    }
    return d.value_or(Decades{});
}

QString DecadeText(int decade)
{
    static const char* const units[] = {"ns", "µs", "ms", "s"};
    // Decade 4 is "10 µs". From decade 9 on the unit stays at seconds, so 12 reads "1000 s".
    const int unit = std::clamp(decade / 3, 0, 3);
    const int power = decade - unit * 3;
    return QStringLiteral("%1 %2").arg(std::pow(10.0, power), 0, 'g', 6).arg(QString::fromUtf8(units[unit]));
}

// Each bin's share of the transfers, bins of 1/20 decade from `d.low`.
std::vector<double> LatencyShares(const CellResult& cell, const Decades& d)
{
    std::vector<double> shares(std::size_t((d.high - d.low) * kLatencyBinsPerDecade), 0.0);
    const auto counts = cell.Latencies.Counts();
    const double total = double(cell.Latencies.Count());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        // A whole histogram bucket is counted at its middle: 15 µs with `low` at 4 gives 0.176 *
        // 20 and so bin 3. A bucket's middle can lie outside the measured range, so the bin is
        // clamped to the ends.
        const double ns = double(std::max<std::uint64_t>(LatencyHistogram::Middle(i), 1));
        const int bin = int(std::floor((std::log10(ns) - d.low) * kLatencyBinsPerDecade));
        shares[std::size_t(std::clamp(bin, 0, int(shares.size()) - 1))] += counts[i] / total;
    }
    return shares;
}

void LatencyChart(Canvas& c, const engine::RunResult& result, int column, const Area& panel, const Decades& d)
{
    const ChartColours& colours = c.Colours();
    c.Text(panel.x, panel.y + c.S(12), QStringLiteral("Latency of one transfer (log scale)"), 12, Anchor::Start,
           colours.text, true);
    // The same margin as TickMargin gives, so that the plots of both charts line up in a column.
    const double left = c.S(8) + TextWidth(QStringLiteral("0000.0"), c.S(11));
    // Four lanes of 10 and 8 of spacing take 48 at 1x; this is taken off the height of the bars.
    const double laneHeight = c.S(10);
    const double lanes = engine::kRowCount * laneHeight + c.S(8);
    const Area plot{panel.x + left, panel.y + c.S(20), std::max(panel.width - left - c.S(4), c.S(10)),
                    std::max(panel.height - c.S(20 + 20) - lanes, c.S(10))};
    const Area whole{plot.x, plot.y, plot.width, plot.height + lanes};
    // Below the bars, apart from them: each pass's lane.
    const Area lanesArea{plot.x, plot.Bottom() + c.S(4), plot.width, lanes - c.S(4)};
    c.Fill(whole, colours.background);

    std::array<std::vector<double>, engine::kRowCount> shares;
    double most = 0;
    for (int row = 0; row < engine::kRowCount; ++row) {
        const CellResult& cell = result[engine::CellAt(column, row)];
        if (cell.Latency.Count == 0)
            continue;
        shares[std::size_t(row)] = LatencyShares(cell, d);
        for (const double share : shares[std::size_t(row)])
            most = std::max(most, share);
    }
    // Without a share above zero there is no scale, and `top` below would be no valid divisor.
    if (most <= 0) {
        c.Frame(whole);
        c.Note(whole, NothingToDraw(result, column));
        return;
    }

    const double decades = d.high - d.low;
    // Clamping keeps lanes and markers inside the plot, and a time of zero is placed as 1 ns.
    const auto xOf = [&](double ns) {
        const double at = (std::log10(std::max(ns, 1.0)) - d.low) / decades;
        return plot.x + std::clamp(at, 0.0, 1.0) * plot.width;
    };
    // Worked in percent: a largest share of 0.33 gives a step of 20 and a top of 40.
    const double step = NiceStep(most * 100, 2);
    const double top = std::ceil(most * 100 / step - 1e-9) * step;
    for (int i = 0; i * step <= top + step / 2; ++i) {
        const double v = i * step;
        const double y = plot.Bottom() - v / top * plot.height;
        c.Line({{plot.x, y}, {plot.Right(), y}}, colours.grid, 1);
        c.Text(plot.x - c.S(5), y + c.S(4), TickText(v, step) + QLatin1Char('%'), 11, Anchor::End, colours.text);
    }
    // A decade's label needs about 45 pixels: fewer labels where they would crowd.
    const int every = std::max(1, int(std::ceil(c.S(45) * decades / plot.width)));
    for (int decade = d.low; decade <= d.high; ++decade) {
        const double x = plot.x + (decade - d.low) / decades * plot.width;
        c.Line({{x, plot.y}, {x, plot.Bottom()}}, colours.grid, 1);
        c.Line({{x, lanesArea.y}, {x, lanesArea.Bottom()}}, colours.grid, 1);
        // Counted from the lowest decade, so the left edge has a label. Five decades on a plot 200
        // wide give every second one, while the grid lines are drawn for all.
        if ((decade - d.low) % every == 0)
            c.Text(x, whole.Bottom() + c.S(14), DecadeText(decade), 11, Anchor::Middle, colours.text);
    }
    c.Frame(plot);
    c.Frame(lanesArea);

    const double binWidth = plot.width / (decades * kLatencyBinsPerDecade);
    for (int row = 0; row < engine::kRowCount; ++row) {
        const std::vector<double>& bins = shares[std::size_t(row)];
        // Passes without transfers have an empty vector here and are skipped by the test for
        // `first`. The base of the reverse search is one past the last used bin, so [first, last)
        // covers the used range, with empty bins inside it drawn at zero.
        const auto used = [](double share) { return share > 0; };
        const auto first = std::find_if(bins.begin(), bins.end(), used);
        if (first == bins.end())
            continue;
        const auto last = std::find_if(bins.rbegin(), bins.rend(), used).base();
        // A step outline over the bins from the first used to the last.
        std::vector<Point> outline{{plot.x + double(first - bins.begin()) * binWidth, plot.Bottom()}};
        for (auto bin = first; bin != last; ++bin) {
            const double x = plot.x + double(bin - bins.begin()) * binWidth;
            const double y = plot.Bottom() - *bin * 100 / top * plot.height;
            outline.push_back({x, y});
            outline.push_back({x + binWidth, y});
        }
        // Drops back to the base line, so that the closing edge runs along it. The faint fill lets
        // the shapes of the other passes show through.
        outline.push_back({outline.back().x, plot.Bottom()});
        c.Filled(std::move(outline), colours.rows[std::size_t(row)], 1.25, 0.12);
    }

    // Each pass's lane: its fastest to its slowest transfer, p50 to p99 thick.
    for (int row = 0; row < engine::kRowCount; ++row) {
        const engine::LatencySummary& l = result[engine::CellAt(column, row)].Latency;
        if (l.Count == 0)
            continue;
        const Rgb colour = colours.rows[std::size_t(row)];
        const double y = lanesArea.y + c.S(2) + (row + 0.5) * laneHeight;
        // From the back to the front: the thin full range, the thick stretch, then the markers,
        // which would otherwise be partly covered.
        c.Line({{xOf(double(l.Min)), y}, {xOf(double(l.Max)), y}}, colour, 1);
        c.Line({{xOf(double(l.P50)), y}, {xOf(double(l.P99)), y}}, colour, 3);
        c.Mark({xOf(double(l.P50)), y}, MarkerShape::Circle, 7, colour);
        c.Mark({xOf(double(l.P99)), y}, MarkerShape::Triangle, 8, colour);
        c.Mark({xOf(double(l.Max)), y}, MarkerShape::Cross, 7, colour);
    }
}

// One line of entries, wrapped where the width ends; gives the height used.
double Legend(Canvas& c, double x, double y, double width)
{
    const ChartColours& colours = c.Colours();
    struct Entry {
        QString text;
        int row;                          // a line in the row's colour, or
        std::optional<MarkerShape> shape; // a marker in the text's colour
    };
    std::vector<Entry> entries;
    for (int row = 0; row < engine::kRowCount; ++row)
        entries.push_back({QString::fromLatin1(engine::kRows[std::size_t(row)].caption), row, std::nullopt});
    entries.push_back({QStringLiteral("p50"), -1, MarkerShape::Circle});
    entries.push_back({QStringLiteral("p99"), -1, MarkerShape::Triangle});
    entries.push_back({QStringLiteral("max"), -1, MarkerShape::Cross});

    // Must match the steps by which the drawing loop below moves `at`, or the lines would no
    // longer be centred or keep within the width. A line sample takes 22, a marker 12.
    const auto entryWidth = [&](const Entry& e) {
        return (e.shape ? c.S(12) : c.S(22)) + c.S(5) + TextWidth(e.text, c.S(12));
    };
    const double gap = c.S(18);
    // Lines of entries, each centred.
    std::vector<std::vector<const Entry*>> lines(1);
    // Fills each line until the next entry would pass the width. An entry too wide for any line
    // still goes on an empty one, so no blank line is left. The lines point into `entries`, which
    // must not grow from here on.
    double used = 0;
    for (const Entry& e : entries) {
        const double w = entryWidth(e);
        if (!lines.back().empty() && used + gap + w > width) {
            lines.emplace_back();
            used = 0;
        }
        used += (lines.back().empty() ? 0 : gap) + w;
        lines.back().push_back(&e);
    }
    const double lineHeight = c.S(18);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Starts one gap below zero, because a line of entries has one gap fewer than it has
        // entries.
        double total = -gap;
        for (const Entry* e : lines[i])
            total += gap + entryWidth(*e);
        double at = x + (width - total) / 2;
        const double baseline = y + double(i) * lineHeight + c.S(12);
        for (const Entry* e : lines[i]) {
            const double middle = baseline - c.S(4);
            if (e->shape) {
                c.Mark({at + c.S(6), middle}, *e->shape, 8, colours.text);
                at += c.S(12);
            } else {
                c.Line({{at, middle}, {at + c.S(22), middle}}, colours.rows[std::size_t(e->row)], 2.5);
                at += c.S(22);
            }
            c.Text(at + c.S(5), baseline, e->text, 12, Anchor::Start, colours.text);
            at += c.S(5) + TextWidth(e->text, c.S(12)) + gap;
        }
    }
    return double(lines.size()) * lineHeight;
}

// The chart in words, one sentence for each cell. Latency figures are added just where transfers
// were timed.
QString Describe(const engine::RunResult& result)
{
    QStringList lines;
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const CellResult& r = result.Cells[std::size_t(cell)];
        QString line =
            QStringLiteral("%1: %2").arg(QString::fromLatin1(engine::CellName(Cell(cell))), engine::CellText(r));
        if (r.Latency.Count > 0)
            line += QStringLiteral("; latency p50 %1, p99 %2, max %3")
                        .arg(DurationText(r.Latency.P50), DurationText(r.Latency.P99), DurationText(r.Latency.Max));
        lines << line + QLatin1Char('.');
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ChartColours LightChartColours()
{
    // The Okabe-Ito colours, which colour-blind eyes tell apart too.
    return {0xffffff, 0x1a1a1a, 0x808080, 0xe3e3e3, {0x0072b2, 0xd55e00, 0x009e73, 0xcc79a7}};
}

ChartColours DarkChartColours()
{
    // Lighter tints for a dark ground, in the order of the light set, so that a pass keeps roughly
    // its hue.
    return {0x202124, 0xe8e8e8, 0x8a8a8a, 0x3a3b3e, {0x56b4e9, 0xe69f00, 0x2fbf8f, 0xe08cc0}};
}

std::vector<RatePoint> ThroughputPoints(const CellResult& cell, int mostPoints)
{
    const auto bytes = cell.Series.Bytes();
    const std::int64_t n = std::int64_t(bytes.size());
    // Without transfers the loop below would never reach its minimum for a point and would not
    // end.
    if (n == 0 || cell.Transfers <= 0)
        return {};
    const std::int64_t width = cell.Series.IntervalUs();
    const std::int64_t endUs = PassEndUs(cell);
    std::int64_t merged = 1;
    // Doubles the stretch until the points fit in `mostPoints` and a stretch holds 8 transfers on
    // average. With 600 intervals and 40 transfers it stops at 128. It may outgrow the series,
    // which then gives a single point.
    while (n > merged * std::max(mostPoints, 1) || merged * cell.Transfers < kTransfersPerPoint * n)
        merged *= 2;
    const std::int64_t stretch = merged * width;
    // A last stretch shorter than half the others holds too few transfers
    // to tell a rate: it goes with the one before.
    std::int64_t lastBegin = (n - 1) / merged * stretch;
    // With stretches of 32 µs and an end at 70, the last would hold just 6 µs, so it joins the one
    // before: the points cover 0 to 32 and 32 to 70.
    if (lastBegin > 0 && endUs - lastBegin < stretch / 2)
        lastBegin -= stretch;
    std::vector<RatePoint> points;
    for (std::int64_t begin = 0; begin <= lastBegin; begin += stretch) {
        const std::int64_t end = begin == lastBegin ? endUs : begin + stretch;
        std::int64_t sum = 0;
        // The upper bound is rounded up, so that the last interval counts in full even where the
        // pass ended inside it.
        for (std::int64_t i = begin / width; i < std::min(end / width + (end % width != 0), n); ++i)
            sum += bytes[std::size_t(i)];
        // The point sits at the middle of its stretch, and bytes per microsecond become bytes per
        // second. Dividing by the stretch's real length keeps a longer or shorter last one
        // comparable.
        points.push_back({double(begin + end) / 2, double(sum) / double(end - begin) * 1e6});
    }
    return points;
}

Picture ResultsChart(const engine::RunResult& result, double width, double height, const ChartColours& colours,
                     double scale)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    // A result that is not described shows the program's title and no data line, and its settings
    // are not read.
    const QString drive = result.Described ? engine::DriveLine(result) : QString::fromLatin1(engine::kTitle);
    const QString data = result.Described ? engine::DataLine(result.Settings) : QString();
    picture.title = QStringLiteral("Throughput over time and latency of each pass: ") + drive;
    picture.description = Describe(result);
    Canvas c(picture, colours, scale);

    c.Fill({0, 0, width, height}, colours.background);
    const double pad = c.S(12);
    const double inner = width - 2 * pad;
    double y = pad;
    c.Text(width / 2, y + c.S(15), ElidedInTheMiddle(drive, c.S(15), true, inner), 15, Anchor::Middle, colours.text,
           true);
    y += c.S(20);
    if (!data.isEmpty())
        c.Text(width / 2, y + c.S(12), ElidedInTheMiddle(data, c.S(12), false, inner), 12, Anchor::Middle,
               colours.text);
    // Added with or without a data line, so that the legend and charts stay at the same height.
    y += c.S(22);
    // The legend may wrap, and the charts move down by the height it used.
    y += Legend(c, pad, y, inner) + c.S(6);

    const double gap = c.S(24);
    // Half the room without the gap, which fits two columns; a further one would fall outside the
    // picture.
    const double columnWidth = (inner - gap) / 2;
    const double chartsTop = y + c.S(22);
    // In a picture that is too low the charts keep a minimum height and run past the bottom edge
    // rather than turn negative.
    const double chartsHeight = std::max(height - pad - chartsTop, c.S(100));
    const double panelGap = c.S(10);
    // What is left beyond the texts and lanes: 18 % to each pass's
    // throughput, 28 % to the latency bars.
    const double room = std::max(chartsHeight - c.S(132 + 88) - panelGap, c.S(40));
    // The fixed parts are sums of the charts' own margins and change with them: 132 is 18 + 14 and
    // 25 for each of four passes, 88 is 20 + 20 and 48 for the lanes. With 500 for the charts at
    // 1x, `room` is 270, and the heights of 326.4 and 163.6 and the gap of 10 fill it exactly.
    const double throughputHeight = c.S(132) + room * 0.72;
    const double latencyHeight = c.S(88) + room * 0.28;
    const Decades decades = LatencyDecades(result);
    for (int column = 0; column < engine::kColumnCount; ++column) {
        const double x = pad + column * (columnWidth + gap);
        c.Text(x + columnWidth / 2, y + c.S(14), QString::fromLatin1(engine::kColumns[std::size_t(column)].caption), 14,
               Anchor::Middle, colours.text, true);
        ThroughputChart(c, result, column, {x, chartsTop, columnWidth, throughputHeight});
        LatencyChart(c, result, column, {x, chartsTop + throughputHeight + panelGap, columnWidth, latencyHeight},
                     decades);
    }
    return picture;
}

QString DurationText(std::int64_t nanoseconds)
{
    static const char* const units[] = {"ns", "µs", "ms", "s"};
    double v = double(nanoseconds);
    std::size_t unit = 0;
    // Three figures: 999.6 µs reads 1.00 ms.
    while (unit + 1 < std::size(units) && v >= 999.5) {
        v /= 1000;
        ++unit;
    }
    // The limits lie where rounding would add a figure: 9.996 reads 10.0, not 10.00. So 12345 ns
    // gives "12.3 µs" and 1234567 ns "1.23 ms". Nanoseconds are whole, and times of 1000 s or more
    // stay in seconds with all their figures.
    const int decimals = unit == 0 || v >= 99.95 ? 0 : v >= 9.995 ? 1 : 2;
    return QStringLiteral("%1 %2").arg(v, 0, 'f', decimals).arg(QString::fromUtf8(units[unit]));
}

} // namespace output
