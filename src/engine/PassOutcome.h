#pragma once

#include "LatencyHistogram.h"

#include <QString>

#include <cstdint>

namespace engine {

// Why a cell holds no figure. The command line's JSON record names each of
// them: names may be added, never changed.
enum class NoFigure {
    None,             // the cell has its figure
    TooShort,         // under 10 microseconds: too short to time
    DirectIoRefused,  // the filesystem refused O_DIRECT at the open
    MemoryFilesystem, // tmpfs, ramfs: a "non-cached" pass would time memory
    DriverCache,      // a FUSE driver would answer from memory: fuseblk's reads, all of fusefat
    Aborted,
    Failed, // a file error ended the run in this pass
    NotRun, // the pass did not run: the CD test, or a run that ended before it
};

// What one pass did, beside its cell's text.
struct PassOutcome {
    NoFigure Reason = NoFigure::NotRun;
    std::int64_t Bytes = 0;      // moved by the pass's transfers
    std::int64_t Transfers = 0;  // transfers made
    std::int64_t ElapsedUs = 0;  // the timed interval; 0 where it was not completed
    LatencySummary Latency = {}; // each transfer's time, its seek included
    QString Driver = {};         // DriverCache: the FUSE driver's mount type, "fuse.bindfs"
};

// Why a cell reads "N/A" where its filesystem or its time gave no figure,
// in a sentence; empty for the other reasons, which the cell's text says.
// A FUSE driver is named where it is known.
QString WhyNoFigure(NoFigure reason, const QString& driver = {});

} // namespace engine
