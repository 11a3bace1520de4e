#include "Sections.h"

#include "BareLoops.h"

#include "engine/Passes.h"
#include "engine/QueuedPasses.h"
#include "engine/ResultTexts.h"
#include "platform/files/TestFileGuards.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {
namespace {

// One job of the comparison: a non-cached pass of a queued profile, and
// the same job for fio.
struct Job {
    const char* name;
    const char* fioMode; // fio's --rw
    bool random;
    bool write;
    engine::PassShape shape;
};

constexpr std::int32_t kSequentialMegabytes = 512;

constexpr Job kJobs[] = {
    {"random read 4 KiB, depth 1", "randread", true, false, {4096, 1, 1}},
    {"random read 4 KiB, depth 32", "randread", true, false, {4096, 32, 1}},
    {"random write 4 KiB, depth 1", "randwrite", true, true, {4096, 1, 1}},
    {"random write 4 KiB, depth 32", "randwrite", true, true, {4096, 32, 1}},
    {"sequential read 1 MiB, depth 8", "read", false, false, {1 << 20, 8, 1}},
    {"sequential write 1 MiB, depth 8", "write", false, true, {1 << 20, 8, 1}},
};

// A run of either: seconds for the file's bytes at its bandwidth, and the
// processor seconds it used (fio's from its start to its end).
struct Measured {
    double seconds = 0;
    double processor = 0;
    int depth = 0; // ours: the depth reached
};

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// fio on the same file, size, block size and depth, with O_DIRECT, and
// O_SYNC for the writes as the non-cached passes open the file, drawing
// its random blocks as the passes do; its
// processor time is its own and its children's.
Measured RunFio(const std::string& fio, const std::string& path, std::int64_t size, const Job& job,
                const std::string& output)
{
    std::vector<std::string> words{fio,
                                   "--name=corvane",
                                   "--filename=" + path,
                                   "--size=" + std::to_string(size),
                                   "--bs=" + std::to_string(job.shape.BlockBytes),
                                   "--iodepth=" + std::to_string(job.shape.QueueDepth),
                                   "--numjobs=" + std::to_string(job.shape.Threads),
                                   std::string("--rw=") + job.fioMode,
                                   "--ioengine=io_uring",
                                   "--direct=1",
                                   "--fallocate=none",
                                   "--output-format=json",
                                   "--output=" + output};
    if (job.write)
        words.push_back("--sync=1");
    // By itself fio visits every block once; a random pass draws each one
    // anew, repeats and all. On ext4 a repeat is an overwrite without an
    // allocation, 1.6x as fast with O_SYNC: the same draws make one job.
    if (job.random)
        words.push_back("--norandommap");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, fio.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        Fail("posix_spawn " + fio);
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        FailWith("fio failed: " + words.back());
    QFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::ReadOnly))
        FailWith("fio wrote no " + output);
    const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject side = result[QStringLiteral("jobs")]
                                 .toArray()
                                 .at(0)
                                 .toObject()[QLatin1String(job.write ? "write" : "read")]
                                 .toObject();
    const double bandwidth = side[QStringLiteral("bw_bytes")].toDouble();
    if (bandwidth <= 0)
        FailWith("fio gave no bandwidth in " + output);
    return {double(size) / bandwidth, Seconds(usage.ru_utime) + Seconds(usage.ru_stime), 0};
}

Measured RunOurs(Bench& b, const Job& job)
{
    b.Run.Settings.Profile = {engine::Preset::Custom, job.shape, job.shape};
    // fio writes the same file: the pass takes it as found, not as the file it made.
    platform::ForgetCreatedFile();
    const Pass pass = job.random ? (job.write ? engine::RandomWritePass : engine::RandomReadPass)
                                 : (job.write ? engine::SequentialWritePass : engine::SequentialReadPass);
    pass(b.Run);
    // Over the timed interval, as fio's excludes what the pass does after it
    // (the holes a random write left, written after its timing).
    const engine::CellResult& outcome = b.Run.PassResult;
    const double processor = double(outcome.ProcessorUs) * 1e-6;
    const auto bytesPerSecond = outcome.BytesPerSec();
    if (!bytesPerSecond)
        FailWith(std::string(job.name) + " gave \"" + engine::CellText(outcome).toStdString() + "\"");
    return {double(b.Run.TestFileSize) / double(*bytesPerSecond), processor, outcome.DepthReached};
}

// Each job's file as the job finds it: whole for the reads, cut to nothing
// for the writes, as the passes' own opens cut it.
void Prepare(const std::string& path, std::int32_t size, const Job& job)
{
    if (!job.write) {
        if (::access(path.c_str(), F_OK) != 0 || !Whole(path, size))
            BareSequentialWrite(path, size, kCreateFlags | kDirect);
    } else if (::truncate(path.c_str(), 0) != 0 && errno != ENOENT) {
        Fail("truncate " + path);
    }
}

} // namespace

void AgainstFio(Bench& b)
{
    const std::string fio = QStandardPaths::findExecutable(QStringLiteral("fio")).toStdString();
    if (fio.empty()) {
        std::printf("Queued passes against fio: skipped, fio is not installed (make bench installs it)\n\n");
        b.Rows.push_back({"queued passes against fio", "skipped", ">= 0.95", "-"});
        return;
    }
    const std::string& path = b.DirectPath;
    const std::int32_t randomSize = b.Opts.DirectMegabytes * kMegabyte;
    // 64 MB read in 1 MiB blocks lasts some 40 ms, within this disk's
    // spread between two runs: the sequential jobs move more.
    const std::int32_t sequentialSize = std::max(randomSize, kSequentialMegabytes * kMegabyte);
    const std::string output = b.Opts.Folder + "/fio.json";
    NoteCreatedFile(output);
    const int reps = b.Opts.FioReps;
    const engine::TransferProfile saved = b.Run.Settings.Profile;
    b.Run.Cached = false;
    b.Run.NameTestFile(QString::fromStdString(path));
    std::printf("Queued passes (non-cached, O_DIRECT|O_SYNC, %d MB random, %d MB sequential, on %s) against fio "
                "--ioengine=io_uring (--norandommap for the random jobs) on the same file, %d repetitions: \"bare\" is "
                "fio, \"pass\" ours, \"again\" fio once more (the control); "
                "times are the file's bytes over each one's bandwidth\n",
                b.Opts.DirectMegabytes, sequentialSize / kMegabyte, engine::EngineKey(engine::QueuedEngine()), reps);
    for (const Job& job : kJobs) {
        const std::int32_t size = job.random ? randomSize : sequentialSize;
        b.Run.TestFileSize = size;
        Series s;
        s.Transfers = std::int32_t(size / job.shape.BlockBytes);
        std::vector<double> ourProcessor, fioProcessor;
        int depth = 0;
        for (int rep = 0; rep < reps; ++rep)
            for (int place = 0; place < 3; ++place) {
                Prepare(path, size, job);
                switch ((rep + place) % 3) {
                case 0: {
                    const Measured m = RunFio(fio, path, size, job, output);
                    s.Bare.push_back(m.seconds);
                    fioProcessor.push_back(m.processor);
                    break;
                }
                case 1: {
                    const Measured m = RunOurs(b, job);
                    s.Pass.push_back(m.seconds);
                    ourProcessor.push_back(m.processor);
                    depth = std::max(depth, m.depth);
                    s.Result = engine::CellText(b.Run.PassResult);
                    break;
                }
                default:
                    s.Again.push_back(RunFio(fio, path, size, job, output).seconds);
                }
            }
        PrintSeries(job.name, s, b.Opts.Samples);
        const double processorRatio = Median(ourProcessor) / Median(fioProcessor);
        std::printf("  %-17s depth reached %d of %d; processor time a run: ours %.3f s, fio %.3f s (medians)\n", "",
                    depth, job.shape.QueueDepth, Median(ourProcessor), Median(fioProcessor));
        AddRatio(b.Rows, std::string("ours / fio: ") + job.name, s, 0.95, "  control: fio against itself");
        b.Rows.push_back({std::string("  depth reached: ") + job.name, std::to_string(depth),
                          std::to_string(job.shape.QueueDepth), depth == job.shape.QueueDepth ? "PASS" : "FAIL"});
        b.Rows.push_back({std::string("  processor time, ours / fio: ") + job.name, Format("%.3f", processorRatio),
                          "<= 1.10", processorRatio <= 1.10 ? "PASS" : "FAIL"});
    }
    std::printf("\n");
    b.Run.Settings.Profile = saved;
    ::unlink(output.c_str());
}

} // namespace bench
