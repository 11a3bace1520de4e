#pragma once

#include "ResultsTexts.h"

#include <QByteArray>
#include <QString>

namespace output {

// The ten lines, each ended by CR LF, as the results file holds them.
QByteArray ResultsFileBytes(const ResultsTexts& texts);

// Writes the ten-line results file at path, replacing a file of that name.
// Every step completes or raises EInOutError. An existing file keeps its
// old contents until the new ones are complete; a new file that fails
// part-way is removed, so that no half file is left to be taken for
// results.
void WriteResultsFile(const ResultsTexts& texts, const QString& path);

} // namespace output
