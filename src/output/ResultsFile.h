#pragma once

#include "engine/RunResult.h"

#include <QByteArray>
#include <QString>

namespace output {

// The ten lines, each ended by CR LF, as the results file holds them.
QByteArray ResultsFileBytes(const engine::RunResult& result);

// Writes the ten-line results file at path, replacing a file of that name
// as platform::SaveWholeFile does: never through another user's link, never
// over a report nobody may write, the old report's owner, group and mode
// kept. Every step completes or raises EInOutError; no half file is left
// to be taken for results.
void WriteResultsFile(const engine::RunResult& result, const QString& path);

} // namespace output
