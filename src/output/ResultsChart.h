#pragma once

#include "output/Picture.h"

#include "engine/Cells.h"
#include "engine/RunResult.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace output {

// The colours of the charts: one per row of the table, so that a pass has
// the same colour in either column, on a light or a dark ground.
struct ChartColours {
    Rgb background, text, axis, grid;
    std::array<Rgb, engine::kRowCount> rows;
};
ChartColours LightChartColours();
ChartColours DarkChartColours();

// What --plot draws on, and in what size.
inline constexpr double kPlotWidth = 960;
inline constexpr double kPlotHeight = 720;

// A pass's throughput as the chart draws it: the series' intervals taken
// together so that a point stands for several transfers (one transfer an
// interval would draw its quantisation, not the disk) and no more than
// `mostPoints` of them. `us` is the middle of the point's stretch of time,
// from the pass's start; the last stretch ends where the pass did.
struct RatePoint {
    double us;
    double bytesPerSec;
};
std::vector<RatePoint> ThroughputPoints(const engine::CellResult& cell, int mostPoints);

// The charts of a run: for the cached and the non-cached column, the
// throughput of each pass over its time and the spread of its transfers'
// latencies (a log time axis, with min to max, p50, p99 and max marked).
// `scale` multiplies every text, line and margin, for larger desktop text.
Picture ResultsChart(const engine::RunResult& result, double width, double height, const ChartColours& colours,
                     double scale = 1);

// A time in nanoseconds as people read it, to three figures: "850 ns",
// "12.3 µs", "4.56 ms", "1.23 s".
QString DurationText(std::int64_t nanoseconds);

} // namespace output
