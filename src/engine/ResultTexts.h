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

// "Drive C:   16mb Test-File", or "Read testfile (CD-Test): N bytes";
// under a profile other than Classic followed by " - ", the profile and the
// engine: "Drive C:   16mb Test-File - SSD (io_uring)".
QString DriveLine(const RunResult& result);

// "1 MiB at depth 8", "4 KiB at depth 32 in 4 threads", "32 KiB, one at a time".
QString ShapeText(const PassShape& shape);
// A preset's name, or a custom profile's shapes: "SSD", "64 KiB at depth 4",
// "sequential 1 MiB at depth 8 in 2 threads, random 4 KiB at depth 32 in 2 threads".
QString ProfileName(const TransferProfile& profile);
// Both shapes, whatever the profile: "sequential 1 MiB at depth 8, random 4 KiB at depth 32".
QString ProfileDetail(const TransferProfile& profile);
// "io_uring", "worker threads", "one transfer at a time".
QString EngineText(IoEngine engine);
// "Test-data: Zeroes", "Test-data: Random", or the data file's name.
QString DataLine(const BenchmarkSettings& settings);

// Why a cell reads "N/A" where its filesystem or its time gave no figure,
// in a sentence; empty for the other reasons, which the cell's text says.
// A FUSE driver is named where it is known (RunResult::Driver).
QString WhyNoFigure(NoFigure reason, const QString& driver = {});

} // namespace engine
