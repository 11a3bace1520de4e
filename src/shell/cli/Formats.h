#pragma once

#include "shell/cli/RunRecord.h"

#include "engine/RunResult.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace shell {

// What a run is written as, on stdout (--format) or in a saved file.
enum class OutputFormat {
    Text, // the ten-line report
    Json, // the record, one JSON line
    Csv,  // a header line and a line per run
};

// As --format names them: "text", "json", "csv".
std::optional<OutputFormat> FormatNamed(const QString& name);

// What a saved file holds: by the name's extension, .txt the report, .json
// the record, .csv the table (in any case); a name with another extension,
// or none, gets the file type chosen in the chooser, else the report.
OutputFormat FormatOfFile(const QString& name, std::optional<OutputFormat> chosen = std::nullopt);

// The save chooser's file types, "All Files" first, as a filter
// ("All Files|*.*|Text report|*.txt|..."), and the format of the one at
// `filterIndex` (from 1; none for "All Files").
QString SaveFilter();
std::optional<OutputFormat> FormatOfFilter(int filterIndex);

// One run as a file: the ten lines; the record's line; the CSV header and
// the record's line.
QByteArray RunFileBytes(OutputFormat format, const RunRecord& record, const engine::RunResult& result);

// Writes that file at path as platform::SaveWholeFile does: never through
// another user's link, the old file's owner, group and mode kept. Every
// step completes or raises EInOutError.
void SaveRun(const QString& path, OutputFormat format, const RunRecord& record, const engine::RunResult& result);

} // namespace shell
