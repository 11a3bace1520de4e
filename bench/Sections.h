#pragma once

#include "Allocations.h"
#include "BenchWindows.h"
#include "MachineProbes.h"
#include "Rows.h"
#include "Statistics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Options {
    std::string Folder = CORVANE_BENCH_DISK_DIR;
    int CachedReps = 21;
    int DirectReps = 11;
    std::int32_t DirectMegabytes = 64;
    std::int32_t LengthMegabytes = 16; // the random writes with and without the length set first
    bool Samples = false;              // every repetition's times, in run order
    int FioReps = 5;                   // repetitions of each job against fio
    bool FioOnly = false;              // only the comparison with fio
    bool CachedOnly = false;           // only the cached passes, their sampling and latencies
};

inline constexpr std::int32_t kMegabyte = 1 << 20;

// What the sections share: the window whose run fields the passes run on
// (the window is their view, as in a run), the options, the files in the
// folder, and the rows of the closing table, which each section adds to.
struct Bench {
    Bench(BenchWindow& window, const Options& options);

    BenchWindow& Window;
    engine::RunFields& Run;
    const Options& Opts;
    const Filesystem Folder; // the filesystem that holds Opts.Folder
    const std::string CachedPath, DirectPath, LongPath, FillPath;
    std::string Drive; // drive c of the runs, made by RunDrive()
    std::vector<Row> Rows;
};

// The sections, in the order they run. Each prints its part and adds its
// rows; a failure reports itself and ends the benchmark (Fail()).

// The machine, the folder and how to read the figures.
void Introduce(const Bench& b);
// The cached reads of a 256 MB file in the page cache, against bare loops;
// the file stays for Latencies().
void CachedReads(Bench& b);
// The cached writes of the same file against bare loops.
void CachedWrites(Bench& b);
// What the throughput series costs the cached reads.
void Sampling(Bench& b);
// What the transfer latencies cost the cached reads; removes their file.
void Latencies(Bench& b);
// The non-cached passes against bare loops; gives the sequential read's series.
Series NonCachedPasses(Bench& b);
// The queued passes against fio's io_uring engine, non-cached: bandwidth,
// the depth reached, processor time.
void AgainstFio(Bench& b);
// The non-cached random write with the file's length set first, here and on
// loop filesystems.
void LengthFirst(Bench& b);
// The non-cached sequential write after the cached passes, on throttled
// loop devices (ext4, exfat-fuse, ntfs-3g), against a bare loop: root only.
void SettledWrites(Bench& b);
// A non-cached read long enough to show its progress.
void LongPass(Bench& b, const Series& nonCachedRead);
// Drive c of the runs below: a folder of its own in the benchmark's folder.
void RunDrive(Bench& b);
// The first pass of a run in a fresh results window.
void FirstPass(Bench& b);
// A default run, its waits and its processor time.
void DefaultRun(Bench& b);
// Start-up time and peak memory of corvane-cli and corvane, each a process of
// its own given --version, then --run --size 1mb on drive c.
void Programs(Bench& b);
// The setup window's start-up and memory against a bare Qt dialog's, at
// this machine's mount table and at 40 and 220 mounts (root only), and the
// peak memory of a windowed run; and what the windows' start-up is made of.
void Startup(Bench& b);
// The data fills, a message dispatch and a clock reading.
void FillsAndDispatch(Bench& b);
// The Details window after a 1gb run: opening it, and writing its SVG.
void DetailsWindow(Bench& b);
// One progress update's time and allocations.
UpdateCost ProgressUpdate(Bench& b);
// The allocations in a pass's loop, with the update's as the rows below them.
void LoopAllocations(Bench& b, const UpdateCost& update);
// The setup window's drive list with many mounts. Last: it moves the bench
// into a mount namespace of its own.
void DriveList(Bench& b);

} // namespace bench
