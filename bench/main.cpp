// Measures the timed passes against bare system-call loops over the same
// files, counts the allocations of a pass's loop and times the data fills.
// It reports figures against their targets and exits 0 whatever they are.
//
//   corvane-bench [--dir FOLDER] [--reps N] [--direct-reps N] [--direct-mb N] [--samples]

#include "AllocationCount.h"

#include "engine/BenchmarkSettings.h"
#include "engine/Passes.h"
#include "engine/RunFields.h"
#include "engine/TestData.h"
#include "engine/TfTesting.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/FileServices.h"

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <climits>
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
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace {

using engine::BlockSize;
using engine::DataBuffer;
using platform::FileDescriptor;
using Pass = void (*)(engine::RunFields&);

constexpr std::int32_t kMegabyte = 1 << 20;
constexpr std::int32_t kCachedSize = 256 * kMegabyte;

// As the passes open the test file; non-cached adds kDirect.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
constexpr int kCreateFlags = kOpenFlags | O_CREAT | O_TRUNC;
constexpr int kDirect = O_DIRECT | O_SYNC;

// What a failure must not leave behind on the disk.
std::vector<std::string> createdFiles;
std::string createdFolder;

void RemoveCreated()
{
    for (const std::string& file : createdFiles)
        ::unlink(file.c_str());
    createdFiles.clear();
    if (!createdFolder.empty())
        ::rmdir(createdFolder.c_str());
    createdFolder.clear();
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "corvane-bench: %s: %s\n", what.c_str(), std::strerror(errno));
    RemoveCreated();
    std::exit(1);
}

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

FileDescriptor Open(const std::string& path, int flags)
{
    FileDescriptor fd(::open(path.c_str(), flags, 0666));
    if (!fd.Valid())
        Fail("open " + path);
    return fd;
}

void Close(FileDescriptor& fd, const std::string& path)
{
    if (const int error = fd.Close()) {
        errno = error;
        Fail("close " + path);
    }
}

void ReadBlock(int fd, std::int32_t count, const std::string& path)
{
    if (::read(fd, DataBuffer, std::size_t(count)) != count)
        Fail("read " + path);
}

void WriteBlock(int fd, std::int32_t count, const std::string& path)
{
    if (::write(fd, DataBuffer, std::size_t(count)) != count)
        Fail("write " + path);
}

// The bare loops run from open to close, as the clock around a pass does.
void BareSequentialRead(const std::string& path, std::int32_t size, int flags)
{
    FileDescriptor fd = Open(path, flags);
    for (std::int32_t left = size; left > 0; left -= BlockSize)
        ReadBlock(fd.Get(), std::min(left, BlockSize), path);
    Close(fd, path);
}

void BareSequentialWrite(const std::string& path, std::int32_t size, int flags)
{
    FileDescriptor fd = Open(path, flags);
    for (std::int32_t left = size; left > 0; left -= BlockSize)
        WriteBlock(fd.Get(), std::min(left, BlockSize), path);
    Close(fd, path);
}

// The block numbers of the random read pass, from the same generator.
void BareRandomRead(const std::string& path, std::int32_t size)
{
    const auto range = std::uint16_t(size / BlockSize - 2);
    FileDescriptor fd = Open(path, kOpenFlags);
    for (std::int32_t left = size; left > 0; left -= BlockSize) {
        const off_t offset = std::int32_t(engine::RandomBelow(range)) * BlockSize;
        if (::lseek(fd.Get(), offset, SEEK_SET) != offset)
            Fail("lseek " + path);
        ReadBlock(fd.Get(), BlockSize, path);
    }
    Close(fd, path);
}

// The results window without its run sequence: the benchmark calls the
// passes on its run fields itself.
class BenchWindow : public engine::TfTesting {
public:
    using TfTesting::TfTesting;

protected:
    void FormActivate() override {}
};

// A pass, checked: an abort or a failed non-cached open would time nothing.
void RunPass(Pass pass, engine::RunFields& run, const char* name)
{
    pass(run);
    // "N/A" from a pass under 10 ms is a figure too short to show, not a failure.
    if (run.PassResult == QStringLiteral("Aborted") || (!run.Cached && run.DirectFailed)) {
        std::fprintf(stderr, "corvane-bench: %s gave \"%s\"\n", name, qPrintable(run.PassResult));
        RemoveCreated();
        std::exit(1);
    }
}

double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Sample {
    double Wall; // seconds
    double Cpu;  // of this thread, user and system
};

template <class F> Sample Measure(F&& work)
{
    const double wall = Now();
    const double cpu = ThreadCpu();
    work();
    return {Now() - wall, ThreadCpu() - cpu};
}

double Best(std::vector<double> v)
{
    return *std::min_element(v.begin(), v.end());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<Sample> Bare;
    std::vector<Sample> Pass;
    std::vector<double> Ticks; // the pass's own elapsed milliseconds
    QString Result;
    std::int32_t Transfers = 0;
    const char* Second = "pass"; // "again" in a control

    std::vector<double> Walls(const std::vector<Sample>& samples) const
    {
        std::vector<double> v;
        for (const Sample& sample : samples)
            v.push_back(sample.Wall);
        return v;
    }
    std::vector<double> Cpus(const std::vector<Sample>& samples) const
    {
        std::vector<double> v;
        for (const Sample& sample : samples)
            v.push_back(sample.Cpu);
        return v;
    }
    // Neighbours in time, so that a drift of the device cancels out.
    std::vector<double> PairRatios() const
    {
        std::vector<double> v;
        for (std::size_t i = 0; i < Bare.size(); ++i)
            v.push_back(Bare[i].Wall / Pass[i].Wall);
        return v;
    }
};

// The wall clock runs around the whole pass call: open, fill, loop, close.
// Without a pass the bare loop runs in both places: a control that shows
// how far two identical loops differ on this machine.
template <class BareLoop> Series Compare(int reps, BareLoop bare, Pass pass, engine::RunFields& run, const char* name)
{
    Series s;
    s.Transfers = (run.TestFileSize + BlockSize - 1) / BlockSize;
    for (int rep = 0; rep < reps; ++rep) {
        // Both draw the same block numbers; the order alternates so that
        // neither always runs on the other's leftovers.
        const std::uint32_t state = engine::RandomState;
        const auto runBare = [&] {
            engine::RandomState = state;
            s.Bare.push_back(Measure(bare));
        };
        const auto runPass = [&] {
            engine::RandomState = state;
            if (!pass) {
                s.Pass.push_back(Measure(bare));
                return;
            }
            s.Pass.push_back(Measure([&] { RunPass(pass, run, name); }));
            s.Ticks.push_back(run.StartTicks);
        };
        if (rep % 2 == 0) {
            runBare();
            runPass();
        } else {
            runPass();
            runBare();
        }
    }
    s.Result = pass ? run.PassResult : QStringLiteral("control");
    if (!pass) {
        s.Second = "again";
        s.Ticks.push_back(0);
    }
    return s;
}

void PrintSeries(const char* name, const Series& s, bool samples)
{
    const double n = s.Transfers;
    const double bare = Best(s.Walls(s.Bare)), pass = Best(s.Walls(s.Pass));
    const char* second = s.Second;
    const QString own = s.Result == QStringLiteral("control")
                            ? QStringLiteral("the bare loop in the pass's place")
                            : QStringLiteral("own ticks median %1 ms, \"%2\"").arg(Median(s.Ticks)).arg(s.Result);
    std::printf("  %-17s bare best %8.2f ms median %8.2f ms | %s best %8.2f ms median %8.2f ms (%s)\n", name,
                bare * 1e3, Median(s.Walls(s.Bare)) * 1e3, second, pass * 1e3, Median(s.Walls(s.Pass)) * 1e3,
                qPrintable(own));
    std::printf("  %-17s per transfer: bare %.3f us, %s %.3f us (best); ratios: of medians %.4f, "
                "median of neighbours %.4f\n",
                "", bare / n * 1e6, second, pass / n * 1e6, Median(s.Walls(s.Bare)) / Median(s.Walls(s.Pass)),
                Median(s.PairRatios()));
    const double bareCpu = Best(s.Cpus(s.Bare)), passCpu = Best(s.Cpus(s.Pass));
    std::printf("  %-17s CPU per transfer: bare %.3f us, %s %.3f us, difference %+.0f ns (best)\n", "",
                bareCpu / n * 1e6, second, passCpu / n * 1e6, (passCpu - bareCpu) / n * 1e9);
    if (!samples)
        return;
    std::printf("  %-17s bare/%s ms:", "", second);
    for (std::size_t i = 0; i < s.Bare.size(); ++i)
        std::printf(" %.1f/%.1f", s.Bare[i].Wall * 1e3, s.Pass[i].Wall * 1e3);
    std::printf("\n  %-17s CPU bare/%s ms:", "", second);
    for (std::size_t i = 0; i < s.Bare.size(); ++i)
        std::printf(" %.1f/%.1f", s.Bare[i].Cpu * 1e3, s.Pass[i].Cpu * 1e3);
    std::printf("\n");
}

// Share of the file's pages in the page cache, 0..1.
double Residency(const std::string& path)
{
    FileDescriptor fd = Open(path, O_RDONLY | O_CLOEXEC);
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

// Type and source of the filesystem that holds the folder.
std::string FilesystemOf(const std::string& folder)
{
    char resolved[PATH_MAX];
    const std::string path = ::realpath(folder.c_str(), resolved) ? resolved : folder;
    std::ifstream mounts("/proc/self/mounts");
    std::string best, description = "unknown";
    for (std::string source, point, type, rest; mounts >> source >> point >> type && std::getline(mounts, rest);) {
        const bool inside = path == point || point == "/" ||
                            (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
        if (inside && point.size() >= best.size()) {
            best = point;
            description = type + " (" + source + " on " + point + ")";
        }
    }
    return description;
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

struct Row {
    std::string Measure;
    std::string Figure;
    std::string Target;
    std::string Verdict;
};

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

Row RatioRow(const std::string& measure, const Series& s, double target)
{
    const double ratio = Best(s.Walls(s.Bare)) / Best(s.Walls(s.Pass));
    return {measure, Format("%.4f", ratio), Format(">= %.2f", target), ratio >= target ? "PASS" : "FAIL"};
}

// How far apart two runs of one loop come out: the resolution of a ratio.
Row ControlRow(const std::string& measure, const Series& s)
{
    return {measure, Format("%.4f", Best(s.Walls(s.Bare)) / Best(s.Walls(s.Pass))), "-", "-"};
}

// Time the pass can add by itself is CPU time of this thread: it never
// waits but in the transfers. Beside a device's noise this is what shows.
Row CpuRow(const std::string& measure, const Series& s)
{
    const double added = Best(s.Cpus(s.Pass)) - Best(s.Cpus(s.Bare));
    const double share = added / Best(s.Walls(s.Bare)) * 100;
    return {measure, Format("%+.2f %%", share), "-", "-"};
}

// What FormatThroughput allocates for a figure's text; "N/A" allocates none.
bench::AllocationCounts FigureTextCost(engine::RunFields& run)
{
    const std::int32_t size = run.TestFileSize;
    const std::int32_t ticks = run.StartTicks;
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

struct Options {
    std::string Folder = CORVANE_BENCH_DISK_DIR;
    int CachedReps = 21;
    int DirectReps = 11;
    std::int32_t DirectMegabytes = 64;
    bool Samples = false; // every repetition's times, in run order
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
                 "usage: corvane-bench [--dir FOLDER] [--reps N] [--direct-reps N] [--direct-mb N] [--samples]\n");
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
        else
            Usage();
    }
    return options;
}

int RunBench(engine::RunFields& run, const Options& options)
{
    if (::mkdir(options.Folder.c_str(), 0700) == 0)
        createdFolder = options.Folder;
    else if (errno != EEXIST)
        Fail("mkdir " + options.Folder);

    utsname system{};
    ::uname(&system);
    const std::string filesystem = FilesystemOf(options.Folder);
    std::printf("Machine: %ld processors online, %s, Linux %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(),
                system.release);
    std::printf("Folder:  %s, filesystem %s\n", options.Folder.c_str(), filesystem.c_str());
    if (filesystem.starts_with("tmpfs"))
        std::printf("WARNING: tmpfs caches O_DIRECT files: the non-cached figures are not a disk's.\n");
    if (!bench::CountingAvailable())
        std::printf("NOTE: sanitizer build: allocations are not counted and the times mean little.\n");
    std::printf("Times: clock_gettime(CLOCK_MONOTONIC) from open to close, around the bare loops and around\n"
                "the whole pass call (open, fill, loop, close); ratios are bare / pass of the best of the\n"
                "repetitions, bare and pass interleaved, the order alternating.\n\n");

    const std::string cachedPath = options.Folder + "/KORVA.$$$";
    const std::string directPath = options.Folder + "/KORVA-direct.$$$";
    const std::string fillPath = options.Folder + "/one-byte.dat";
    createdFiles = {cachedPath, directPath, fillPath};
    const std::int32_t directSize = options.DirectMegabytes * kMegabyte;

    // The cached file: written, synced so no write-back runs during the
    // measurements, and read once into the page cache.
    std::memset(DataBuffer, 0, sizeof DataBuffer);
    BareSequentialWrite(cachedPath, kCachedSize, kCreateFlags);
    {
        FileDescriptor fd = Open(cachedPath, kOpenFlags);
        if (::fsync(fd.Get()) != 0)
            Fail("fsync " + cachedPath);
        Close(fd, cachedPath);
    }
    BareSequentialRead(cachedPath, kCachedSize, kOpenFlags);
    const double residentBefore = Residency(cachedPath);

    run.Settings = engine::BenchmarkSettings{};
    run.AbortRequested = false;
    run.Cached = true;
    run.TestFileName = QString::fromStdString(cachedPath);
    engine::TestFilePath = cachedPath;
    run.TestFileSize = kCachedSize;

    std::printf("Cached, 256 MB file, %d repetitions (page cache residency %.1f %% before)\n", options.CachedReps,
                residentBefore * 100);
    const Series cachedSequential = Compare(
        options.CachedReps, [&] { BareSequentialRead(cachedPath, kCachedSize, kOpenFlags); },
        engine::SequentialReadPass, run, "cached sequential read");
    PrintSeries("sequential read", cachedSequential, options.Samples);
    const Series cachedRandom = Compare(
        options.CachedReps, [&] { BareRandomRead(cachedPath, kCachedSize); }, engine::RandomReadPass, run,
        "cached random read");
    PrintSeries("random read", cachedRandom, options.Samples);
    std::printf("  page cache residency after: %.1f %%\n\n", Residency(cachedPath) * 100);

    run.Cached = false;
    run.TestFileName = QString::fromStdString(directPath);
    engine::TestFilePath = directPath;
    run.TestFileSize = directSize;
    std::printf("Non-cached (O_DIRECT|O_SYNC), %d MB file, %d repetitions\n", options.DirectMegabytes,
                options.DirectReps);
    const Series directWrite = Compare(
        options.DirectReps, [&] { BareSequentialWrite(directPath, directSize, kCreateFlags | kDirect); },
        engine::SequentialWritePass, run, "non-cached sequential write");
    PrintSeries("sequential write", directWrite, options.Samples);
    const Series directRead = Compare(
        options.DirectReps, [&] { BareSequentialRead(directPath, directSize, kOpenFlags | kDirect); },
        engine::SequentialReadPass, run, "non-cached sequential read");
    PrintSeries("sequential read", directRead, options.Samples);
    std::printf("  page cache residency after: %.1f %%\n", Residency(directPath) * 100);
    const Series writeControl = Compare(
        options.DirectReps, [&] { BareSequentialWrite(directPath, directSize, kCreateFlags | kDirect); }, nullptr, run,
        "control");
    PrintSeries("write, control", writeControl, options.Samples);
    const Series readControl = Compare(
        options.DirectReps, [&] { BareSequentialRead(directPath, directSize, kOpenFlags | kDirect); }, nullptr, run,
        "control");
    PrintSeries("read, control", readControl, options.Samples);
    std::printf("\n");

    engine::BenchmarkSettings fill;
    fill.DataKind = engine::TestDataKind::Random;
    const std::vector<double> randomFill = TimeFill(fill, 51);
    {
        FileDescriptor fd = Open(fillPath, kCreateFlags);
        const unsigned char byte = 0x5a;
        if (::write(fd.Get(), &byte, 1) != 1)
            Fail("write " + fillPath);
        Close(fd, fillPath);
    }
    fill.DataKind = engine::TestDataKind::File;
    fill.SelectedFileName = QString::fromStdString(fillPath);
    const std::vector<double> fileFill = TimeFill(fill, 11);
    const bool fileFillRight =
        std::all_of(std::begin(DataBuffer), std::end(DataBuffer), [](unsigned char b) { return b == 0x5a; });
    const Sample dispatch = Measure([] {
        for (int i = 0; i < 10000; ++i)
            platform::Application->ProcessMessages();
    });
    const Sample clock = Measure([] {
        for (int i = 0; i < 100000; ++i)
            Now();
    });
    std::printf("Message dispatch with nothing pending: %.2f us wall, %.2f us CPU; clock_gettime: %.0f ns\n",
                dispatch.Wall * 100, dispatch.Cpu * 100, clock.Wall * 10000);
    std::printf("Fills: Random best %.0f us median %.0f us; File (1 byte, 32768 reads) best %.0f us median %.0f us%s\n",
                Best(randomFill), Median(randomFill), Best(fileFill), Median(fileFill),
                fileFillRight ? "" : " (WRONG CONTENT)");

    std::vector<PassCounts> counts;
    bench::AllocationCounts figureText;
    // Large enough for tens of message dispatches and for a figure at N.
    constexpr std::int32_t kCachedBlocks = 8192;
    constexpr std::int32_t kDirectBlocks = 256;
    if (bench::CountingAvailable()) {
        figureText = FigureTextCost(run);
        run.TestFileName = QString::fromStdString(cachedPath);
        engine::TestFilePath = cachedPath;
        for (const PassCounts& c : CountAllocations(run, true, kCachedBlocks))
            counts.push_back(c);
        run.TestFileName = QString::fromStdString(directPath);
        engine::TestFilePath = directPath;
        for (const PassCounts& c : CountAllocations(run, false, kDirectBlocks))
            counts.push_back(c);
        std::printf("\nAllocations per whole pass (operator new / all malloc), N = %d blocks cached, %d non-cached;\n"
                    "the loop's are 2N minus N, less a figure's text (%ld / %ld) where one gave \"N/A\"\n",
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

    RemoveCreated();

    const std::string direct = std::to_string(options.DirectMegabytes) + " MB";
    std::vector<Row> rows{
        RatioRow("cached sequential read, bare / pass", cachedSequential, 0.95),
        RatioRow("cached random read, bare / pass", cachedRandom, 0.95),
        RatioRow("non-cached sequential write (" + direct + "), bare / pass", directWrite, 0.98),
        RatioRow("non-cached sequential read (" + direct + "), bare / pass", directRead, 0.98),
        ControlRow("  control: bare / bare, the same write loop twice", writeControl),
        ControlRow("  control: bare / bare, the same read loop twice", readControl),
        CpuRow("  CPU the pass adds, of the bare write's time", directWrite),
        CpuRow("  CPU the pass adds, of the bare read's time", directRead),
    };
    if (bench::CountingAvailable()) {
        rows.push_back({"allocations in a pass's loop (operator new)", std::to_string(loopNew), "0",
                        loopNew == 0 ? "PASS" : "FAIL"});
        rows.push_back({"allocations in a pass's loop (any malloc)", std::to_string(loopMalloc), "0",
                        loopMalloc == 0 ? "PASS" : "FAIL"});
    } else {
        rows.push_back({"allocations in a pass's loop", "not counted", "0", "-"});
    }
    rows.push_back({"Random fill, 32768 steps (best)", Format("%.0f us", Best(randomFill)), "-", "-"});
    rows.push_back({"File fill, 1-byte file (best)", Format("%.0f us", Best(fileFill)), "-",
                    fileFillRight ? "-" : "FAIL (content)"});

    std::printf("\n%-52s %-12s %-9s %s\n", "measure", "figure", "target", "verdict");
    for (const Row& row : rows)
        std::printf("%-52s %-12s %-9s %s\n", row.Measure.c_str(), row.Figure.c_str(), row.Target.c_str(),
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

    engine::FixedSettings settings;
    auto* window = application.CreateForm<BenchWindow>(settings);
    window->show();
    // Let the window appear and paint before anything is timed.
    for (const double until = Now() + 0.2; Now() < until;)
        application.ProcessMessages();

    int result = 1;
    try {
        result = RunBench(*window, options);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "corvane-bench: %s\n", e.what());
        RemoveCreated();
    }
    delete window;
    return result;
}
