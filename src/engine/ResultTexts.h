#pragma once

#include "RunResult.h"

#include <QString>

#include <array>

namespace engine {

// The texts of a result, as the window, the report, the printout and the
// record all give them: the one place that turns a result into words.

// "99200 kb/sec", "N/A", "Aborted" or "Failed".
QString CellText(const CellResult& cell);

// A cell while its pass is under way or waits for it.
enum class CellState { Testing, Waiting };
QString CellStateText(CellState state);
// "Testing... 0%" to "Testing... 100%", made before any pass: a progress
// update inside a pass allocates no text.
const QString& ProgressText(int percent);

// "Drive C:   16mb Test-File", or "Read testfile (CD-Test): N bytes".
QString DriveLine(const RunResult& result);
// "Test-data: Zeroes", "Test-data: Random", or the data file's name.
QString DataLine(const BenchmarkSettings& settings);

// Why a cell reads "N/A" where its filesystem or its time gave no figure,
// in a sentence; empty for the other reasons, which the cell's text says.
// A FUSE driver is named where it is known (RunResult::Driver).
QString WhyNoFigure(NoFigure reason, const QString& driver = {});

} // namespace engine
