/*
 * Times the engine's passes against bare loops or variants of themselves and adds the results to
 * the closing table's rows. The sections share one Bench, whose run fields choose the file, size
 * and cache mode, and some run on what an earlier one left. CachedReads() therefore precedes
 * CachedWrites(), Sampling() and Latencies(), which deletes the cached file. NonCachedPasses()
 * supplies the series that sizes LongPass(), RunDrive() makes the drive for FirstPass() and
 * DefaultRun(), and ProgressUpdate() supplies the cost LoopAllocations() reports.
 */
#include "Sections.h"

#include "BareLoops.h"
#include "LoopFilesystem.h"

#include "engine/BenchmarkSettings.h"
#include "engine/Passes.h"
#include "engine/TestData.h"
#include "platform/widgets/Application.h"
#include "platform/files/Drives.h"

#include <QLabel>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/utsname.h>
#include <unistd.h>

namespace bench {

namespace {

using engine::Cell;
using engine::DataBuffer;

constexpr std::int32_t kCachedSize = 256 * kMegabyte;
// Must agree with the 16mb of the default settings: DefaultRun() works out its old-rule figures
// from this constant, not from the size the run used.
constexpr std::int32_t kDefaultRunSize = 16 * kMegabyte;
// A pass long enough for three progress updates.
constexpr double kLongPass = 1.1;

// A pass, checked: an abort or a refused non-cached open would time nothing
// (a failed transfer raises).
Timed TimePass(Pass pass, engine::RunFields& run, const char* name)
{
    pass(run);
    const QString text = engine::CellText(run.PassResult);
    if (run.PassResult.Reason != engine::NoFigure::None)
        FailWith(std::string(name) + " gave \"" + text.toStdString() + "\"");
    // The time is the pass's own, converted to the seconds a series holds: 1500000 us becomes 1.5.
    return {double(run.PassResult.ElapsedUs) * 1e-6, text};
}

// A pass on the window's run fields against a bare loop, with the progress
// updates the passes showed.
template <class BareLoop> Series ComparePass(Bench& b, int reps, BareLoop bare, Pass pass, Cell cell, const char* name)
{
    b.Run.CurrentCell = cell;
    // The window's counter is not reset here, so the difference is taken. It covers all that runs
    // inside Compare(), including a pass variant that stands in for the bare loop, as in
    // Sampling().
    const long shownBefore = b.Window.ProgressShown;
    Series s = Compare(reps, std::int32_t(b.Run.TestFileSize), bare, [&] { return TimePass(pass, b.Run, name); });
    s.Progress = b.Window.ProgressShown - shownBefore;
    return s;
}

// Gives one time in microseconds for each repetition. The buffer keeps the content of the last
// fill, which FillsAndDispatch() relies on when it checks the bytes.
std::vector<double> TimeFill(const engine::BenchmarkSettings& settings, int reps)
{
    std::vector<double> micros;
    for (int rep = 0; rep < reps; ++rep) {
        const double start = Now();
        engine::FillDataBuffer(settings);
        micros.push_back((Now() - start) * 1e6);
    }
    return micros;
}

// The first pass of a run in a results window just made and shown, as a
// user's first run meets it: the window's own run sequence starts from its
// first paint and is aborted once the first pass has its figure.
Timed FirstPassOfAFreshWindow(const engine::SettingsSource& settings)
{
    SequenceWindow window(settings, true);
    window.RunModal(60);
    const auto& first = window.Outcomes[std::size_t(Cell::CachedSequentialWrite)];
    // A cell can be done and still hold no speed. The text must end in " kb/sec" before its time
    // is taken, or a pass without a figure would enter the series as a fast one.
    if (!window.Failure.isEmpty() || !first.Done || !first.Text.endsWith(QStringLiteral(" kb/sec")))
        FailWith("first pass of a fresh window: \"" + first.Text.toStdString() + "\" " + window.Failure.toStdString());
    return {double(first.Micros) * 1e-6, first.Text};
}

// The same pass as the run sequence started it before its first paint, with
// nothing painted before the start time: the first dispatch inside the
// timing paints the whole window.
Timed FirstPassBeforeTheFirstPaint(const engine::SettingsSource& settings, const std::string& path)
{
    BenchWindow window(settings);
    window.show();
    // The run sequence is not started here, so the fields the pass works from are filled in by
    // hand, and it runs without a view.
    window.Run.Settings = settings.CurrentSettings();
    window.Run.Cached = true;
    window.Run.NameTestFile(QString::fromStdString(path));
    window.Run.TestFileSize = kDefaultRunSize;
    window.Run.View = nullptr;
    const Timed timed = TimePass(engine::SequentialWritePass, window.Run, "first pass before the first paint");
    ::unlink(path.c_str());
    return timed;
}

// The figure a pass would have had from millisecond ticks.
QString MillisecondFigure(std::int32_t size, std::int64_t micros)
{
    // Whole milliseconds, the fraction cut off. For 16 MB in 25900 us this counts 25 ms and gives
    // 16384 * 1000 / 25 = 655360 kb/sec, where the exact time would give about 632587. At 9999 us
    // it counts 9 ms and gives "N/A".
    const std::int64_t ms = micros / 1000;
    if (ms < 10)
        return QStringLiteral("N/A");
    return QString::number(std::int64_t(size / 1024) * 1000 / ms) + QStringLiteral(" kb/sec");
}

// Built from b.Drive, so it names the right file only once RunDrive() has made the folder.
std::string DriveTestFile(const Bench& b)
{
    return b.Drive + "/KORVA.$$$";
}

} // namespace

Bench::Bench(BenchWindow& window, const Options& options)
    : Window(window), Run(window.Run), Opts(options), Folder(FilesystemOf(options.Folder)),
      CachedPath(options.Folder + "/KORVA.$$$"), DirectPath(options.Folder + "/KORVA-direct.$$$"),
      LongPath(options.Folder + "/KORVA-long.$$$"), FillPath(options.Folder + "/one-byte.dat")
{
    // Noted before any of them exists, so a failure in whichever section comes first finds the
    // whole list.
    for (const std::string& path : {CachedPath, DirectPath, LongPath, FillPath})
        NoteCreatedFile(path);
    // The passes start from default settings with no abort pending, and with the window as their
    // view, where ComparePass() counts the progress shown.
    Run.Settings = engine::BenchmarkSettings{};
    Run.AbortRequested = false;
    Run.View = &window;
}

void Introduce(const Bench& b)
{
    // Zeroed, so that the release prints as an empty string if uname() fails.
    utsname system{};
    ::uname(&system);
    std::printf("Machine: %ld processors online, %s, Linux %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(),
                system.release);
    std::printf("Folder:  %s, filesystem %s (%s on %s)\n", b.Opts.Folder.c_str(), b.Folder.Type.c_str(),
                b.Folder.Source.c_str(), b.Folder.MountPoint.c_str());
    // tmpfs keeps its files in memory, so there is no device for O_DIRECT to reach. The sections
    // still run; only the reading of their figures changes.
    if (b.Folder.Type == "tmpfs")
        std::printf("WARNING: tmpfs caches O_DIRECT files: the non-cached figures are not a disk's.\n");
    if (!CountingAvailable())
        std::printf("NOTE: sanitizer build: allocations are not counted and the times mean little.\n");
    std::printf("Times: each loop is timed from its first transfer to the end of its last: a pass by its own\n"
                "microsecond clock (the interval its figure comes from), a bare loop by clock_gettime around\n"
                "its loop; opens, fills and closes lie outside both. Each repetition runs the bare loop, the\n"
                "pass and the bare loop again (the control), in a rotating order. ratio = best bare / best\n"
                "pass; control = best bare / best bare again, how far one loop differs from itself here.\n"
                "Verdicts: PASS when the ratio reaches its target; \"within noise\" when it falls short by less\n"
                "than its control's distance from 1; FAIL when it falls short by more. A pass ahead of its\n"
                "bare loop by more than that distance is noted: the device's spread, not the pass's speed.\n\n");
}

void CachedReads(Bench& b)
{
    const std::string& path = b.CachedPath;
    // Written, synced so no write-back runs during the measurements, and
    // read once into the page cache.
    std::memset(DataBuffer, 0, sizeof DataBuffer);
    // Plain create flags without kDirect, so the data goes through the page cache.
    BareSequentialWrite(path, kCachedSize, kCreateFlags);
    {
        platform::FileDescriptor fd = Open(path, kOpenFlags);
        if (::fsync(fd.Get()) != 0)
            Fail("fsync " + path);
        Close(fd, path);
    }
    BareSequentialRead(path, kCachedSize, kOpenFlags);
    // Taken before the first timed read. Below 100 % part of the file has to come from the disk,
    // and the times are then not those of the cache alone.
    const double residentBefore = Residency(path);

    // These three fields stay as set for CachedWrites(), Sampling() and Latencies(), which run
    // their passes on the same file without setting them again.
    b.Run.Cached = true;
    b.Run.NameTestFile(QString::fromStdString(path));
    b.Run.TestFileSize = kCachedSize;
    std::printf("Cached, 256 MB file, %d repetitions (page cache residency %.1f %% before)\n", b.Opts.CachedReps,
                residentBefore * 100);
    const Series sequential = ComparePass(
        b, b.Opts.CachedReps, [&] { return BareSequentialRead(path, kCachedSize, kOpenFlags); },
        engine::SequentialReadPass, Cell::CachedSequentialRead, "cached sequential read");
    PrintSeries("sequential read", sequential, b.Opts.Samples);
    PrintProgress(sequential);
    const Series random = ComparePass(
        b, b.Opts.CachedReps, [&] { return BareRandomRead(path, kCachedSize, kOpenFlags); }, engine::RandomReadPass,
        Cell::CachedRandomRead, "cached random read");
    PrintSeries("random read", random, b.Opts.Samples);
    PrintProgress(random);
    // A floor of 0.97 leaves the pass about 3 % for its own work. If the best bare loop takes 100
    // ms, a pass of 103 ms gives 0.9709 and passes, while 103.2 ms gives 0.9690 and is judged
    // against the control's noise.
    AddRatio(b.Rows, "cached sequential read (256 MB), bare / pass", sequential, 0.97);
    AddRatio(b.Rows, "cached random read (256 MB), bare / pass", random, 0.97);
}

// Needs the run fields from CachedReads(). The sequential write goes first because it leaves the
// file at its full length, which the random write then overwrites in place.
void CachedWrites(Bench& b)
{
    const std::string& path = b.CachedPath;
    std::printf("Cached writes, 256 MB file, %d repetitions\n", b.Opts.CachedReps);
    // The pass's create cuts the file and writes it anew, as the bare loop does.
    const Series sequential = ComparePass(
        b, b.Opts.CachedReps, [&] { return BareSequentialWrite(path, kCachedSize, kCreateFlags); },
        engine::SequentialWritePass, Cell::CachedSequentialWrite, "cached sequential write");
    PrintSeries("sequential write", sequential, b.Opts.Samples);
    // Over the whole file, as the cached random write finds it.
    const Series random = ComparePass(
        b, b.Opts.CachedReps, [&] { return BareRandomWrite(path, kCachedSize, kOpenFlags, false); },
        engine::RandomWritePass, Cell::CachedRandomWrite, "cached random write");
    PrintSeries("random write", random, b.Opts.Samples);
    std::printf("\n");
    AddRatio(b.Rows, "cached sequential write (256 MB), bare / pass", sequential, 0.97);
    AddRatio(b.Rows, "cached random write (256 MB), bare / pass", random, 0.97);
    // The writes left the file in the page cache, dirty: read it once more.
    BareSequentialRead(path, kCachedSize, kOpenFlags);
}

// A variant of the pass takes the bare loop's place, so the ratio shows the cost of the throughput
// series alone: 0.98 means that the pass takes about 2 % longer with it. The file must still be
// whole and in the page cache, as CachedWrites() leaves it.
void Sampling(Bench& b)
{
    std::printf("Sampling, cached, 256 MB file, %d repetitions: \"bare\" is the pass without its throughput series, "
                "\"pass\" with\n",
                b.Opts.CachedReps);
    // Wraps a pass as a loop that returns seconds, the form a bare loop has. The inner lambda
    // copies pass and name, because it is called after this one has returned and its parameters
    // are gone.
    const auto withoutSampling = [&](Pass pass, const char* name) {
        return [&b, pass, name] { return TimePass(pass, b.Run, name).Seconds; };
    };
    const Series sequential =
        ComparePass(b, b.Opts.CachedReps,
                    withoutSampling(engine::without_sampling::SequentialReadPass, "sequential read without sampling"),
                    engine::SequentialReadPass, Cell::CachedSequentialRead, "cached sequential read");
    PrintSeries("sequential read", sequential, b.Opts.Samples);
    const Series random = ComparePass(
        b, b.Opts.CachedReps, withoutSampling(engine::without_sampling::RandomReadPass, "random read without sampling"),
        engine::RandomReadPass, Cell::CachedRandomRead, "cached random read");
    PrintSeries("random read", random, b.Opts.Samples);
    std::printf("\n");
    AddRatio(b.Rows, "cached sequential read (256 MB), sampling off / on", sequential, 0.97,
             "  control: the pass without sampling against itself");
    AddRatio(b.Rows, "cached random read (256 MB), sampling off / on", random, 0.97,
             "  control: the pass without sampling against itself");
}

void Latencies(Bench& b)
{
    // Where a transfer is shortest: the same pass without its clock read
    // around each transfer stands in for the bare loop, and against itself
    // for the control.
    std::printf("Latencies, cached, 256 MB file, %d repetitions: \"bare\" is the pass without them, \"pass\" with\n",
                b.Opts.CachedReps);
    // The wrapped variant still goes through TimePass(), so it is checked for a figure and timed
    // by the same clock as the full pass. Only the work inside the loop differs between the two
    // sides.
    const auto withoutLatencies = [&](Pass pass, const char* name) {
        return [&b, pass, name] { return TimePass(pass, b.Run, name).Seconds; };
    };
    const Series sequential = ComparePass(
        b, b.Opts.CachedReps,
        withoutLatencies(engine::without_latencies::SequentialReadPass, "sequential read without latencies"),
        engine::SequentialReadPass, Cell::CachedSequentialRead, "cached sequential read");
    PrintSeries("sequential read", sequential, b.Opts.Samples);
    const Series random =
        ComparePass(b, b.Opts.CachedReps,
                    withoutLatencies(engine::without_latencies::RandomReadPass, "random read without latencies"),
                    engine::RandomReadPass, Cell::CachedRandomRead, "cached random read");
    PrintSeries("random read", random, b.Opts.Samples);
    const engine::LatencySummary& latency = b.Run.PassResult.Latency;
    // The summary is in nanoseconds, so 1500 prints as 1.500 us.
    std::printf("  %-17s the last random read's transfers: min %.3f us, p50 %.3f, p99 %.3f, max %.3f\n", "",
                double(latency.Min) / 1e3, double(latency.P50) / 1e3, double(latency.P99) / 1e3,
                double(latency.Max) / 1e3);
    // Has to come before the unlink below, since Residency() opens the file by its path.
    std::printf("  page cache residency after: %.1f %%\n\n", Residency(b.CachedPath) * 100);
    ::unlink(b.CachedPath.c_str());
    // The floor is 0.95 here against 0.97 for the sampling: 100 ms without the latencies and 105
    // ms with them give 0.9524, still a pass.
    AddRatio(b.Rows, "cached sequential read (256 MB), without / with latencies", sequential, 0.95,
             "  control: the pass without latencies against itself");
    AddRatio(b.Rows, "cached random read (256 MB), without / with latencies", random, 0.95,
             "  control: the pass without latencies against itself");
}

// The sequential write comes first because both reads need the file it leaves. The series of the
// sequential read is returned so that LongPass() can tell from it how fast the device is.
Series NonCachedPasses(Bench& b)
{
    const std::string& path = b.DirectPath;
    // The product has to fit 32 bits, so the option must stay below 2048.
    const std::int32_t size = b.Opts.DirectMegabytes * kMegabyte;
    const int reps = b.Opts.DirectReps;
    const std::string megabytes = std::to_string(b.Opts.DirectMegabytes) + " MB";
    // Stays false for LongPass(), which sets a new file name and size but not the cache mode.
    b.Run.Cached = false;
    b.Run.NameTestFile(QString::fromStdString(path));
    b.Run.TestFileSize = size;
    std::printf("Non-cached (O_DIRECT|O_SYNC), %s file, %d repetitions\n", megabytes.c_str(), reps);
    const Series write = ComparePass(
        b, reps, [&] { return BareSequentialWrite(path, size, kCreateFlags | kDirect); }, engine::SequentialWritePass,
        Cell::DirectSequentialWrite, "non-cached sequential write");
    PrintSeries("sequential write", write, b.Opts.Samples);
    PrintProgress(write);
    const Series read = ComparePass(
        b, reps, [&] { return BareSequentialRead(path, size, kOpenFlags | kDirect); }, engine::SequentialReadPass,
        Cell::DirectSequentialRead, "non-cached sequential read");
    PrintSeries("sequential read", read, b.Opts.Samples);
    PrintProgress(read);
    // Written by a sequential write: every read below reaches the device.
    const bool whole = Whole(path, size);
    const Series random = ComparePass(
        b, reps, [&] { return BareRandomRead(path, size, kOpenFlags | kDirect); }, engine::RandomReadPass,
        Cell::DirectRandomRead, "non-cached random read");
    PrintSeries("random read", random, b.Opts.Samples);
    PrintProgress(random);
    // Direct transfers go past the page cache. A residency well above zero would therefore hint
    // that some of the reads were not served by the device.
    std::printf("  the file under the random reads: %s; page cache residency after: %.1f %%\n\n",
                whole ? "whole, no hole" : "NOT WHOLE", Residency(path) * 100);
    AddRatio(b.Rows, "non-cached sequential write (" + megabytes + "), bare / pass", write, 0.95);
    AddRatio(b.Rows, "non-cached sequential read (" + megabytes + "), bare / pass", read, 0.95);
    AddRatio(b.Rows, "non-cached random read (" + megabytes + ", whole file), bare / pass", random, 0.95);
    // A filesystem answers a read from a hole with zeroes and no transfer, which would make the
    // random reads look faster than the device. The row of its own keeps that from hiding behind a
    // good ratio.
    if (!whole)
        b.Rows.push_back({"  the file under the random reads was not whole", "-", "-", "FAIL"});
    return read;
}

// The pass's open cuts the file to zero and its writes lengthen it; a
// filesystem that refuses writes past the end (fusefat) would need the
// length set before the timing.
void LengthFirst(Bench& b)
{
    // The section compares two bare loops and runs no engine pass, so the shared run fields are
    // left alone.
    const std::int32_t size = b.Opts.LengthMegabytes * kMegabyte;
    std::printf("Non-cached random write, %d MB: \"bare\" and \"again\" as the pass writes (from an empty file), "
                "\"pass\" with the length set first; %d repetitions\n",
                b.Opts.LengthMegabytes, b.Opts.DirectReps);
    // Called once for the benchmark's own folder and once for each loop filesystem that mounts.
    // The place goes into the printed line and the row, which is how the rows are told apart.
    const auto measure = [&](const std::string& place, const std::string& folder) {
        const std::string path = folder + "/KORVA-length.$$$";
        NoteCreatedFile(path);
        const Series s = Compare(
            b.Opts.DirectReps, size, [&] { return BareRandomWrite(path, size, kCreateFlags | kDirect, false); },
            [&] {
                // The changed loop sits in the pass's slot of the series. There is no cell text to
                // go with it, hence the empty string.
                return Timed{BareRandomWrite(path, size, kCreateFlags | kDirect, true), QString()};
            });
        ::unlink(path.c_str());
        // Median() gives seconds, so 64 MB in 2 s prints as 32.0 MB/s.
        const double megabytes = b.Opts.LengthMegabytes;
        std::printf("  %s: %.1f MB/s as made, %.1f MB/s length first (medians)\n", place.c_str(),
                    megabytes / Median(s.Bare), megabytes / Median(s.Pass));
        PrintSeries("random write", s, b.Opts.Samples);
        // Carries no target, as this is a comparison and not a requirement. 2.0 s as made against
        // 1.6 s with the length first gives 1.25, so a ratio above 1 means that setting the length
        // first is faster.
        b.Rows.push_back(
            {"random write, length first / as made: " + place, Format("%.4f", s.Ratio()), "-", ChangeVerdict(s)});
        b.Rows.push_back({"  control: as made against itself", Format("%.4f", s.Control()), "-", "-"});
    };
    measure(b.Folder.Type + " (this folder)", b.Opts.Folder);
    for (const char* type : {"ext4", "xfs", "btrfs"}) {
        // Lives for one turn of the loop: its destructor takes the mount and the image down before
        // the next type is tried, also when the turn ends in continue. The test file has to fit
        // into the 512 MB along with the filesystem's own data.
        const LoopFilesystem loop(type, b.Opts.Folder, 512);
        // A missing tool, driver or root right does not end the benchmark. The type gets a
        // "skipped" row with the reason in the verdict column.
        if (!loop.Mounted()) {
            std::printf("  %s on a loop device: skipped, %s\n", type, loop.Reason().c_str());
            b.Rows.push_back({std::string("random write, length first / as made: ") + type + " (loop)", "skipped", "-",
                              loop.Reason()});
            continue;
        }
        // Without direct I/O the loop device's writes can stop in the page cache of the disk
        // beneath, so such figures are labelled apart.
        measure(std::string(type) + (loop.DirectIo() ? " (loop)" : " (buffered loop)"), loop.MountPoint());
    }
    std::printf("\n");
}

// A cached pass of 256 MB is over before progress can show; a non-cached
// read long enough shows it a few times.
void LongPass(Bench& b, const Series& nonCachedRead)
{
    // Sizes the file from the speed already measured, rounded up to a multiple of 32 MB. If 64 MB
    // took 0.128 s, a megabyte takes 0.002 s, 1.1 s need 550 MB and the file becomes 576 MB.
    const double perMegabyte = Best(nonCachedRead.Bare) / b.Opts.DirectMegabytes;
    const std::int64_t wantedMegabytes = std::int64_t(std::ceil(kLongPass / perMegabyte / 32)) * 32;
    // The upper bound keeps the size within 32 bits, but a fast device then falls short of the
    // wanted time: at 0.0005 s a megabyte, 1024 MB last about 0.51 s, just past the first progress
    // update.
    const auto size = std::int32_t(std::clamp<std::int64_t>(wantedMegabytes, 32, 1024) * kMegabyte);
    // Half the usual repetitions, rounded up, since each takes about a second, but no fewer than
    // three: 9 becomes 5, and 5 or less becomes 3.
    const int reps = std::max(3, (b.Opts.DirectReps + 1) / 2);
    // Done in 64 bits, because 1 GB of file and 1 GB of margin together pass the 32-bit limit. A
    // file of 576 MB needs 1600 MB free.
    if (FreeBytes(b.Opts.Folder) < std::int64_t(size) + 1024LL * kMegabyte) {
        std::printf("Progress on a long pass: skipped, not %d MB free beside a margin of 1 GB\n\n", size / kMegabyte);
        b.Rows.push_back({"non-cached sequential read with progress shown", "skipped", ">= 0.95", "-"});
        return;
    }
    const std::string& path = b.LongPath;
    // Gives the reads a file of the new size with data in it. This write is not timed.
    BareSequentialWrite(path, size, kCreateFlags | kDirect);
    b.Run.NameTestFile(QString::fromStdString(path));
    b.Run.TestFileSize = size;
    std::printf("Progress on a long pass: non-cached sequential read of %d MB, %d repetitions\n", size / kMegabyte,
                reps);
    const Series read = ComparePass(
        b, reps, [&] { return BareSequentialRead(path, size, kOpenFlags | kDirect); }, engine::SequentialReadPass,
        Cell::DirectSequentialRead, "long non-cached sequential read");
    PrintSeries("sequential read", read, b.Opts.Samples);
    PrintProgress(read);
    std::printf("  %-17s the cell's text after the last pass: \"%s\"\n\n", "", qPrintable(b.Window.Label13->text()));
    ::unlink(path.c_str());
    // The measure names the average number of updates a pass: 12 shown in 4 repetitions read as
    // 3.0.
    AddRatio(b.Rows,
             Format("non-cached sequential read (%.0f MB, ", double(size / kMegabyte)) +
                 Format("%.1f progress updates a pass)", double(read.Progress) / reps),
             read, 0.95);
}

void RunDrive(Bench& b)
{
    // Runs of the real sequence, in results windows of their own.
    char folder[PATH_MAX];
    // mkdtemp() replaces the six X in place, which is why this is a writable array and not a
    // string. A path cut short by the buffer loses them, and mkdtemp() then refuses it.
    std::snprintf(folder, sizeof folder, "%s/drive-XXXXXX", b.Opts.Folder.c_str());
    if (!::mkdtemp(folder))
        Fail("mkdtemp " + b.Opts.Folder);
    // Set only now that the folder has its final name; the notes and the drive table below are all
    // made from it.
    b.Drive = folder;
    NoteCreatedFolder(b.Drive);
    NoteCreatedFile(DriveTestFile(b));
    // Maps drive c, the one the default settings pick, to the new folder, so the real run sequence
    // works there.
    platform::InstallDriveTable({{"c", b.Drive, b.Folder.Type, b.Folder.Source}});
}

void FirstPass(Bench& b)
{
    const engine::FixedSettings defaults; // drive c, 16mb, Zeroes
    const std::string testFile = DriveTestFile(b);
    // The default settings fill with zeroes, so the bare loop gets the same content to write.
    std::memset(DataBuffer, 0, sizeof DataBuffer);
    // Removes the file on both sides of the write, so that it starts from no file whichever loop
    // ran before it and leaves none to the next. The unlinks do not count, as the time returned is
    // the write's own.
    const auto bareFirstWrite = [&] {
        ::unlink(testFile.c_str());
        const double seconds = BareSequentialWrite(testFile, kDefaultRunSize, kCreateFlags);
        ::unlink(testFile.c_str());
        return seconds;
    };
    const int reps = b.Opts.CachedReps;
    std::printf("First pass of a run (cached sequential write, 16 MB), %d repetitions\n", reps);
    const Series fresh =
        Compare(reps, kDefaultRunSize, bareFirstWrite, [&] { return FirstPassOfAFreshWindow(defaults); });
    PrintSeries("fresh window", fresh, b.Opts.Samples);
    // Measured against the same bare loop as the fresh window, so the two ratios can be set side
    // by side and differ by what the first paint costs inside the timing.
    const Series beforePaint = Compare(reps, kDefaultRunSize, bareFirstWrite,
                                       [&] { return FirstPassBeforeTheFirstPaint(defaults, testFile); });
    PrintSeries("before its paint", beforePaint, b.Opts.Samples);
    std::printf("  %-17s (\"fresh window\": a results window made and shown for each pass, its own run sequence\n"
                "  %-17s started by its first paint and aborted after the first pass; \"before its paint\": the\n"
                "  %-17s pass run on a window just shown, nothing painted before its start, as runs began before)\n\n",
                "", "", "");
    AddRatio(b.Rows, "first pass of a run in a fresh window (16 MB), bare / pass", fresh, 0.95);
    // For comparison only: no target and no verdict, so a low ratio here is not a failure.
    b.Rows.push_back(
        {"  the same, started before the window's first paint", Format("%.4f", beforePaint.Ratio()), "-", "-"});
}

void DefaultRun(Bench& b)
{
    const engine::FixedSettings defaults; // drive c, 16mb, Zeroes
    std::printf("Default run: the run sequence on drive c = %s, 16mb, Zeroes, its two 5 s waits included\n",
                b.Drive.c_str());
    // With false the sequence goes on to its end; FirstPassOfAFreshWindow() passes true to stop
    // after the first pass.
    SequenceWindow run(defaults, false);
    const double start = Now();
    // Read inside the wall-clock interval, so both cover the run and not the making of the window.
    const double processorStart = ProcessorTime();
    run.RunModal(300);
    const double processor = ProcessorTime() - processorStart;
    const double seconds = Now() - start;
    if (!run.Failure.isEmpty())
        FailWith("default run: " + run.Failure.toStdString());
    // Indexed by cell number, so the order here must stay that of the engine's cells.
    const char* passNames[engine::kCellCount] = {"cached sequential write",     "cached sequential read",
                                                 "cached random write",         "cached random read",
                                                 "non-cached sequential write", "non-cached sequential read",
                                                 "non-cached random write",     "non-cached random read"};
    std::printf("  %-28s %12s  %-18s %s\n", "pass", "elapsed us", "figure", "by the old millisecond rule");
    int figures = 0, oldFigures = 0;
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const auto& outcome = run.Outcomes[std::size_t(cell)];
        const QString old = MillisecondFigure(kDefaultRunSize, outcome.Micros);
        std::printf("  %-28s %12lld  %-18s %s (%lld ms)\n", passNames[cell], (long long)outcome.Micros,
                    qPrintable(outcome.Text), qPrintable(old), (long long)(outcome.Micros / 1000));
        // Each comparison adds 0 or 1. The old rule is counted beside the new one to show how many
        // cells would have been left without a figure.
        figures += outcome.Text.endsWith(QStringLiteral(" kb/sec"));
        oldFigures += old.endsWith(QStringLiteral(" kb/sec"));
    }
    double passSeconds = 0;
    for (const auto& outcome : run.Outcomes)
        passSeconds += double(outcome.Micros) * 1e-6;
    std::printf("  the whole run: %.1f s; processor time %.3f s, of which its two waits %.3f s; the passes' times "
                "add up to %.3f s\n\n",
                seconds, processor, run.WaitProcessorSeconds, passSeconds);
    // Passes only when each cell has a figure; the old rule's count is shown in the measure but
    // does not affect the verdict.
    b.Rows.push_back({"default run: cells with a figure (old rule: " + std::to_string(oldFigures) + ")",
                      std::to_string(figures), "8", figures == engine::kCellCount ? "PASS" : "FAIL"});
    b.Rows.push_back(
        {"default run: processor seconds of its two 5 s waits", Format("%.3f s", run.WaitProcessorSeconds), "-", "-"});
    // Allows the time of the passes and 0.3 s more. With passes of 1.2 s the limit is 1.50 s, so
    // waits that kept the processor busy for their two times 5 s would fail it.
    b.Rows.push_back({Format("default run: processor seconds of the run (passes %.3f s)", passSeconds),
                      Format("%.3f s", processor), Format("<= %.2f s", passSeconds + 0.3),
                      processor <= passSeconds + 0.3 ? "PASS" : "FAIL"});
}

void FillsAndDispatch(Bench& b)
{
    engine::BenchmarkSettings fill;
    fill.DataKind = engine::TestDataKind::Random;
    const std::vector<double> randomFill = TimeFill(fill, 51);
    {
        platform::FileDescriptor fd = Open(b.FillPath, kCreateFlags);
        // With a single byte in the file, the fill needs one read for each of the buffer's 32768
        // bytes, its slowest case. The value is also what the check below looks for.
        const unsigned char byte = 0x5a;
        if (::write(fd.Get(), &byte, 1) != 1)
            Fail("write " + b.FillPath);
        Close(fd, b.FillPath);
    }
    fill.DataKind = engine::TestDataKind::File;
    fill.SelectedFileName = QString::fromStdString(b.FillPath);
    const std::vector<double> fileFill = TimeFill(fill, 11);
    // Must run before anything else fills the buffer. The random fill came earlier, so bytes left
    // over from it would show up here as wrong content.
    const bool fileFillRight =
        std::all_of(std::begin(DataBuffer), std::end(DataBuffer), [](unsigned char c) { return c == 0x5a; });
    double start = Now();
    // 10000 rounds, so the total in seconds times 100 is microseconds a dispatch: 0.02 s prints as
    // 2.00 us.
    for (int i = 0; i < 10000; ++i)
        platform::Application->ProcessMessages();
    const double dispatch = Now() - start;
    start = Now();
    // 100000 calls, so the total in seconds times 10000 is nanoseconds a call: 0.0025 s prints as
    // 25 ns.
    for (int i = 0; i < 100000; ++i)
        Now();
    const double clock = Now() - start;
    std::printf("Message dispatch with nothing pending: %.2f us; clock_gettime: %.0f ns\n", dispatch * 100,
                clock * 10000);
    std::printf("Fills: Random best %.0f us median %.0f us; File (1 byte, 32768 reads) best %.0f us median %.0f us%s\n",
                Best(randomFill), Median(randomFill), Best(fileFill), Median(fileFill),
                fileFillRight ? "" : " (WRONG CONTENT)");
    b.Rows.push_back({"Random fill, 32768 steps (best)", Format("%.0f us", Best(randomFill)), "-", "-"});
    b.Rows.push_back({"File fill, 1-byte file (best)", Format("%.0f us", Best(fileFill)), "-",
                      fileFillRight ? "-" : "FAIL (content)"});
}

UpdateCost ProgressUpdate(Bench& b)
{
    // Progress comes every quarter of a second, hence the factor of four in the share printed
    // below: 50 us an update is 200 us a second, or 0.020 %.
    const UpdateCost update = ProgressUpdateCost(b.Window);
    std::printf("One progress update (new text, then the dispatch that repaints its cell): %.1f us more than a\n"
                "dispatch with nothing pending; at four a second %.3f %% of a pass's time\n",
                update.Micros, update.Micros * 4 / 1e6 * 100);
    if (CountingAvailable())
        std::printf("  allocations of one update (operator new / all malloc): the text %.1f / %.1f, the repaint "
                    "%.1f / %.1f\n",
                    update.TextNew, update.TextMalloc, update.PaintNew, update.PaintMalloc);
    return update;
}

void LoopAllocations(Bench& b, const UpdateCost& update)
{
    // Without counting, the rows still appear but say "not counted" and carry no verdict, so the
    // table does not claim a pass.
    if (!CountingAvailable()) {
        b.Rows.push_back({"allocations in a pass's loop", "not counted", "0", "-"});
        b.Rows.push_back({"  one progress update inside Qt: time", Format("%.1f us", update.Micros), "-", "-"});
        return;
    }
    // Large enough for tens of message dispatches and for a figure at N.
    constexpr std::int32_t kCachedBlocks = 8192;
    // Far fewer than the cached blocks, as these transfers go to the device one by one.
    constexpr std::int32_t kDirectBlocks = 256;
    b.Run.NameTestFile(QString::fromStdString(b.CachedPath));
    std::vector<PassCounts> counts = CountAllocations(b.Run, true, kCachedBlocks);
    // CountAllocations() works on the file named in the run fields, so the name is changed before
    // the non-cached round.
    b.Run.NameTestFile(QString::fromStdString(b.DirectPath));
    for (const PassCounts& c : CountAllocations(b.Run, false, kDirectBlocks))
        counts.push_back(c);
    std::printf("\nAllocations per whole pass (operator new / all malloc), N = %d blocks cached, %d non-cached,\n"
                "the window as the passes' view; the loop's are 2N minus N\n",
                kCachedBlocks, kDirectBlocks);
    long loopNew = 0, loopMalloc = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const PassCounts& c = counts[i];
        // What a pass allocates once, whatever its length, cancels out. 12 at N and 12 at 2N leave
        // 0 for the loop, while 12 and 20 leave 8 caused by the N extra blocks.
        const AllocationCounts loop = LoopCounts(c);
        // Keeps the worst pass. The absolute value matters because a pass with fewer allocations
        // at 2N gives a negative difference, which max() against 0 would hide.
        loopNew = std::max(loopNew, std::abs(loop.OperatorNew));
        loopMalloc = std::max(loopMalloc, std::abs(loop.Malloc));
        std::printf("  %-10s %-17s N: %3ld / %3ld   2N: %3ld / %3ld   loop: %ld / %ld   (\"%s\", \"%s\")\n",
                    i < 4 ? "cached" : "non-cached", c.Name, c.Small.Counts.OperatorNew, c.Small.Counts.Malloc,
                    c.Large.Counts.OperatorNew, c.Large.Counts.Malloc, loop.OperatorNew, loop.Malloc,
                    qPrintable(engine::CellText(c.Small.Result)), qPrintable(engine::CellText(c.Large.Result)));
    }
    // One allocation in the loop of a single pass is enough to fail.
    b.Rows.push_back(
        {"allocations in a pass's loop (operator new)", std::to_string(loopNew), "0", loopNew == 0 ? "PASS" : "FAIL"});
    b.Rows.push_back({"allocations in a pass's loop (any malloc)", std::to_string(loopMalloc), "0",
                      loopMalloc == 0 ? "PASS" : "FAIL"});
    b.Rows.push_back({"  one progress update inside Qt: text, repaint (malloc)",
                      Format("%.1f, ", update.TextMalloc) + Format("%.1f", update.PaintMalloc), "-", "-"});
    b.Rows.push_back({"  one progress update inside Qt: time", Format("%.1f us", update.Micros), "-", "-"});
}

} // namespace bench
