#pragma once

#include "BenchmarkSettings.h"
#include "Cells.h"
#include "LatencyHistogram.h"
#include "ThroughputSeries.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace engine {

// Why a cell holds no figure. The command line's JSON record names each of
// them: names may be added, never changed.
enum class NoFigure {
    None,             // the cell has its figure
    TooShort,         // under 10 microseconds: too short to time
    DirectIoRefused,  // the filesystem refused O_DIRECT at the open
    MemoryFilesystem, // tmpfs, ramfs: a "non-cached" pass would time memory
    DriverCache,      // a FUSE driver would answer from memory: every FUSE driver's reads, all of fusefat
    Aborted,
    Failed, // a file error ended the run in this pass
    NotRun, // the pass did not run: the CD test, or a run that ended before it
};

// What one pass did: the one source of its cell's figure, text, picture
// and record. Fixed in size, so that a pass can fill it without allocating.
struct CellResult {
    NoFigure Reason = NoFigure::NotRun;
    std::int64_t Bytes = 0;          // moved by the pass's transfers
    std::int64_t Transfers = 0;      // transfers made
    std::int64_t ElapsedUs = 0;      // the timed interval; 0 where it was not completed
    LatencySummary Latency = {};     // each transfer's time, its seek included
    LatencyHistogram Latencies = {}; // the same times, each in its bucket
    ThroughputSeries Series = {};    // bytes moved over the pass's time
    // The most transfers one thread of the pass had in flight at once.
    int DepthReached = 0;
    // Processor time of the whole process over a queued pass's timed
    // interval, its threads' and the kernel's work for them included.
    std::int64_t ProcessorUs = 0;

    // As a pass that has not run; keeps the storage, allocates nothing.
    void Clear();

    bool HasFigure() const { return Reason == NoFigure::None && ElapsedUs > 0; }
    // Kilobytes of 1024 bytes a second, as the cell shows it: whole
    // kilobytes moved over the elapsed time, truncated.
    std::optional<std::int64_t> KbPerSec() const;
    std::optional<std::int64_t> BytesPerSec() const;
    std::optional<double> Iops() const;
    // Only a pass that got to its end has timed its interval.
    bool Timed() const
    {
        return Reason != NoFigure::Aborted && Reason != NoFigure::Failed && Reason != NoFigure::NotRun;
    }
};

// Under ten clock units the rounding error passes 10 %.
inline constexpr std::int64_t kShortestTimedPass = 10; // microseconds

// Where a run's time went outside its passes, in microseconds of the
// monotonic clock; -1 where the step was not made.
struct RunPhases {
    std::int64_t WaitUs[2] = {-1, -1}; // the waits before the cached reads
    std::int64_t SettleUs = -1;        // writing out the filesystem before the non-cached group
};

// A run's result: what it was set to measure and what each cell gave.
struct RunResult {
    BenchmarkSettings Settings;
    std::int64_t TestFileBytes = 0; // the test file's size, or the CD-test file's
    // The run got as far as showing its two description lines: a CD test
    // whose file cannot be opened ends before.
    bool Described = false;
    std::array<CellResult, kCellCount> Cells{};
    // The FUSE driver's mount type ("fuse.bindfs") where cells are withheld
    // for it (DriverCache): one run, one filesystem.
    QString Driver = {};
    RunPhases Phases;
    IoEngine Engine = IoEngine::Sync; // what moved the passes' transfers

    const CellResult& operator[](Cell cell) const { return Cells[std::size_t(cell)]; }
    CellResult& operator[](Cell cell) { return Cells[std::size_t(cell)]; }
};

} // namespace engine
