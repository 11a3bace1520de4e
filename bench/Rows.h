#pragma once

#include "Statistics.h"

#include <string>
#include <vector>

namespace bench {

// Progress shows from half a second into a pass, then every quarter.
inline constexpr double kProgressAfter = 0.5;

// A line of the closing table.
struct Row {
    std::string Measure;
    std::string Figure;
    std::string Target;
    std::string Verdict;
};

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

// The ratio against its target, read at the resolution its control shows.
std::string Judge(double ratio, double control, double target);

// How far a change moves a figure (Ratio: changed / as made), against how
// far two runs of the same loop differ here.
std::string ChangeVerdict(const Series& s);

// The series' ratio against its target, and its control below it.
void AddRatio(std::vector<Row>& rows, const std::string& measure, const Series& s, double target,
              const char* control = "  control: the bare loop against itself");

// A series' best and median times, its ratios and, with samples, every
// repetition's times in run order.
void PrintSeries(const char* name, const Series& s, bool samples);

// What the progress machinery did in a series' passes.
void PrintProgress(const Series& s);

void PrintRows(const std::vector<Row>& rows);

} // namespace bench
