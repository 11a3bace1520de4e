// Measures the timed passes against bare system-call loops over the same
// files, counts the allocations of a pass's loop, shows what a default run
// times, and times the data fills. It reports figures against their targets
// and exits 0 whatever they are.
//
//   corvane-bench [--dir FOLDER] [--reps N] [--direct-reps N] [--direct-mb N] [--samples]
//
// As root it also makes ext4, xfs and btrfs on loop devices over sparse
// images in FOLDER (mkfs.xfs, mkfs.btrfs: xfsprogs, btrfs-progs) for the
// random write with the file's length set first; without root those rows
// say so.
//
// The windows paint on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise: under xvfb-run with QT_QPA_PLATFORM=xcb they paint through an
// X server, as on a desktop, which costs a paint several times more.

#include "AllocationCount.h"
#include "BareLoops.h"
#include "BenchWindows.h"
#include "LoopFilesystem.h"

#include "engine/BenchmarkSettings.h"
#include "engine/Passes.h"
#include "engine/RunFields.h"
#include "engine/TestData.h"
#include "platform/Application.h"
#include "platform/Drives.h"
#include "platform/Exceptions.h"
#include "platform/FileServices.h"
#include "platform/TestFileGuards.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace {

using bench::Fail;
using bench::FailWith;
using bench::kCreateFlags;
using bench::kDirect;
using bench::kOpenFlags;
using bench::Now;
using engine::BlockSize;
using engine::Cell;
using engine::DataBuffer;
using platform::FileDescriptor;
using Pass = void (*)(engine::RunFields&);

constexpr std::int32_t kMegabyte = 1 << 20;
constexpr std::int32_t kCachedSize = 256 * kMegabyte;
constexpr std::int32_t kDefaultRunSize = 16 * kMegabyte;
// Progress shows from half a second into a pass, then every quarter.
constexpr double kProgressAfter = 0.5;
// A pass long enough for three progress updates.
constexpr double kLongPass = 1.1;

double Best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

double Longest(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Format(const char* format, double value)
{
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One timed pass: its elapsed time by its own clock, and its figure.
struct Timed {
    double Seconds;
    QString Result;
};

// A pass, checked: an abort or a refused non-cached open would time nothing
// (a failed transfer raises).
Timed TimePass(Pass pass, engine::RunFields& run, const char* name)
{
    pass(run);
    if (run.PassResult == QStringLiteral("Aborted") ||
        run.Outcomes[std::size_t(run.CurrentCell)].Reason != engine::NoFigure::None)
        FailWith(std::string(name) + " gave \"" + run.PassResult.toStdString() + "\"");
    return {double(run.StartTicks) * 1e-6, run.PassResult};
}

// Seconds of each repetition's timed interval: the bare loop, the pass,
// and the bare loop again in the pass's company, the control.
struct Series {
    std::vector<double> Bare;
    std::vector<double> Pass;
    std::vector<double> Again;
    QString Result;
    long Progress = 0; // progress updates the passes showed, all repetitions
    std::int32_t Transfers = 0;

    double Ratio() const { return Best(Bare) / Best(Pass); }
    // How far two runs of one loop come apart here: the resolution of Ratio.
    double Control() const { return Best(Bare) / Best(Again); }
    // The same from each repetition's own three, so that a drift of the
    // device between repetitions cancels out.
    double NeighbourRatio() const { return MedianOfQuotients(Bare, Pass); }
    double NeighbourControl() const { return MedianOfQuotients(Bare, Again); }

private:
    static double MedianOfQuotients(const std::vector<double>& a, const std::vector<double>& b)
    {
        std::vector<double> q;
        for (std::size_t i = 0; i < a.size(); ++i)
            q.push_back(a[i] / b[i]);
        return Median(q);
    }
};

// Each repetition runs the three from one generator state, in an order
// that rotates so that each takes every place once in three: none always
// runs on another's leftovers, and a drift of the device cancels out.
template <class BareLoop, class TimedPass> Series Compare(int reps, std::int32_t size, BareLoop bare, TimedPass pass)
{
    Series s;
    s.Transfers = (size + BlockSize - 1) / BlockSize;
    for (int rep = 0; rep < reps; ++rep) {
        const std::uint32_t state = engine::RandomState;
        for (int place = 0; place < 3; ++place) {
            engine::RandomState = state;
            switch ((rep + place) % 3) {
            case 0:
                s.Bare.push_back(bare());
                break;
            case 1: {
                const Timed timed = pass();
                s.Pass.push_back(timed.Seconds);
                s.Result = timed.Result;
                break;
            }
            default:
                s.Again.push_back(bare());
            }
        }
    }
    return s;
}

void PrintSeries(const char* name, const Series& s, bool samples)
{
    std::printf("  %-17s bare %8.2f ms (median %8.2f) | pass %8.2f ms (median %8.2f) | again %8.2f ms (median %8.2f)\n",
                name, Best(s.Bare) * 1e3, Median(s.Bare) * 1e3, Best(s.Pass) * 1e3, Median(s.Pass) * 1e3,
                Best(s.Again) * 1e3, Median(s.Again) * 1e3);
    std::printf("  %-17s bare / pass %.4f, control %.4f (repetitions' own: %.4f, %.4f); per transfer bare %.3f us, "
                "pass %.3f us; \"%s\"\n",
                "", s.Ratio(), s.Control(), s.NeighbourRatio(), s.NeighbourControl(), Best(s.Bare) / s.Transfers * 1e6,
                Best(s.Pass) / s.Transfers * 1e6, qPrintable(s.Result));
    if (!samples)
        return;
    std::printf("  %-17s bare/pass/again ms:", "");
    for (std::size_t i = 0; i < s.Bare.size(); ++i)
        std::printf(" %.1f/%.1f/%.1f", s.Bare[i] * 1e3, s.Pass[i] * 1e3, s.Again[i] * 1e3);
    std::printf("\n");
}

// What the progress machinery did in a series' passes.
void PrintProgress(const Series& s)
{
    const double longest = Longest(s.Pass);
    std::printf("  %-17s progress armed (the window is the passes' view): shown %ld times in %zu passes", "",
                s.Progress, s.Pass.size());
    if (s.Progress == 0)
        std::printf(", none could be: the longest pass took %.0f ms, progress shows after %.0f ms\n", longest * 1e3,
                    kProgressAfter * 1e3);
    else
        std::printf(" (longest pass %.0f ms)\n", longest * 1e3);
}

struct Row {
    std::string Measure;
    std::string Figure;
    std::string Target;
    std::string Verdict;
};

// The ratio against its target, read at the resolution its control shows.
std::string Judge(double ratio, double control, double target)
{
    const double noise = std::fabs(1 - control);
    // A pass cannot beat its own transfers: a lead past the control's
    // distance is the device's spread, which a single control undersells.
    if (ratio > 1 + std::max(noise, 0.01))
        return "PASS (pass ahead by more than the control: device noise)";
    if (ratio >= target)
        return "PASS";
    if (target - ratio < noise)
        return Format("within noise (short by %.4f,", target - ratio) + Format(" control off by %.4f)", noise);
    return "FAIL";
}

void AddRatio(std::vector<Row>& rows, const std::string& measure, const Series& s, double target,
              const char* control = "  control: the bare loop against itself")
{
    rows.push_back(
        {measure, Format("%.4f", s.Ratio()), Format(">= %.2f", target), Judge(s.Ratio(), s.Control(), target)});
    rows.push_back({control, Format("%.4f", s.Control()), "-", "-"});
}

// Share of the file's pages in the page cache, 0..1.
double Residency(const std::string& path)
{
    FileDescriptor fd = bench::Open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        Fail("fstat " + path);
    if (st.st_size == 0)
        return 0;
    const auto size = std::size_t(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.Get(), 0);
    if (map == MAP_FAILED)
        Fail("mmap " + path);
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    if (::mincore(map, size, pages.data()) != 0)
        Fail("mincore " + path);
    ::munmap(map, size);
    const auto resident = std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
    return double(resident) / double(pages.size());
}

// Whether every byte of the file up to its length has blocks on the disk.
bool Whole(const std::string& path, std::int32_t size)
{
    FileDescriptor fd = bench::Open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        Fail("fstat " + path);
    return st.st_size == size && std::int64_t(st.st_blocks) * 512 >= size && ::lseek(fd.Get(), 0, SEEK_HOLE) == size;
}

std::string CpuModel()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.starts_with("model name")) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown";
}

struct Filesystem {
    std::string Type = "unknown";
    std::string Source = "unknown";
    std::string MountPoint;
};

// The filesystem that holds the folder.
Filesystem FilesystemOf(const std::string& folder)
{
    char resolved[PATH_MAX];
    const std::string path = ::realpath(folder.c_str(), resolved) ? resolved : folder;
    std::ifstream mounts("/proc/self/mounts");
    Filesystem best;
    for (std::string source, point, type, rest; mounts >> source >> point >> type && std::getline(mounts, rest);) {
        const bool inside = path == point || point == "/" ||
                            (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
        if (inside && point.size() >= best.MountPoint.size())
            best = {type, source, point};
    }
    return best;
}

std::int64_t FreeBytes(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        Fail("statvfs " + folder);
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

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
    bench::SequenceWindow window(settings, true);
    window.RunModal(60);
    const auto& first = window.Outcomes[std::size_t(Cell::CachedSequentialWrite)];
    if (!window.Failure.isEmpty() || !first.Done || !first.Text.endsWith(QStringLiteral(" kb/sec")))
        FailWith("first pass of a fresh window: \"" + first.Text.toStdString() + "\" " + window.Failure.toStdString());
    return {double(first.Micros) * 1e-6, first.Text};
}

// The same pass as the run sequence started it before its first paint, with
// nothing painted before the start time: the first dispatch inside the
// timing paints the whole window.
Timed FirstPassBeforeTheFirstPaint(const engine::SettingsSource& settings, const std::string& path)
{
    bench::BenchWindow window(settings);
    window.show();
    window.Settings = settings.CurrentSettings();
    window.Cached = true;
    window.NameTestFile(QString::fromStdString(path));
    window.TestFileSize = kDefaultRunSize;
    window.View = nullptr;
    const Timed timed = TimePass(engine::SequentialWritePass, window, "first pass before the first paint");
    ::unlink(path.c_str());
    return timed;
}

// The figure a pass would have had from millisecond ticks.
QString MillisecondFigure(std::int32_t size, std::int64_t micros)
{
    const std::int64_t ms = micros / 1000;
    if (ms < 10)
        return QStringLiteral("N/A");
    return QString::number(std::int64_t(size / 1024) * 1000 / ms) + QStringLiteral(" kb/sec");
}

// What FormatThroughput allocates for a figure's text; "N/A" allocates none.
bench::AllocationCounts FigureTextCost(engine::RunFields& run)
{
    const std::int32_t size = run.TestFileSize;
    const std::int64_t ticks = run.StartTicks;
    const QString result = run.PassResult;
    run.TestFileSize = kCachedSize;
    run.StartTicks = 1000;
    bench::StartCounting();
    engine::FormatThroughput(run);
    const bench::AllocationCounts counts = bench::StopCounting();
    run.TestFileSize = size;
    run.StartTicks = ticks;
    run.PassResult = result;
    return counts;
}

struct Counted {
    bench::AllocationCounts Counts;
    QString Result;
};

struct PassCounts {
    const char* Name;
    Counted Small; // TestFileSize = N blocks
    Counted Large; // 2N blocks
};

Counted CountPass(Pass pass, engine::RunFields& run, std::int32_t size)
{
    run.TestFileSize = size;
    bench::StartCounting();
    pass(run);
    const bench::AllocationCounts counts = bench::StopCounting();
    return {counts, run.PassResult};
}

// The loop's allocations are the difference between a pass over N blocks
// and one over 2N; what a pass allocates outside its loop cancels out, as
// long as the figure's text is counted apart ("N/A" allocates none).
std::vector<PassCounts> CountAllocations(engine::RunFields& run, bool cached, std::int32_t blocks)
{
    const struct {
        const char* name;
        Pass pass;
    } passes[] = {{"sequential write", engine::SequentialWritePass},
                  {"sequential read", engine::SequentialReadPass},
                  {"random write", engine::RandomWritePass},
                  {"random read", engine::RandomReadPass}};
    run.Cached = cached;
    for (const auto& p : passes) // first calls, uncounted
        CountPass(p.pass, run, 2 * blocks * BlockSize);
    std::vector<PassCounts> counts;
    for (const auto& p : passes)
        counts.push_back({p.name, CountPass(p.pass, run, blocks * BlockSize), {}});
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i].Large = CountPass(passes[i].pass, run, 2 * blocks * BlockSize);
    return counts;
}

// One progress update as a pass makes it: the cell's new text, then the
// dispatch that repaints the cell. The dispatch with nothing to paint is
// taken away, so what is left is Qt's label and its repaint.
struct UpdateCost {
    double Micros = 0;
    double TextNew = 0, TextMalloc = 0;   // per update, in ShowProgress
    double PaintNew = 0, PaintMalloc = 0; // per update, in the dispatch
};

UpdateCost ProgressUpdateCost(bench::BenchWindow& window)
{
    constexpr int kUpdates = 200;
    const Cell cell = Cell::CachedSequentialRead;
    platform::TApplication& app = *platform::Application;
    const auto update = [&](int i) {
        window.ShowProgress(cell, i % 101);
        app.ProcessMessages();
    };
    for (int i = 0; i < kUpdates; ++i) // the glyphs and the paths, once
        update(i);
    double start = Now();
    for (int i = 0; i < kUpdates; ++i)
        app.ProcessMessages();
    const double idle = Now() - start;
    start = Now();
    for (int i = 0; i < kUpdates; ++i)
        update(i);
    const double busy = Now() - start;

    UpdateCost cost;
    cost.Micros = (busy - idle) / kUpdates * 1e6;
    if (!bench::CountingAvailable())
        return cost;
    bench::StartCounting();
    for (int i = 0; i < kUpdates; ++i)
        app.ProcessMessages();
    const bench::AllocationCounts quiet = bench::StopCounting();
    long textNew = 0, textMalloc = 0, paintNew = 0, paintMalloc = 0;
    for (int i = 0; i < kUpdates; ++i) {
        bench::StartCounting();
        window.ShowProgress(cell, i % 101);
        const bench::AllocationCounts text = bench::StopCounting();
        bench::StartCounting();
        app.ProcessMessages();
        const bench::AllocationCounts paint = bench::StopCounting();
        textNew += text.OperatorNew, textMalloc += text.Malloc;
        paintNew += paint.OperatorNew, paintMalloc += paint.Malloc;
    }
    cost.TextNew = double(textNew) / kUpdates, cost.TextMalloc = double(textMalloc) / kUpdates;
    cost.PaintNew = double(paintNew - quiet.OperatorNew) / kUpdates;
    cost.PaintMalloc = double(paintMalloc - quiet.Malloc) / kUpdates;
    return cost;
}

// How far setting the length first moves the random write's figure,
// against how far two runs of the same loop differ here.
std::string ChangeVerdict(const Series& s)
{
    const double noise = std::max(std::fabs(1 - s.Control()), std::fabs(1 - s.NeighbourControl()));
    const double change = std::max(std::fabs(1 - s.Ratio()), std::fabs(1 - s.NeighbourRatio()));
    const std::string figures = Format(" (best %+.1f %%, ", (s.Ratio() - 1) * 100) +
                                Format("repetitions' own %+.1f %%; ", (s.NeighbourRatio() - 1) * 100) +
                                Format("noise %.1f %%)", noise * 100);
    return (change <= noise ? "unchanged within noise" : "changed") + figures;
}

struct Options {
    std::string Folder = CORVANE_BENCH_DISK_DIR;
    int CachedReps = 21;
    int DirectReps = 11;
    std::int32_t DirectMegabytes = 64;
    std::int32_t LengthMegabytes = 16; // the random writes with and without the length set first
    bool Samples = false;              // every repetition's times, in run order
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
                 "usage: corvane-bench [--dir FOLDER] [--reps N] [--direct-reps N] [--direct-mb N] [--length-mb N] "
                 "[--samples]\n");
    std::exit(2);
}

Options ParseOptions(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--samples") {
            options.Samples = true;
            continue;
        }
        if (i + 1 >= argc)
            Usage();
        const char* value = argv[++i];
        if (name == "--dir")
            options.Folder = value;
        else if (name == "--reps")
            options.CachedReps = std::max(1, std::atoi(value));
        else if (name == "--direct-reps")
            options.DirectReps = std::max(1, std::atoi(value));
        else if (name == "--direct-mb")
            options.DirectMegabytes = std::clamp(std::atoi(value), 1, 1024);
        else if (name == "--length-mb")
            options.LengthMegabytes = std::clamp(std::atoi(value), 1, 256);
        else
            Usage();
    }
    return options;
}

// The non-cached random write as the pass makes it (its open cuts the file
// to zero, the writes lengthen it) against the same with the file's length
// set before the timing, which a filesystem that refuses writes past the end
// (fusefat) would need: in the benchmark's folder, and on ext4, xfs and
// btrfs made on loop devices.
void LengthFirstRows(const Options& options, const Filesystem& filesystem, std::vector<Row>& rows)
{
    const std::int32_t size = options.LengthMegabytes * kMegabyte;
    std::printf("Non-cached random write, %d MB: \"bare\" and \"again\" as the pass writes (from an empty file), "
                "\"pass\" with the length set first; %d repetitions\n",
                options.LengthMegabytes, options.DirectReps);
    const auto measure = [&](const std::string& place, const std::string& folder) {
        const std::string path = folder + "/KORVA-length.$$$";
        bench::NoteCreatedFile(path);
        const Series s = Compare(
            options.DirectReps, size, [&] { return bench::BareRandomWrite(path, size, kCreateFlags | kDirect, false); },
            [&] {
                return Timed{bench::BareRandomWrite(path, size, kCreateFlags | kDirect, true), QString()};
            });
        ::unlink(path.c_str());
        const double megabytes = options.LengthMegabytes;
        std::printf("  %s: %.1f MB/s as made, %.1f MB/s length first (medians)\n", place.c_str(),
                    megabytes / Median(s.Bare), megabytes / Median(s.Pass));
        PrintSeries("random write", s, options.Samples);
        rows.push_back(
            {"random write, length first / as made: " + place, Format("%.4f", s.Ratio()), "-", ChangeVerdict(s)});
        rows.push_back({"  control: as made against itself", Format("%.4f", s.Control()), "-", "-"});
    };
    measure(filesystem.Type + " (this folder)", options.Folder);
    for (const char* type : {"ext4", "xfs", "btrfs"}) {
        const bench::LoopFilesystem loop(type, options.Folder, 512);
        if (!loop.Mounted()) {
            std::printf("  %s on a loop device: skipped, %s\n", type, loop.Reason().c_str());
            rows.push_back({std::string("random write, length first / as made: ") + type + " (loop)", "skipped", "-",
                            loop.Reason()});
            continue;
        }
        measure(std::string(type) + (loop.DirectIo() ? " (loop)" : " (buffered loop)"), loop.MountPoint());
    }
    std::printf("\n");
}

int RunBench(bench::BenchWindow& window, const Options& options)
{
    engine::RunFields& run = window;
    if (::mkdir(options.Folder.c_str(), 0700) == 0)
        bench::NoteCreatedFolder(options.Folder);
    else if (errno != EEXIST)
        Fail("mkdir " + options.Folder);
    // As a run holds it: a file of the bench's own that the bare loops made
    // at a pass's name is then no live run's, and the pass makes its own.
    const platform::TestFileClaim claim(options.Folder + "/KORVA.$$$");

    utsname system{};
    ::uname(&system);
    const Filesystem filesystem = FilesystemOf(options.Folder);
    std::printf("Machine: %ld processors online, %s, Linux %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(),
                system.release);
    std::printf("Folder:  %s, filesystem %s (%s on %s)\n", options.Folder.c_str(), filesystem.Type.c_str(),
                filesystem.Source.c_str(), filesystem.MountPoint.c_str());
    if (filesystem.Type == "tmpfs")
        std::printf("WARNING: tmpfs caches O_DIRECT files: the non-cached figures are not a disk's.\n");
    if (!bench::CountingAvailable())
        std::printf("NOTE: sanitizer build: allocations are not counted and the times mean little.\n");
    std::printf("Times: each loop is timed from its first transfer to the end of its last: a pass by its own\n"
                "microsecond clock (the interval its figure comes from), a bare loop by clock_gettime around\n"
                "its loop; opens, fills and closes lie outside both. Each repetition runs the bare loop, the\n"
                "pass and the bare loop again (the control), in a rotating order. ratio = best bare / best\n"
                "pass; control = best bare / best bare again, how far one loop differs from itself here.\n"
                "Verdicts: PASS when the ratio reaches its target; \"within noise\" when it falls short by less\n"
                "than its control's distance from 1; FAIL when it falls short by more. A pass ahead of its\n"
                "bare loop by more than that distance is noted: the device's spread, not the pass's speed.\n\n");

    const std::string cachedPath = options.Folder + "/KORVA.$$$";
    const std::string directPath = options.Folder + "/KORVA-direct.$$$";
    const std::string longPath = options.Folder + "/KORVA-long.$$$";
    const std::string fillPath = options.Folder + "/one-byte.dat";
    for (const std::string& path : {cachedPath, directPath, longPath, fillPath})
        bench::NoteCreatedFile(path);
    const std::int32_t directSize = options.DirectMegabytes * kMegabyte;
    std::vector<Row> rows;

    // Passes on the window's run fields, with the window as their view, as
    // in a run: progress is armed and shows once a pass runs long enough.
    const auto comparePass = [&](int reps, auto bare, Pass pass, Cell cell, const char* name) {
        run.CurrentCell = cell;
        const long shownBefore = window.ProgressShown;
        Series s = Compare(reps, run.TestFileSize, bare, [&] { return TimePass(pass, run, name); });
        s.Progress = window.ProgressShown - shownBefore;
        return s;
    };
    run.Settings = engine::BenchmarkSettings{};
    run.AbortRequested = false;
    run.View = &window;

    // The cached file: written, synced so no write-back runs during the
    // measurements, and read once into the page cache.
    std::memset(DataBuffer, 0, sizeof DataBuffer);
    bench::BareSequentialWrite(cachedPath, kCachedSize, kCreateFlags);
    {
        FileDescriptor fd = bench::Open(cachedPath, kOpenFlags);
        if (::fsync(fd.Get()) != 0)
            Fail("fsync " + cachedPath);
        bench::Close(fd, cachedPath);
    }
    bench::BareSequentialRead(cachedPath, kCachedSize, kOpenFlags);
    const double residentBefore = Residency(cachedPath);

    run.Cached = true;
    run.NameTestFile(QString::fromStdString(cachedPath));
    run.TestFileSize = kCachedSize;
    std::printf("Cached, 256 MB file, %d repetitions (page cache residency %.1f %% before)\n", options.CachedReps,
                residentBefore * 100);
    const Series cachedSequential = comparePass(
        options.CachedReps, [&] { return bench::BareSequentialRead(cachedPath, kCachedSize, kOpenFlags); },
        engine::SequentialReadPass, Cell::CachedSequentialRead, "cached sequential read");
    PrintSeries("sequential read", cachedSequential, options.Samples);
    PrintProgress(cachedSequential);
    const Series cachedRandom = comparePass(
        options.CachedReps, [&] { return bench::BareRandomRead(cachedPath, kCachedSize, kOpenFlags); },
        engine::RandomReadPass, Cell::CachedRandomRead, "cached random read");
    PrintSeries("random read", cachedRandom, options.Samples);
    PrintProgress(cachedRandom);

    // What the transfer latencies cost where a transfer is shortest: the
    // same pass without its clock read around each transfer stands in for
    // the bare loop, and against itself for the control.
    std::printf("Latencies, cached, 256 MB file, %d repetitions: \"bare\" is the pass without them, \"pass\" with\n",
                options.CachedReps);
    const auto withoutLatencies = [&](Pass pass, const char* name) {
        return [&run, pass, name] { return TimePass(pass, run, name).Seconds; };
    };
    const Series latencySequential = comparePass(
        options.CachedReps,
        withoutLatencies(engine::without_latencies::SequentialReadPass, "sequential read without latencies"),
        engine::SequentialReadPass, Cell::CachedSequentialRead, "cached sequential read");
    PrintSeries("sequential read", latencySequential, options.Samples);
    const Series latencyRandom =
        comparePass(options.CachedReps,
                    withoutLatencies(engine::without_latencies::RandomReadPass, "random read without latencies"),
                    engine::RandomReadPass, Cell::CachedRandomRead, "cached random read");
    PrintSeries("random read", latencyRandom, options.Samples);
    const engine::LatencySummary& latency = run.Outcomes[std::size_t(Cell::CachedRandomRead)].Latency;
    std::printf("  %-17s the last random read's transfers: min %.3f us, p50 %.3f, p99 %.3f, max %.3f\n", "",
                latency.Min / 1e3, latency.P50 / 1e3, latency.P99 / 1e3, latency.Max / 1e3);
    std::printf("  page cache residency after: %.1f %%\n\n", Residency(cachedPath) * 100);
    ::unlink(cachedPath.c_str());
    AddRatio(rows, "cached sequential read (256 MB), bare / pass", cachedSequential, 0.95);
    AddRatio(rows, "cached random read (256 MB), bare / pass", cachedRandom, 0.95);
    AddRatio(rows, "cached sequential read (256 MB), without / with latencies", latencySequential, 0.95,
             "  control: the pass without latencies against itself");
    AddRatio(rows, "cached random read (256 MB), without / with latencies", latencyRandom, 0.95,
             "  control: the pass without latencies against itself");

    const std::string direct = std::to_string(options.DirectMegabytes) + " MB";
    run.Cached = false;
    run.NameTestFile(QString::fromStdString(directPath));
    run.TestFileSize = directSize;
    std::printf("Non-cached (O_DIRECT|O_SYNC), %s file, %d repetitions\n", direct.c_str(), options.DirectReps);
    const Series directWrite = comparePass(
        options.DirectReps, [&] { return bench::BareSequentialWrite(directPath, directSize, kCreateFlags | kDirect); },
        engine::SequentialWritePass, Cell::DirectSequentialWrite, "non-cached sequential write");
    PrintSeries("sequential write", directWrite, options.Samples);
    PrintProgress(directWrite);
    const Series directRead = comparePass(
        options.DirectReps, [&] { return bench::BareSequentialRead(directPath, directSize, kOpenFlags | kDirect); },
        engine::SequentialReadPass, Cell::DirectSequentialRead, "non-cached sequential read");
    PrintSeries("sequential read", directRead, options.Samples);
    PrintProgress(directRead);
    // Written by a sequential write: every read below reaches the device.
    const bool whole = Whole(directPath, directSize);
    const Series directRandom = comparePass(
        options.DirectReps, [&] { return bench::BareRandomRead(directPath, directSize, kOpenFlags | kDirect); },
        engine::RandomReadPass, Cell::DirectRandomRead, "non-cached random read");
    PrintSeries("random read", directRandom, options.Samples);
    PrintProgress(directRandom);
    std::printf("  the file under the random reads: %s; page cache residency after: %.1f %%\n\n",
                whole ? "whole, no hole" : "NOT WHOLE", Residency(directPath) * 100);
    AddRatio(rows, "non-cached sequential write (" + direct + "), bare / pass", directWrite, 0.95);
    AddRatio(rows, "non-cached sequential read (" + direct + "), bare / pass", directRead, 0.95);
    AddRatio(rows, "non-cached random read (" + direct + ", whole file), bare / pass", directRandom, 0.95);
    if (!whole)
        rows.push_back({"  the file under the random reads was not whole", "-", "-", "FAIL"});
    LengthFirstRows(options, filesystem, rows);

    // A cached pass of 256 MB is over before progress can show; a
    // non-cached read long enough shows it a few times.
    const double perMegabyte = Best(directRead.Bare) / options.DirectMegabytes;
    const std::int64_t wantedMegabytes = std::int64_t(std::ceil(kLongPass / perMegabyte / 32)) * 32;
    const auto longSize = std::int32_t(std::clamp<std::int64_t>(wantedMegabytes, 32, 1024) * kMegabyte);
    const int longReps = std::max(3, (options.DirectReps + 1) / 2);
    if (FreeBytes(options.Folder) < std::int64_t(longSize) + 1024LL * kMegabyte) {
        std::printf("Progress on a long pass: skipped, not %d MB free beside a margin of 1 GB\n\n",
                    longSize / kMegabyte);
        rows.push_back({"non-cached sequential read with progress shown", "skipped", ">= 0.95", "-"});
    } else {
        bench::BareSequentialWrite(longPath, longSize, kCreateFlags | kDirect);
        run.NameTestFile(QString::fromStdString(longPath));
        run.TestFileSize = longSize;
        std::printf("Progress on a long pass: non-cached sequential read of %d MB, %d repetitions\n",
                    longSize / kMegabyte, longReps);
        const Series longRead = comparePass(
            longReps, [&] { return bench::BareSequentialRead(longPath, longSize, kOpenFlags | kDirect); },
            engine::SequentialReadPass, Cell::DirectSequentialRead, "long non-cached sequential read");
        PrintSeries("sequential read", longRead, options.Samples);
        PrintProgress(longRead);
        std::printf("  %-17s the cell's text after the last pass: \"%s\"\n\n", "", qPrintable(window.Label13->text()));
        ::unlink(longPath.c_str());
        AddRatio(rows,
                 Format("non-cached sequential read (%.0f MB, ", double(longSize / kMegabyte)) +
                     Format("%.1f progress updates a pass)", double(longRead.Progress) / longReps),
                 longRead, 0.95);
    }

    // Runs of the real sequence, in results windows of their own, on a
    // drive c of their own.
    char driveTemplate[PATH_MAX];
    std::snprintf(driveTemplate, sizeof driveTemplate, "%s/drive-XXXXXX", options.Folder.c_str());
    if (!::mkdtemp(driveTemplate))
        Fail("mkdtemp " + options.Folder);
    const std::string drive = driveTemplate;
    const std::string driveTestFile = drive + "/KORVA.$$$";
    bench::NoteCreatedFolder(drive);
    bench::NoteCreatedFile(driveTestFile);
    platform::InstallDriveTable({{'c', drive, filesystem.Type, filesystem.Source}});
    const engine::FixedSettings defaults; // drive c, 16mb, Zeroes
    std::memset(DataBuffer, 0, sizeof DataBuffer);

    const auto bareFirstWrite = [&] {
        ::unlink(driveTestFile.c_str());
        const double seconds = bench::BareSequentialWrite(driveTestFile, kDefaultRunSize, kCreateFlags);
        ::unlink(driveTestFile.c_str());
        return seconds;
    };
    std::printf("First pass of a run (cached sequential write, 16 MB), %d repetitions\n", options.CachedReps);
    const Series firstPass =
        Compare(options.CachedReps, kDefaultRunSize, bareFirstWrite, [&] { return FirstPassOfAFreshWindow(defaults); });
    PrintSeries("fresh window", firstPass, options.Samples);
    const Series firstPassBefore = Compare(options.CachedReps, kDefaultRunSize, bareFirstWrite,
                                           [&] { return FirstPassBeforeTheFirstPaint(defaults, driveTestFile); });
    PrintSeries("before its paint", firstPassBefore, options.Samples);
    std::printf("  %-17s (\"fresh window\": a results window made and shown for each pass, its own run sequence\n"
                "  %-17s started by its first paint and aborted after the first pass; \"before its paint\": the\n"
                "  %-17s pass run on a window just shown, nothing painted before its start, as runs began before)\n\n",
                "", "", "");
    AddRatio(rows, "first pass of a run in a fresh window (16 MB), bare / pass", firstPass, 0.95);
    rows.push_back(
        {"  the same, started before the window's first paint", Format("%.4f", firstPassBefore.Ratio()), "-", "-"});

    std::printf("Default run: the run sequence on drive c = %s, 16mb, Zeroes, its two 5 s waits included\n",
                drive.c_str());
    bench::SequenceWindow defaultRun(defaults, false);
    const double runStart = Now();
    const double runProcessorStart = bench::ProcessorTime();
    defaultRun.RunModal(300);
    const double runProcessor = bench::ProcessorTime() - runProcessorStart;
    const double runSeconds = Now() - runStart;
    if (!defaultRun.Failure.isEmpty())
        FailWith("default run: " + defaultRun.Failure.toStdString());
    const char* passNames[engine::kCellCount] = {"cached sequential write",     "cached sequential read",
                                                 "cached random write",         "cached random read",
                                                 "non-cached sequential write", "non-cached sequential read",
                                                 "non-cached random write",     "non-cached random read"};
    std::printf("  %-28s %12s  %-18s %s\n", "pass", "elapsed us", "figure", "by the old millisecond rule");
    int figures = 0, oldFigures = 0;
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const auto& outcome = defaultRun.Outcomes[std::size_t(cell)];
        const QString old = MillisecondFigure(kDefaultRunSize, outcome.Micros);
        std::printf("  %-28s %12lld  %-18s %s (%lld ms)\n", passNames[cell], (long long)outcome.Micros,
                    qPrintable(outcome.Text), qPrintable(old), (long long)(outcome.Micros / 1000));
        figures += outcome.Text.endsWith(QStringLiteral(" kb/sec"));
        oldFigures += old.endsWith(QStringLiteral(" kb/sec"));
    }
    double passSeconds = 0;
    for (const auto& outcome : defaultRun.Outcomes)
        passSeconds += double(outcome.Micros) * 1e-6;
    std::printf("  the whole run: %.1f s; processor time %.3f s, of which its two waits %.3f s; the passes' times "
                "add up to %.3f s\n\n",
                runSeconds, runProcessor, defaultRun.WaitProcessorSeconds, passSeconds);
    rows.push_back({"default run: cells with a figure (old rule: " + std::to_string(oldFigures) + ")",
                    std::to_string(figures), "8", figures == engine::kCellCount ? "PASS" : "FAIL"});
    rows.push_back({"default run: processor seconds of its two 5 s waits",
                    Format("%.3f s", defaultRun.WaitProcessorSeconds), "-", "-"});
    rows.push_back({Format("default run: processor seconds of the run (passes %.3f s)", passSeconds),
                    Format("%.3f s", runProcessor), Format("<= %.2f s", passSeconds + 0.3),
                    runProcessor <= passSeconds + 0.3 ? "PASS" : "FAIL"});

    engine::BenchmarkSettings fill;
    fill.DataKind = engine::TestDataKind::Random;
    const std::vector<double> randomFill = TimeFill(fill, 51);
    {
        FileDescriptor fd = bench::Open(fillPath, kCreateFlags);
        const unsigned char byte = 0x5a;
        if (::write(fd.Get(), &byte, 1) != 1)
            Fail("write " + fillPath);
        bench::Close(fd, fillPath);
    }
    fill.DataKind = engine::TestDataKind::File;
    fill.SelectedFileName = QString::fromStdString(fillPath);
    const std::vector<double> fileFill = TimeFill(fill, 11);
    const bool fileFillRight =
        std::all_of(std::begin(DataBuffer), std::end(DataBuffer), [](unsigned char b) { return b == 0x5a; });
    double start = Now();
    for (int i = 0; i < 10000; ++i)
        platform::Application->ProcessMessages();
    const double dispatch = Now() - start;
    start = Now();
    for (int i = 0; i < 100000; ++i)
        Now();
    const double clock = Now() - start;
    std::printf("Message dispatch with nothing pending: %.2f us; clock_gettime: %.0f ns\n", dispatch * 100,
                clock * 10000);
    std::printf("Fills: Random best %.0f us median %.0f us; File (1 byte, 32768 reads) best %.0f us median %.0f us%s\n",
                Best(randomFill), Median(randomFill), Best(fileFill), Median(fileFill),
                fileFillRight ? "" : " (WRONG CONTENT)");
    const UpdateCost update = ProgressUpdateCost(window);
    std::printf("One progress update (new text, then the dispatch that repaints its cell): %.1f us more than a\n"
                "dispatch with nothing pending; at four a second %.3f %% of a pass's time\n",
                update.Micros, update.Micros * 4 / 1e6 * 100);

    std::vector<PassCounts> counts;
    bench::AllocationCounts figureText;
    // Large enough for tens of message dispatches and for a figure at N.
    constexpr std::int32_t kCachedBlocks = 8192;
    constexpr std::int32_t kDirectBlocks = 256;
    if (bench::CountingAvailable()) {
        std::printf("  allocations of one update (operator new / all malloc): the text %.1f / %.1f, the repaint "
                    "%.1f / %.1f\n",
                    update.TextNew, update.TextMalloc, update.PaintNew, update.PaintMalloc);
        figureText = FigureTextCost(run);
        run.NameTestFile(QString::fromStdString(cachedPath));
        for (const PassCounts& c : CountAllocations(run, true, kCachedBlocks))
            counts.push_back(c);
        run.NameTestFile(QString::fromStdString(directPath));
        for (const PassCounts& c : CountAllocations(run, false, kDirectBlocks))
            counts.push_back(c);
        std::printf("\nAllocations per whole pass (operator new / all malloc), N = %d blocks cached, %d non-cached,\n"
                    "the window as the passes' view; the loop's are 2N minus N, less a figure's text (%ld / %ld)\n"
                    "where one gave \"N/A\"\n",
                    kCachedBlocks, kDirectBlocks, figureText.OperatorNew, figureText.Malloc);
    }
    long loopNew = 0, loopMalloc = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const PassCounts& c = counts[i];
        const bench::AllocationCounts& small = c.Small.Counts;
        const bench::AllocationCounts& large = c.Large.Counts;
        const auto text = [&](const Counted& counted) {
            return counted.Result.endsWith(QStringLiteral(" kb/sec")) ? figureText : bench::AllocationCounts{};
        };
        const long news =
            (large.OperatorNew - text(c.Large).OperatorNew) - (small.OperatorNew - text(c.Small).OperatorNew);
        const long mallocs = (large.Malloc - text(c.Large).Malloc) - (small.Malloc - text(c.Small).Malloc);
        loopNew = std::max(loopNew, std::abs(news));
        loopMalloc = std::max(loopMalloc, std::abs(mallocs));
        std::printf("  %-10s %-17s N: %3ld / %3ld   2N: %3ld / %3ld   loop: %ld / %ld   (\"%s\", \"%s\")\n",
                    i < 4 ? "cached" : "non-cached", c.Name, small.OperatorNew, small.Malloc, large.OperatorNew,
                    large.Malloc, news, mallocs, qPrintable(c.Small.Result), qPrintable(c.Large.Result));
    }
    run.View = nullptr;

    bench::RemoveCreated();

    if (bench::CountingAvailable()) {
        rows.push_back({"allocations in a pass's loop (operator new)", std::to_string(loopNew), "0",
                        loopNew == 0 ? "PASS" : "FAIL"});
        rows.push_back({"allocations in a pass's loop (any malloc)", std::to_string(loopMalloc), "0",
                        loopMalloc == 0 ? "PASS" : "FAIL"});
        rows.push_back({"  one progress update inside Qt: text, repaint (malloc)",
                        Format("%.1f, ", update.TextMalloc) + Format("%.1f", update.PaintMalloc), "-", "-"});
    } else {
        rows.push_back({"allocations in a pass's loop", "not counted", "0", "-"});
    }
    rows.push_back({"  one progress update inside Qt: time", Format("%.1f us", update.Micros), "-", "-"});
    rows.push_back({"Random fill, 32768 steps (best)", Format("%.0f us", Best(randomFill)), "-", "-"});
    rows.push_back({"File fill, 1-byte file (best)", Format("%.0f us", Best(fileFill)), "-",
                    fileFillRight ? "-" : "FAIL (content)"});

    std::printf("\n%-64s %-12s %-9s %s\n", "measure", "figure", "target", "verdict");
    for (const Row& row : rows)
        std::printf("%-64s %-12s %-9s %s\n", row.Measure.c_str(), row.Figure.c_str(), row.Target.c_str(),
                    row.Verdict.c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options options = ParseOptions(argc, argv);
    platform::TApplication application(app);
    application.Title = QStringLiteral("Corvane for Windows 95");

    const engine::FixedSettings settings;
    auto* window = application.CreateForm<bench::BenchWindow>(settings);
    window->show();
    // Let the window appear and paint before anything is timed.
    for (const double until = Now() + 0.2; Now() < until;)
        application.ProcessMessages();

    int result = 1;
    try {
        result = RunBench(*window, options);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "corvane-bench: %s\n", e.what());
        bench::RemoveCreated();
    }
    delete window;
    return result;
}
