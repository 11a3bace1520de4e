#pragma once

#include "engine/RunResult.h"

#include <QByteArray>
#include <QString>

namespace output {

// The ten lines, each ended by CR LF, as the results file holds them.
QByteArray ResultsFileBytes(const engine::RunResult& result);

// The same lines as the clipboard takes them: the table's cells separated
// by tabs, each line ended by LF, so that they paste as a table into a
// spreadsheet and read as one in a mail.
QString FiguresTable(const engine::RunResult& result);

// Writes the ten-line results file at path, replacing a file of that name
// as platform::SaveWholeFile does: never through another user's link, never
// over a report nobody may write, the old report's owner, group and mode
// kept. Every step completes or raises EInOutError; no half file is left
// to be taken for results.
void WriteResultsFile(const engine::RunResult& result, const QString& path);

} // namespace output
