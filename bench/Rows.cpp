/*
 * Turns measured series into text: verdicts, rows of the closing table and printed lines.
 * AddRatio() joins a series' ratio, its control and the verdict of Judge() into two rows, which
 * PrintRows() sets out at the end.
 */
#include "Rows.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace bench {

std::string Format(const char* format, ...)
{
    // Longer text is cut to 95 characters, so the callers here build long strings from several
    // calls.
    char text[96];
    std::va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    return text;
}

std::string Judge(double ratio, double control, double target)
{
    const double noise = std::fabs(1 - control);
    // A pass cannot beat its own transfers: a lead past the control's
    // distance is the device's spread, which a single control undersells.
    if (ratio > 1 + std::max(noise, 0.01))
        return "PASS (pass ahead by more than the control: device noise)";
    if (ratio >= target)
        return "PASS";
    if (target - ratio < noise)
        return Format("within noise (short by %.4f,", target - ratio) + Format(" control off by %.4f)", noise);
    return "FAIL";
}

std::string ChangeVerdict(const Series& s)
{
    // Takes the worse of two views, best times and the repetitions' own ratios, for noise and
    // change alike. With noise at 2 %, a best ratio of 1.03 reads "changed" even if the
    // repetitions' own is 1.01.
    const double noise = std::max(std::fabs(1 - s.Control()), std::fabs(1 - s.NeighbourControl()));
    const double change = std::max(std::fabs(1 - s.Ratio()), std::fabs(1 - s.NeighbourRatio()));
    const std::string figures = Format(" (best %+.1f %%, ", (s.Ratio() - 1) * 100) +
                                Format("repetitions' own %+.1f %%; ", (s.NeighbourRatio() - 1) * 100) +
                                Format("noise %.1f %%)", noise * 100);
    return (change <= noise ? "unchanged within noise" : "changed") + figures;
}

void AddRatio(std::vector<Row>& rows, const std::string& measure, const Series& s, double target, const char* control)
{
    rows.push_back(
        {measure, Format("%.4f", s.Ratio()), Format(">= %.2f", target), Judge(s.Ratio(), s.Control(), target)});
    rows.push_back({control, Format("%.4f", s.Control()), "-", "-"});
}

void PrintSeries(const char* name, const Series& s, bool samples)
{
    std::printf("  %-17s bare %8.2f ms (median %8.2f) | pass %8.2f ms (median %8.2f) | again %8.2f ms (median %8.2f)\n",
                name, Best(s.Bare) * 1e3, Median(s.Bare) * 1e3, Best(s.Pass) * 1e3, Median(s.Pass) * 1e3,
                Best(s.Again) * 1e3, Median(s.Again) * 1e3);
    std::printf("  %-17s bare / pass %.4f, control %.4f (repetitions' own: %.4f, %.4f); per transfer bare %.3f us, "
                "pass %.3f us; \"%s\"\n",
                "", s.Ratio(), s.Control(), s.NeighbourRatio(), s.NeighbourControl(), Best(s.Bare) / s.Transfers * 1e6,
                Best(s.Pass) / s.Transfers * 1e6, qPrintable(s.Result));
    if (!samples)
        return;
    std::printf("  %-17s bare/pass/again ms:", "");
    // Indexes all three lists by the length of Bare, so Pass and Again must hold at least as many
    // times.
    for (std::size_t i = 0; i < s.Bare.size(); ++i)
        std::printf(" %.1f/%.1f/%.1f", s.Bare[i] * 1e3, s.Pass[i] * 1e3, s.Again[i] * 1e3);
    std::printf("\n");
}

void PrintProgress(const Series& s)
{
    const double longest = Longest(s.Pass);
    std::printf("  %-17s progress armed (the window is the passes' view): shown %ld times in %zu passes", "",
                s.Progress, s.Pass.size());
    // The count is for the whole series, so zero means that no pass showed progress.
    if (s.Progress == 0)
        std::printf(", none could be: the longest pass took %.0f ms, progress shows after %.0f ms\n", longest * 1e3,
                    kProgressAfter * 1e3);
    else
        std::printf(" (longest pass %.0f ms)\n", longest * 1e3);
}

void PrintRows(const std::vector<Row>& rows)
{
    std::printf("\n%-64s %-12s %-9s %s\n", "measure", "figure", "target", "verdict");
    for (const Row& row : rows)
        std::printf("%-64s %-12s %-9s %s\n", row.Measure.c_str(), row.Figure.c_str(), row.Target.c_str(),
                    row.Verdict.c_str());
}

} // namespace bench
