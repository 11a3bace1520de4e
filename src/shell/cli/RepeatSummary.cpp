/*
 * Gathers the kb/sec figures of completed runs per cell and reports their median, range and
 * spread, as a JSON object or a text table. Add is called once per run; the output functions
 * change nothing and work out the statistics from the stored figures at each call, so they may be
 * used at any point. JsonLine and the CSV table both go through Write and so hold the same values.
 */
#include "shell/cli/RepeatSummary.h"

#include "shell/cli/JsonWriter.h"

#include "engine/ResultTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace shell {
namespace {

struct Statistics {
    double Median = 0;
    std::int64_t Min = 0;
    std::int64_t Max = 0;
    std::optional<double> Cv; // sample standard deviation over the mean; needs two figures
};

// Takes its own copy because it sorts; the stored figures keep the order of the runs.
std::optional<Statistics> StatisticsOf(std::vector<std::int64_t> figures)
{
    if (figures.empty())
        return std::nullopt;
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    Statistics s;
    // With an even count the two middle figures are averaged: for 100, 110, 120, 130 these are
    // indexes 1 and 2, giving 115.
    s.Median = n % 2 ? double(figures[n / 2]) : (double(figures[n / 2 - 1]) + double(figures[n / 2])) / 2;
    s.Min = figures.front();
    s.Max = figures.back();
    // The 0.0 makes the sum a double; an integer 0 would add up in int.
    const double mean = std::accumulate(figures.begin(), figures.end(), 0.0) / double(n);
    // One figure has no spread, and a mean of 0 cannot be divided by; in both cases Cv stays
    // empty. For 90, 100, 110 the mean is 100 and the squares add up to 200; 200 / 2 has the root
    // 10, so Cv is 0.1.
    if (n >= 2 && mean > 0) {
        double squares = 0;
        for (const std::int64_t f : figures)
            squares += (double(f) - mean) * (double(f) - mean);
        s.Cv = std::sqrt(squares / double(n - 1)) / mean;
    }
    return s;
}

} // namespace

void RepeatSummary::Add(const RunRecord& record, const engine::RunResult& result)
{
    // Taken from every run, completed or not, so the settings are known even if no run completes.
    settings_.Settings = result.Settings;
    settings_.TestFileBytes = result.TestFileBytes;
    settings_.Engine = result.Engine;
    ++runs_;
    if (RecordedStatus(record) != RunStatus::Completed)
        return;
    ++completed_;
    // A cell without a figure adds nothing, so its list can be shorter than completed_. That is
    // why Write reports "figures" for each cell.
    for (int cell = 0; cell < engine::kCellCount; ++cell)
        if (const auto kb = result.Cells[std::size_t(cell)].KbPerSec())
            figures_[std::size_t(cell)].push_back(*kb);
}

QByteArray RepeatSummary::JsonLine(const RunRecord& first) const
{
    JsonWriter json;
    Write(json, first);
    return json.Text() + '\n';
}

// Opens three nested objects, the outermost, "summary" and "cells", which the last three EndObject
// calls close in reverse. Keys added or renamed here change the CSV paths as well.
void RepeatSummary::Write(JsonWriter& json, const RunRecord& first) const
{
    json.BeginObject();
    json.Key("schema_version").Integer(kSchemaVersion);
    WriteIdentity(json, first);
    json.Key("started").String(first.Started.toString(Qt::ISODate));
    WriteSettings(json, settings_);
    json.Key("summary").BeginObject();
    json.Key("runs").Integer(runs_);
    json.Key("completed").Integer(completed_);
    json.Key("cells").BeginObject();
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const std::vector<std::int64_t>& figures = figures_[std::size_t(cell)];
        const std::optional<Statistics> s = StatisticsOf(figures);
        json.Key(engine::CellKey(engine::Cell(cell))).BeginObject();
        if (s) {
            // The median of whole numbers is whole or ends in .5 at ordinary sizes, so one decimal
            // is enough: 115 is written "115" and 115.5 "115.5".
            json.Key("median").Number(s->Median, s->Median == std::floor(s->Median) ? 0 : 1);
            json.Key("min").Integer(s->Min);
            json.Key("max").Integer(s->Max);
        } else {
            // The keys are written even without figures, so each cell has the same members in
            // every summary.
            json.Key("median").Null();
            json.Key("min").Null();
            json.Key("max").Null();
        }
        if (s && s->Cv)
            json.Key("cv").Number(*s->Cv, 4);
        else
            json.Key("cv").Null();
        json.Key("figures").Integer(qint64(figures.size()));
        json.EndObject();
    }
    json.EndObject();
    json.EndObject();
    json.EndObject();
}

QByteArray RepeatSummary::Table() const
{
    QByteArray table;
    char line[160];
    std::snprintf(line, sizeof line, "Summary of %d runs, %d completed: kb/sec over the completed runs\r\n", runs_,
                  completed_);
    table += line;
    // Classic says nothing more, as its report does.
    if (const engine::TransferProfile& profile = settings_.Settings.Profile; !profile.IsClassic())
        table += QStringLiteral("Transfers: %1, on %2\r\n")
                     .arg(engine::ProfileDetail(profile), engine::EngineText(settings_.Engine))
                     .toUtf8();
    table += "\r\n";
    // The widths must match those of the two row formats below, or the columns no longer line up.
    std::snprintf(line, sizeof line, "%-28s %10s %10s %10s %8s\r\n", "", "median", "min", "max", "CV");
    table += line;
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const std::optional<Statistics> s = StatisticsOf(figures_[std::size_t(cell)]);
        if (!s) {
            std::snprintf(line, sizeof line, "%-28s %10s %10s %10s %8s\r\n", engine::CellName(engine::Cell(cell)), "-",
                          "-", "-", "-");
        } else {
            // The dash stays when there is no Cv. Otherwise the ratio is shown in percent: 0.1
            // becomes "10.0 %".
            char cv[16] = "-";
            if (s->Cv)
                std::snprintf(cv, sizeof cv, "%.1f %%", *s->Cv * 100);
            // The median is rounded to a whole number here, while the JSON keeps the half. The
            // casts give %lld the type it expects, whatever std::int64_t is on the platform.
            std::snprintf(line, sizeof line, "%-28s %10.0f %10lld %10lld %8s\r\n", engine::CellName(engine::Cell(cell)),
                          s->Median, static_cast<long long>(s->Min), static_cast<long long>(s->Max), cv);
        }
        table += line;
    }
    return table;
}

} // namespace shell
