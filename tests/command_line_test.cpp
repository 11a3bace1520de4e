// The built program run as a script would run it: no display, a folder of
// the build's disk as the drive, real signals.

#include "shell/cli/CommandLine.h"
#include "shell/cli/Commands.h"
#include "shell/cli/ManPage.h"

#include "corvane/Version.h"

#include "platform/files/Drives.h"
#include "platform/files/TestFileGuards.h"

#include "support/AnotherUser.h"
#include "support/Child.h"
#include "support/FuseMount.h"
#include "support/ProgramRun.h"
#include "support/QtPrinters.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QRegularExpression kFigure(QStringLiteral("^(\\d+ kb/sec|N/A)$"));

enum class Display { None, Offscreen };

struct Outcome {
    int status = -1;
    bool crashed = false; // ended by a signal rather than by exit()
    QByteArray out;
    QByteArray err;
};

// The program, started at once; `inChild` runs between fork and exec.
class Corvane {
public:
    explicit Corvane(const QStringList& arguments, Display display = Display::None, std::function<void()> inChild = {})
    {
        process_.setProcessEnvironment(Environment(display));
        const pid_t test = ::getpid();
        process_.setChildProcessModifier([test, inChild] {
            DieWithParent(test);
            if (inChild)
                inChild();
        });
        process_.start(QStringLiteral(CORVANE_BINARY), arguments);
        EXPECT_TRUE(process_.waitForStarted());
    }

    // Arguments as bytes, which need not be UTF-8: QProcess would encode
    // text, so the child execs them itself.
    explicit Corvane(const std::vector<std::string>& rawArguments) : raw_{std::string(CORVANE_BINARY)}
    {
        raw_.insert(raw_.end(), rawArguments.begin(), rawArguments.end());
        for (std::string& argument : raw_)
            argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        for (const QString& variable : Environment(Display::None).toStringList())
            environmentBytes_.push_back(variable.toStdString());
        for (std::string& variable : environmentBytes_)
            envp_.push_back(variable.data());
        envp_.push_back(nullptr);
        const pid_t test = ::getpid();
        process_.setChildProcessModifier([this, test] {
            DieWithParent(test);
            ::execve(argv_[0], argv_.data(), envp_.data());
            ::_exit(127);
        });
        process_.start(QStringLiteral(CORVANE_BINARY), {});
        EXPECT_TRUE(process_.waitForStarted());
    }

    void Signal(int signalNumber) { ::kill(pid_t(process_.processId()), signalNumber); }
    pid_t Pid() const { return pid_t(process_.processId()); }
    QProcess& Process() { return process_; }

    Outcome Finish()
    {
        // Short of the case's own deadline (support/Deadlines.h), to say which program it was.
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(120000)) {
            ADD_FAILURE() << "corvane did not end within 120 s";
            process_.kill();
            process_.waitForFinished();
        }
        return {process_.exitCode(), process_.exitStatus() == QProcess::CrashExit, process_.readAllStandardOutput(),
                process_.readAllStandardError()};
    }

private:
    // Without a display, and with the system's messages in English.
    static QProcessEnvironment Environment(Display display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        if (display == Display::None)
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    std::vector<std::string> raw_;
    std::vector<std::string> environmentBytes_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    QProcess process_;
};

Outcome RunCorvane(const QStringList& arguments)
{
    return Corvane(arguments).Finish();
}

// Polls until `done`; false after a minute.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 12000; ++i) {
        if (done())
            return true;
        QThread::msleep(5);
    }
    return false;
}

// The ten lines of a report, CR LF ends taken off.
QStringList ReportLines(const QByteArray& report)
{
    EXPECT_TRUE(report.endsWith("\r\n"));
    QStringList lines = QString::fromUtf8(report).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// The eight cells of a report, the cached column first.
QStringList Cells(const QStringList& lines)
{
    QStringList cached, nonCached;
    for (qsizetype row = 6; row < 10 && row < lines.size(); ++row) {
        cached << lines[row].mid(17, 15).trimmed();
        nonCached << lines[row].mid(32).trimmed();
    }
    return cached + nonCached;
}

// A folder under TestFolderRoot(), or under `root`.
class DriveFolder {
public:
    explicit DriveFolder(const QString& root = TestFolderRoot()) : dir_(root + QStringLiteral("/cli-XXXXXX")) {}
    QString Path() const { return dir_.path(); }
    QString TestFile() const { return dir_.filePath(QStringLiteral("KORVA.$$$")); }
    QStringList Entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir dir_;
};

} // namespace

// A whole run: the report on stdout, the same bytes in the --save file.
TEST(CommandLine, RunOnAFolderDrivePrintsTheReportAndLeavesNothing)
{
    std::string noDisk;
    const QString disk = DiskRoot(noDisk);
    if (disk.isEmpty())
        GTEST_SKIP() << noDisk;
    DriveFolder drive(disk);
    QTemporaryDir elsewhere;
    const QString saved = elsewhere.filePath(QStringLiteral("report.txt"));
    const Outcome run = RunCorvane({"--run", "--drive", drive.Path(), "--size", "1mb", "--save", saved});

    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QByteArray());
    const QStringList lines = ReportLines(run.out);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("Corvane for Windows 95  -  Test Results"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Drive ([D-Z]|[A-Z]{2,}):   1mb Test-File$")).match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("Test-data: Zeroes"));
    // Eight figures: microsecond timing gives even a 1 MB pass from the page cache one.
    const QRegularExpression figure(QStringLiteral("^\\d+ kb/sec$"));
    for (const QString& cell : Cells(lines))
        EXPECT_TRUE(figure.match(cell).hasMatch()) << cell.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), run.out);
    EXPECT_EQ(drive.Entries(), QStringList());
}

// A preset from the command line, end to end: the passes in its block sizes
// at its depths, on io_uring or (forced here as where io_uring is refused)
// the fallback's threads, which move the same transfers; the record and
// the report say which profile and engine ran. --settle 0 makes no pause.
TEST(CommandLine, PresetRunMovesItsBlocksAtItsDepthsAndSaysSo)
{
    SKIP_WITHOUT_DISK();
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "worker threads" : "io_uring");
        if (fallback)
            qputenv("CORVANE_ENGINE", "worker_threads");
        DriveFolder drive;
        const Outcome run = RunCorvane(
            {"--run", "--json", "--drive", drive.Path(), "--size", "16mb", "--preset", "ssd-threads", "--settle", "0"});
        qunsetenv("CORVANE_ENGINE");
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QJsonObject record = QJsonDocument::fromJson(run.out).object();
        const QJsonObject settings = record[QStringLiteral("settings")].toObject();
        EXPECT_EQ(settings[QStringLiteral("profile")].toString(), QStringLiteral("ssd-threads"));
        EXPECT_EQ(settings[QStringLiteral("settle_s")].toInt(), 0);
        const QString engine = settings[QStringLiteral("random")].toObject()[QStringLiteral("engine")].toString();
        if (fallback) {
            EXPECT_EQ(engine, QStringLiteral("worker_threads"));
        } else if (engine != QStringLiteral("io_uring")) {
            std::printf("  io_uring is refused here: %s ran\n", qPrintable(engine));
        }
        const struct {
            const char* kind;
            int block, depth, threads;
        } shapes[] = {{"sequential", 1 << 20, 8, 1}, {"random", 4096, 32, 4}};
        for (const auto& shape : shapes) {
            const QJsonObject given = settings[QLatin1String(shape.kind)].toObject();
            EXPECT_EQ(given[QStringLiteral("block_bytes")].toInt(), shape.block);
            EXPECT_EQ(given[QStringLiteral("queue_depth")].toInt(), shape.depth);
            EXPECT_EQ(given[QStringLiteral("threads")].toInt(), shape.threads);
            EXPECT_EQ(given[QStringLiteral("engine")].toString(), engine);
            for (const char* column : {"cached", "non_cached"})
                for (const char* row : {"write", "read"}) {
                    const QString pass = QStringLiteral("%1_%2").arg(QLatin1String(shape.kind), QLatin1String(row));
                    SCOPED_TRACE((QLatin1String(column) + QLatin1Char(' ') + pass).toStdString());
                    const QJsonObject cell = record[QLatin1String(column)].toObject()[pass].toObject();
                    EXPECT_TRUE(kFigure.match(cell[QStringLiteral("text")].toString()).hasMatch());
                    EXPECT_EQ(cell[QStringLiteral("bytes")].toInteger(), 16 << 20);
                    EXPECT_EQ(cell[QStringLiteral("transfers")].toInteger(), (16 << 20) / shape.block);
                    // The fallback's slots are threads: all of them at once is likely, not certain.
                    if (!fallback) {
                        EXPECT_EQ(cell[QStringLiteral("depth_reached")].toInt(), shape.depth);
                    }
                    EXPECT_GE(cell[QStringLiteral("depth_reached")].toInt(), 1);
                }
        }
        // No pause at all, by the run's own account; the filesystem is written out.
        const QJsonObject phases = record[QStringLiteral("phases")].toObject();
        EXPECT_TRUE(phases[QStringLiteral("first_wait_us")].isNull());
        EXPECT_TRUE(phases[QStringLiteral("second_wait_us")].isNull());
        EXPECT_GE(phases[QStringLiteral("settle_us")].toInteger(-1), 0);
        const QString expectedLine = QStringLiteral(" - SSD, many threads (%1)")
                                         .arg(fallback ? QStringLiteral("worker threads") : QStringLiteral("io_uring"));
        if (fallback || engine == QStringLiteral("io_uring")) {
            EXPECT_TRUE(record[QStringLiteral("drive_line")].toString().endsWith(expectedLine))
                << record[QStringLiteral("drive_line")].toString().toStdString();
        }
        EXPECT_EQ(drive.Entries(), QStringList());
    }

    // The report keeps its ten lines: the drive line names the profile, and
    // stderr its shapes and engine.
    DriveFolder drive;
    const Outcome run =
        RunCorvane({"--run", "--drive", drive.Path(), "--size", "1mb", "--preset", "ssd", "--settle", "0"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = ReportLines(run.out);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Drive ([D-Z]|[A-Z]{2,}):   1mb Test-File - SSD \\((io_uring|worker threads)\\)$"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^corvane: the passes ran on (io_uring|worker threads): sequential 1 "
                                                  "MiB at depth 8, random 4 KiB at depth 32\n$"))
                    .match(QString::fromUtf8(run.err))
                    .hasMatch())
        << run.err.toStdString();
}

// The record of a completed run: one line, its members in their order, and
// each cell's figures consistent with each other and with its text.
TEST(CommandLine, JsonRecordIsOneLineWhoseFiguresAgree)
{
    std::string noDisk;
    const QString disk = DiskRoot(noDisk);
    if (disk.isEmpty())
        GTEST_SKIP() << noDisk;
    DriveFolder drive(disk);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Outcome run = RunCorvane({"--run", "--json", "--drive", drive.Path(), "--size", "1mb", "--data", "random"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(run.out.count('\n'), 1);
    ASSERT_TRUE(run.out.endsWith('\n'));
    qsizetype at = 0;
    for (const char* member :
         {"{\"schema_version\":1,\"program\":\"Corvane\",\"version\":\"" CORVANE_VERSION "\",\"host\":",
          ",\"started\":", ",\"elapsed_s\":", ",\"status\":\"completed\",\"error\":null,\"settings\":{",
          ",\"filesystem\":{", ",\"drive_line\":", ",\"data_line\":", ",\"cached\":{", ",\"non_cached\":{"}) {
        const qsizetype next = run.out.indexOf(member, at);
        ASSERT_GE(next, at) << member << " in " << run.out.toStdString();
        at = next;
    }

    QJsonParseError error{};
    const QJsonObject report = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    EXPECT_EQ(report[QStringLiteral("host")].toString(), QSysInfo::machineHostName());
    const QDateTime started = QDateTime::fromString(report[QStringLiteral("started")].toString(), Qt::ISODate);
    EXPECT_EQ(started.timeSpec(), Qt::UTC);
    EXPECT_GE(started, before);
    EXPECT_LE(started, QDateTime::currentDateTimeUtc());
    // Two waits of five seconds each.
    EXPECT_GE(report[QStringLiteral("elapsed_s")].toDouble(), 10.0);
    const QJsonObject settings = report[QStringLiteral("settings")].toObject();
    EXPECT_EQ(settings[QStringLiteral("folder")].toString(), QFileInfo(drive.Path()).canonicalFilePath());
    EXPECT_EQ(settings[QStringLiteral("size")].toString(), QStringLiteral("1mb"));
    EXPECT_EQ(settings[QStringLiteral("data")].toString(), QStringLiteral("random"));
    EXPECT_TRUE(settings[QStringLiteral("data_file")].isNull());
    EXPECT_TRUE(settings[QStringLiteral("cd_test_file")].isNull());
    EXPECT_EQ(settings[QStringLiteral("test_file_bytes")].toInteger(), 1048576);
    EXPECT_EQ(settings[QStringLiteral("block_bytes")].toInteger(), 32768);
    const QStorageInfo storage(drive.Path());
    const QJsonObject filesystem = report[QStringLiteral("filesystem")].toObject();
    EXPECT_EQ(filesystem[QStringLiteral("type")].toString().toUtf8(), storage.fileSystemType());
    EXPECT_EQ(filesystem[QStringLiteral("source")].toString().toUtf8(), storage.device());
    EXPECT_EQ(filesystem[QStringLiteral("mount_point")].toString(), storage.rootPath());
    EXPECT_EQ(report[QStringLiteral("drive_line")].toString(),
              QStringLiteral("Drive %1:   1mb Test-File").arg(settings[QStringLiteral("drive")].toString().toUpper()));
    EXPECT_EQ(report[QStringLiteral("data_line")].toString(), QStringLiteral("Test-data: Random"));
    for (const char* column : {"cached", "non_cached"})
        for (const char* pass : {"sequential_write", "sequential_read", "random_write", "random_read"}) {
            SCOPED_TRACE(std::string(column) + " " + pass);
            const QJsonObject cell = report[QLatin1String(column)].toObject()[QLatin1String(pass)].toObject();
            EXPECT_EQ(cell.size(), 12);
            const QString text = cell[QStringLiteral("text")].toString();
            EXPECT_TRUE(kFigure.match(text).hasMatch()) << text.toStdString();
            EXPECT_EQ(cell[QStringLiteral("bytes")].toInteger(), 1048576);
            EXPECT_EQ(cell[QStringLiteral("transfers")].toInteger(), 32);
            const qint64 elapsed = cell[QStringLiteral("elapsed_us")].toInteger();
            EXPECT_GT(elapsed, 0);
            // Every byte in the series, its last interval within the pass; every
            // transfer in the histogram, from its fastest bucket to its slowest.
            const QJsonObject series = cell[QStringLiteral("series")].toObject();
            const QJsonArray intervals = series[QStringLiteral("bytes")].toArray();
            qint64 seriesBytes = 0;
            for (const QJsonValue bytes : intervals)
                seriesBytes += bytes.toInteger();
            EXPECT_EQ(seriesBytes, 1048576);
            EXPECT_LE((intervals.size() - 1) * series[QStringLiteral("interval_us")].toInteger(), elapsed);
            const QJsonArray buckets = cell[QStringLiteral("latency_histogram")].toArray();
            qint64 counted = 0, lastNs = -1;
            for (const QJsonValue bucket : buckets) {
                EXPECT_GT(bucket[0].toInteger(), lastNs);
                lastNs = bucket[0].toInteger();
                counted += bucket[1].toInteger();
            }
            EXPECT_EQ(counted, 32);
            const QJsonObject latency = cell[QStringLiteral("latency_us")].toObject();
            EXPECT_NEAR(buckets.first()[0].toDouble() / 1000, latency[QStringLiteral("min")].toDouble(),
                        latency[QStringLiteral("min")].toDouble() / 128 + 0.001);
            EXPECT_NEAR(buckets.last()[0].toDouble() / 1000, latency[QStringLiteral("max")].toDouble(),
                        latency[QStringLiteral("max")].toDouble() / 128 + 0.001);
            if (text == QStringLiteral("N/A")) {
                EXPECT_EQ(cell[QStringLiteral("reason")].toString(), QStringLiteral("too_short"));
                EXPECT_TRUE(cell[QStringLiteral("kb_per_sec")].isNull());
                EXPECT_TRUE(cell[QStringLiteral("bytes_per_sec")].isNull());
                EXPECT_TRUE(cell[QStringLiteral("iops")].isNull());
                continue;
            }
            EXPECT_TRUE(cell[QStringLiteral("reason")].isNull());
            EXPECT_EQ(QStringLiteral("%1 kb/sec").arg(cell[QStringLiteral("kb_per_sec")].toInteger()), text);
            // The figure's own rule: whole kilobytes, whole microseconds, rounded down.
            EXPECT_EQ(cell[QStringLiteral("kb_per_sec")].toInteger(), 1024 * qint64(1000000) / elapsed);
            EXPECT_EQ(cell[QStringLiteral("bytes_per_sec")].toInteger(), 1048576 * qint64(1000000) / elapsed);
            EXPECT_NEAR(cell[QStringLiteral("iops")].toDouble(), 32e6 / double(elapsed), 0.05);
            const auto us = [&](const char* name) { return latency[QLatin1String(name)].toDouble(-1); };
            EXPECT_GT(us("min"), 0);
            EXPECT_LE(us("min"), us("mean"));
            EXPECT_LE(us("mean"), us("max"));
            EXPECT_LE(us("min"), us("p50"));
            EXPECT_LE(us("p50"), us("p90"));
            EXPECT_LE(us("p90"), us("p99"));
            EXPECT_LE(us("p99"), us("max"));
            // The transfers lie inside the pass's timed interval.
            EXPECT_LE(us("mean") * 32, double(elapsed) + 1);
        }
    EXPECT_EQ(drive.Entries(), QStringList());
}

// The CD test repeated: one report or record per run, then the summary of
// the figures; the runs that have none (the write and non-cached passes)
// have no statistics.
TEST(CommandLine, RepeatedRunsEndWithASummaryOfTheirFigures)
{
    DriveFolder drive;
    const QString path = drive.Path() + QStringLiteral("/disc.iso");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4 << 20, 'x'));
    file.close();

    const Outcome plain = RunCorvane({"--run", "--cd-test", path, "--repeat", "3"});
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    const QStringList lines = QString::fromUtf8(plain.out).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 30 + 12);
    for (int report = 0; report < 3; ++report)
        EXPECT_EQ(lines[report * 10], QStringLiteral("Corvane for Windows 95  -  Test Results"));
    EXPECT_EQ(lines[30], QString());
    EXPECT_EQ(lines[31], QStringLiteral("Summary of 3 runs, 3 completed: kb/sec over the completed runs"));
    const QRegularExpression withFigures(
        QStringLiteral("^Sequential Read, Cached +\\d+ +(\\d+) +(\\d+) +\\d+\\.\\d %$"));
    EXPECT_TRUE(withFigures.match(lines[35]).hasMatch()) << lines[35].toStdString();
    EXPECT_TRUE(lines[34].startsWith(QStringLiteral("Sequential Write, Cached ")));
    EXPECT_TRUE(lines[34].endsWith(QStringLiteral(" -        -"))) << lines[34].toStdString();

    const Outcome json = RunCorvane({"--run", "--json", "--cd-test", path, "--repeat", "3"});
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    const QList<QByteArray> records = json.out.trimmed().split('\n');
    ASSERT_EQ(records.size(), 4);
    QList<qint64> figures;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject record = QJsonDocument::fromJson(records[i]).object();
        EXPECT_EQ(record[QStringLiteral("status")].toString(), QStringLiteral("completed"));
        figures << record[QStringLiteral("cached")][QStringLiteral("sequential_read")][QStringLiteral("kb_per_sec")]
                       .toInteger();
        EXPECT_EQ(record[QStringLiteral("non_cached")][QStringLiteral("random_read")][QStringLiteral("reason")],
                  QStringLiteral("not_run"));
    }
    std::sort(figures.begin(), figures.end());
    const QJsonObject summary = QJsonDocument::fromJson(records[3]).object()[QStringLiteral("summary")].toObject();
    EXPECT_EQ(summary[QStringLiteral("runs")].toInteger(), 3);
    EXPECT_EQ(summary[QStringLiteral("completed")].toInteger(), 3);
    const QJsonObject cells = summary[QStringLiteral("cells")].toObject();
    EXPECT_EQ(cells.size(), 8);
    const QJsonObject read = cells[QStringLiteral("cached.sequential_read")].toObject();
    EXPECT_EQ(read[QStringLiteral("median")].toDouble(), double(figures[1]));
    EXPECT_EQ(read[QStringLiteral("min")].toInteger(), figures[0]);
    EXPECT_EQ(read[QStringLiteral("max")].toInteger(), figures[2]);
    EXPECT_GE(read[QStringLiteral("cv")].toDouble(-1), 0.0);
    EXPECT_EQ(read[QStringLiteral("figures")].toInteger(), 3);
    const QJsonObject write = cells[QStringLiteral("non_cached.sequential_write")].toObject();
    for (const char* name : {"median", "min", "max", "cv"})
        EXPECT_TRUE(write[QLatin1String(name)].isNull()) << name;
    EXPECT_EQ(write[QStringLiteral("figures")].toInteger(), 0);
    EXPECT_EQ(drive.Entries(), QStringList(QStringLiteral("disc.iso")));
}

TEST(CommandLine, CdTestReadsTheFileAndLeavesItAsItWas)
{
    DriveFolder drive;
    const QString path = drive.Path() + QStringLiteral("/Track01.BIN");
    QByteArray bytes(100000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const Outcome run = RunCorvane({"--run", "--cd-test", path});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = ReportLines(run.out);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[2], QStringLiteral("Read testfile (CD-Test): 100000 bytes"));
    EXPECT_EQ(lines[3], QStringLiteral("Test-data: ") + path);
    const QStringList cells = Cells(lines);
    EXPECT_TRUE(kFigure.match(cells[1]).hasMatch()) << cells[1].toStdString();
    EXPECT_TRUE(kFigure.match(cells[3]).hasMatch()) << cells[3].toStdString();
    for (int i : {0, 2, 4, 5, 6, 7})
        EXPECT_EQ(cells[i], QStringLiteral("N/A")) << i;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(drive.Entries(), QStringList(QStringLiteral("Track01.BIN")));
}

// The one record on stdout of a run that did not complete.
QJsonObject RecordOf(const Outcome& run)
{
    EXPECT_EQ(run.out.count('\n'), 1) << run.out.toStdString();
    QJsonParseError error{};
    const QJsonObject record = QJsonDocument::fromJson(run.out, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return record;
}

// The run is done when Save fails: its report still reaches stdout.
TEST(CommandLine, FailedSaveExitsOneAfterTheReport)
{
    DriveFolder drive;
    const QString path = drive.Path() + QStringLiteral("/disc.iso");
    QFile(path).open(QIODevice::WriteOnly);
    const Outcome run = RunCorvane({"--run", "--cd-test", path, "--save", "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, QByteArray("corvane: Disk full.\n/dev/full: No space left on device\n"));
    EXPECT_EQ(ReportLines(run.out).size(), 10);
}

// Output that does not all reach stdout fails the program in every mode,
// as GNU's tools do: the reason on stderr, status 1.
TEST(CommandLine, OutputErrorsExitOneWithTheReason)
{
    DriveFolder drive;
    const QString disc = drive.Path() + QStringLiteral("/disc.iso");
    QFile(disc).open(QIODevice::WriteOnly);
    const QString saved = drive.Path() + QStringLiteral("/report.txt");
    const QString sink = drive.Path() + QStringLiteral("/stdout");
    const QStringList modes[] = {
        {"--version"}, {"--help"}, {"--drives"}, {"--run", "--cd-test", disc}, {"--run", "--json", "--cd-test", disc},
    };
    const struct {
        const char* what;
        std::function<void()> stdoutOf; // in the child
        QByteArray reason;
    } sinks[] = {
        {"full device",
         [] {
             const int fd = ::open("/dev/full", O_WRONLY);
             ::dup2(fd, STDOUT_FILENO);
         },
         "No space left on device"},
        {"closed", [] { ::close(STDOUT_FILENO); }, "Bad file descriptor"},
        // A file-size limit cuts the first write short; the rest fails.
        {"short write",
         [&sink] {
             const int fd = ::open(QFile::encodeName(sink).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             ::dup2(fd, STDOUT_FILENO);
             const rlimit size{8, 8};
             ::setrlimit(RLIMIT_FSIZE, &size);
         },
         "File too large"},
    };
    for (const QStringList& mode : modes)
        for (const auto& out : sinks) {
            SCOPED_TRACE(mode.join(QLatin1Char(' ')).toStdString() + ", stdout " + out.what);
            const Outcome run = Corvane(mode, Display::None, out.stdoutOf).Finish();
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(run.crashed);
            EXPECT_EQ(run.err, "corvane: write error: " + out.reason + "\n");
            if (std::string_view(out.what) == "short write") {
                EXPECT_EQ(QFileInfo(sink).size(), 8);
            }
        }

    // The report is saved all the same.
    const Outcome run =
        Corvane({"--run", "--cd-test", disc, "--save", saved}, Display::None, sinks[0].stdoutOf).Finish();
    EXPECT_EQ(run.status, 1);
    QFile report(saved);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReportLines(report.readAll()).size(), 10);
}

namespace {

// Follows the main thread of `pid` (a child of this test) from one system
// call to the next until it is about to write into a file of `folder`, and
// leaves it stopped there; its other threads run on. Empty then; else why
// it was not seen so (no tracing here: a skip; the program ended first).
std::string StopAtWriteInto(pid_t pid, const QString& folder)
{
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0)
        return std::string("no tracing of a child here: ") + std::strerror(errno);
    const QByteArray prefix = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
    ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
    for (int deliver = -1;;) {
        int status = 0;
        if (::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
            return "the program ended before it wrote into " + prefix.toStdString();
        const bool call = WSTOPSIG(status) == (SIGTRAP | 0x80);
        // A signal of its own is passed on; the stops of the tracing itself are not signals.
        deliver = call || status >> 16 != 0 ? 0 : WSTOPSIG(status);
        if (call) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY && (info.entry.nr == SYS_write || info.entry.nr == SYS_pwrite64)) {
                const QString fd = QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(info.entry.args[0]);
                if (QFile::encodeName(QFile::symLinkTarget(fd)).startsWith(prefix))
                    return {};
            }
        }
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0)
            return std::string("the program could not be followed: ") + std::strerror(errno);
    }
}

} // namespace

// A signal that ends the program while its --save report is half written
// takes the half away: a new report is gone, one it was replacing stays as
// it was. The program is held at the report's write, the signal goes to
// the thread that takes signals.
TEST(CommandLine, SignalDuringTheSaveLeavesNoHalfReport)
{
    DriveFolder drive;
    const QString disc = WriteFile(drive.Path() + QStringLiteral("/disc.iso"), QByteArray(1 << 20, 'x'));
    DriveFolder reports;
    const QString report = reports.Path() + QStringLiteral("/report.txt");
    for (const QByteArray& before : {QByteArray(), QByteArray("an earlier report\r\n")}) {
        SCOPED_TRACE(before.isEmpty() ? "a new report" : "over an earlier one");
        QFile::remove(report);
        if (!before.isEmpty())
            WriteFile(report, before);
        ProgramRun run(QStringLiteral(CORVANE_CLI_BINARY), {"--run", "--cd-test", disc, "--save", report});
        if (const std::string why = StopAtWriteInto(run.Pid(), reports.Path()); !why.empty()) {
            if (why.starts_with("no tracing"))
                GTEST_SKIP() << why;
            FAIL() << why;
        }
        run.Signal(SIGTERM);
        const ProgramRun::Outcome ended = run.Finish();
        EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.err.toStdString();
        EXPECT_EQ(reports.Entries(), before.isEmpty() ? QStringList() : QStringList(QStringLiteral("report.txt")));
        if (!before.isEmpty()) {
            QFile kept(report);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), before);
        }
    }
}

// Under nohup the hang-up is ignored, and stays so: the run goes on after
// one; a SIGTERM, which nohup leaves alone, still ends it, with its status.
TEST(CommandLine, UnderNohupTheHangUpIsIgnored)
{
    const QString nohup = QStandardPaths::findExecutable(QStringLiteral("nohup"));
    if (nohup.isEmpty())
        GTEST_SKIP() << "no nohup here";
    for (const char* program : {CORVANE_CLI_BINARY, CORVANE_BINARY}) {
        SCOPED_TRACE(program);
        DriveFolder drive;
        ProgramRun run(nohup, {QString::fromUtf8(program), "--run", "--drive", drive.Path(), "--size", "1mb"});
        // Under way once its test file is there; the first wait gives time.
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(drive.TestFile()) || run.Ended(); }));
        run.Signal(SIGHUP);
        QThread::msleep(300);
        EXPECT_FALSE(run.Ended()) << "the hang-up ended it";
        run.Signal(SIGTERM);
        const ProgramRun::Outcome ended = run.Finish();
        EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.err.toStdString();
        EXPECT_FALSE(ended.signalled);
        EXPECT_EQ(drive.Entries(), QStringList());
    }
}

// Once the run is over nothing waits for the event loop: a signal ends
// the program at once, even while its report blocks on a pipe nobody reads.
TEST(CommandLine, SignalWhileTheReportBlocksEndsTheProgramAtOnce)
{
    DriveFolder drive;
    const QString disc = drive.Path() + QStringLiteral("/disc.iso");
    WriteFile(disc, QByteArray(1 << 20, 'x'));
    const QString saved = drive.Path() + QStringLiteral("/report.txt");
    for (const auto& [signalNumber, status] :
         std::initializer_list<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signalNumber);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string block(4096, 'x');
        while (::write(ends[1], block.data(), block.size()) > 0) {
        }
        ::fcntl(ends[1], F_SETFL, 0); // full, and the program's write blocks
        const int writeEnd = ends[1];
        Corvane corvane({"--run", "--cd-test", disc, "--save", saved}, Display::None,
                        [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        ::close(ends[1]);
        // Blocked in write(1, ...): the report.
        const QString call = QStringLiteral("/proc/%1/syscall").arg(corvane.Pid());
        const QByteArray writing = QByteArray::number(SYS_write) + " 0x1 ";
        const bool blocked = WaitUntil([&] {
            QFile file(call);
            return file.open(QIODevice::ReadOnly) && file.readAll().startsWith(writing);
        });
        if (blocked)
            corvane.Signal(signalNumber);
        else
            ADD_FAILURE() << "the report never blocked";
        const Outcome run = corvane.Finish();
        ::close(ends[0]);

        EXPECT_EQ(run.status, status);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.err, QByteArray());
        EXPECT_EQ(drive.Entries(), QStringList(QStringLiteral("disc.iso")));
    }
}

// The ten lines have no room for why a cell reads "N/A": stderr says it
// after them, once for the cells of each reason.
TEST(CommandLine, WithheldFiguresAreExplainedAfterTheReport)
{
    struct ::statfs shm {};
    if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm here";
    QTemporaryDir folder(QStringLiteral("/dev/shm/corvane-test-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const Outcome run = RunCorvane({"--run", "--drive", folder.path(), "--size", "1mb"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(Cells(ReportLines(run.out)).mid(4), QStringList(4, QStringLiteral("N/A")));
    EXPECT_EQ(run.err, QByteArray("corvane: N/A in Sequential Write, Non-Cached; Sequential Read, Non-Cached; "
                                  "Random Write, Non-Cached; Random Read, Non-Cached: This filesystem keeps its files "
                                  "in memory: the pass would time memory, not a disk.\n"));
}

// What a run finds at the test file's name. A file that an earlier run of
// the user left (killed before it could remove it) is removed, said so on
// stderr, and its space counts as free; anything else refuses the run.
TEST(CommandLine, FilesAtTheTestFileNameAreRemovedOrRefused)
{
    std::string noOtherUser;
    const QString root = another_user::FixtureRoot(noOtherUser);
    struct Case {
        const char* what;
        bool otherUser;
        bool smallDisk; // a 4 MB tmpfs, where only the leftover's space makes room for 2 MB
        int status;
        const char* stderrAfterPath; // after "corvane: ...PATH"
    };
    // Where a tmpfs can be mounted, the leftover's case is on one too small
    // for the run without the leftover's space.
    const Case cases[] = {
        {"a leftover of the user's", false, true, 130, "\n"},
        {"another user's file", true, false, 1, " belongs to another user.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && root.isEmpty()) {
            std::printf("  skipped %s: %s\n", c.what, noOtherUser.c_str());
            continue;
        }
        QTemporaryDir dir((c.otherUser ? root : TestFolderRoot()) + QStringLiteral("/cli-XXXXXX"));
        std::optional<TestMount> small;
        if (c.smallDisk)
            small.emplace(dir.path());
        const bool full = small && small->Mounted();
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
        const QString testFile = dir.filePath(QStringLiteral("KORVA.$$$"));
        const QByteArray path = QFile::encodeName(testFile);
        const QByteArray bytes(full ? 3 << 20 : 4096, 'x');
        const auto plant = [&path, &bytes] {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            return fd >= 0 && ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size() &&
                           ::close(fd) == 0
                       ? 0
                       : 1;
        };
        ASSERT_EQ(c.otherUser ? another_user::Run(plant) : plant(), 0);

        Corvane corvane({"--run", "--drive", dir.path(), "--size", full ? "2mb" : "1mb"});
        if (!c.otherUser) {
            // Once the leftover is gone the run is under way: Ctrl-C spares it the waits.
            corvane.Process().setReadChannel(QProcess::StandardError);
            EXPECT_TRUE(corvane.Process().waitForReadyRead(60000));
            corvane.Signal(SIGINT);
        }
        const Outcome run = corvane.Finish();
        EXPECT_EQ(run.status, c.status);
        if (c.otherUser) {
            EXPECT_EQ(run.err, "corvane: File access denied.\n" + path + c.stderrAfterPath);
            QFile kept(testFile);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), bytes);
        } else {
            EXPECT_EQ(run.err, "corvane: removed a test file left by an earlier run: " + path + c.stderrAfterPath);
            EXPECT_EQ(ReportLines(run.out).size(), 10);
            EXPECT_FALSE(QFile::exists(testFile));
        }
    }
}

// The claim holds across namespaces: a run in a network and mount namespace
// of its own is refused while another process holds the test file's lock.
TEST(CommandLine, RunInOtherNamespacesIsRefusedWhileTheClaimIsHeld)
{
    Child probe([](int) { return ::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 ? 0 : 1; });
    if (probe.Wait() != 0)
        GTEST_SKIP() << "unshare(CLONE_NEWNET | CLONE_NEWNS) needs CAP_SYS_ADMIN, which this run lacks";
    DriveFolder drive;
    platform::TestFileClaim claim(drive.TestFile().toStdString());
    ASSERT_EQ(claim.Make(), 0);
    ASSERT_EQ(claim.Result(), platform::TestFileClaim::Held);
    Corvane corvane({"--run", "--drive", drive.Path(), "--size", "1mb"}, Display::None,
                    [] { (void)::unshare(CLONE_NEWNET | CLONE_NEWNS); });
    const Outcome run = corvane.Finish();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvane: Another benchmark run is using the test file\n" + QFile::encodeName(drive.TestFile()) +
                           ".\n\nWait until it has finished, or select a different drive.\n");
    EXPECT_EQ(drive.Entries(), QStringList{QStringLiteral("KORVA.$$$")}) << "the claim's own";
    EXPECT_EQ(platform::RemoveCreatedFile(), platform::Removal::Removed);
}

// A test file that cannot be removed (made immutable after the create, on a
// tmpfs of the test's own) is named on stderr after the run's own error;
// the record has the run's error. Another name of the test file made during
// the run (a hard link) keeps its data: named so too.
TEST(CommandLine, TestFileLeftOnTheDiskIsNamedAndFailsTheRun)
{
    if (const std::string why = NoPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    const struct {
        const char* what;
        bool json;
        bool secondName;
    } cases[] = {{"kept, the report", false, false}, {"kept, --json", true, false}, {"another name", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveFolder drive;
        TestMount mount(drive.Path());
        if (!mount.Mounted())
            GTEST_SKIP() << mount.Reason();
        const QString otherName = drive.Path() + QStringLiteral("/other-name");
        Corvane corvane(QStringList{"--run", "--drive", drive.Path(), "--size", "1mb"} +
                        (c.json ? QStringList{"--json"} : QStringList{}));
        // The wait after the first pass gives five seconds.
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(drive.TestFile()).size() == 1 << 20; }));
        bool done = false;
        if (c.secondName)
            done =
                ::link(QFile::encodeName(drive.TestFile()).constData(), QFile::encodeName(otherName).constData()) == 0;
        else
            done = SetImmutable(drive.TestFile(), true);
        if (!done)
            corvane.Signal(SIGKILL);
        const Outcome run = corvane.Finish();
        const bool left = QFile::exists(drive.TestFile());
        if (!c.secondName)
            SetImmutable(drive.TestFile(), false);
        if (!done)
            GTEST_SKIP() << "no immutable flag on this tmpfs";
        const QByteArray path = QFile::encodeName(drive.TestFile());
        EXPECT_EQ(run.status, 1);
        if (c.secondName) {
            // After it, tmpfs's reasons for the non-cached cells.
            EXPECT_TRUE(run.err.startsWith("corvane: another name of the test file was made during the run: " + path +
                                           "'s data stays on the disk\n"))
                << run.err.toStdString();
            EXPECT_FALSE(left);
            EXPECT_EQ(ReportLines(run.out).size(), 10) << "the run itself completed";
            continue;
        }
        EXPECT_EQ(run.err, "corvane: File access denied.\n" + path +
                               ": Operation not permitted\ncorvane: could not remove the test file: " + path + "\n");
        EXPECT_TRUE(left);
        if (c.json) {
            const QJsonObject record = RecordOf(run);
            EXPECT_EQ(record[QStringLiteral("status")].toString(), QStringLiteral("failed"));
            EXPECT_EQ(record[QStringLiteral("error")][QStringLiteral("message")].toString(),
                      QStringLiteral("File access denied.\n") + drive.TestFile() +
                          QStringLiteral(": Operation not permitted"));
            EXPECT_EQ(record[QStringLiteral("error")][QStringLiteral("path")].toString(),
                      QFileInfo(drive.Path()).canonicalFilePath() + QStringLiteral("/KORVA.$$$"));
        }
    }
}

// On a network filesystem the claim stays on this machine (FUSE stands in
// here: bindfs, which may be anything, as sshfs is). A second run on this
// machine is still refused by it; a file of the user's at the name may be a
// run's on another machine, so it is refused and kept, never removed.
TEST(CommandLine, OnAFolderSharedWithOtherMachinesTheTestFileIsTheClaim)
{
    DriveFolder source;
    const FuseMount bindfs(source.Path());
    if (!bindfs.Mounted()) {
        if (!bindfs.Missing())
            FAIL() << bindfs.Reason().toStdString();
        GTEST_SKIP() << bindfs.Reason().toStdString();
    }
    const QString mnt = bindfs.Point();
    const QString testFile = mnt + QStringLiteral("/KORVA.$$$");
    {
        platform::TestFileClaim claim(testFile.toStdString());
        ASSERT_EQ(claim.Make(), 0);
        ASSERT_EQ(claim.Result(), platform::TestFileClaim::HeldHere);
        const Outcome second = RunCorvane({"--run", "--drive", mnt, "--size", "1mb"});
        EXPECT_EQ(second.status, 1);
        EXPECT_TRUE(second.err.startsWith("corvane: Another benchmark run is using the test file\n"))
            << second.err.toStdString();
        EXPECT_EQ(platform::RemoveCreatedFile(), platform::Removal::Removed);
    }
    QFile mine(testFile);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    const Outcome run = RunCorvane({"--run", "--drive", mnt, "--size", "1mb"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvane: File access denied.\n" + QFile::encodeName(testFile) +
                           " may be in use by another benchmark run.\n");
    EXPECT_EQ(source.Entries(), QStringList{QStringLiteral("KORVA.$$$")});
}

// The parse only looks: a folder given as the drive is no drive of the
// table until a run takes it, and then keeps its label.
TEST(CommandLine, ParseChangesNothingAndARunTakesTheFolderAsADrive)
{
    TempDrive drive;
    const QString folder = drive.File(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::size_t before = platform::DriveTable().size();
    shell::Invocation parsed = shell::ParseCommandLine(
        {QStringLiteral("corvane"), QStringLiteral("--run"), QStringLiteral("--drive"), folder});
    ASSERT_EQ(parsed.mode, shell::Invocation::Mode::Run) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.settings.DriveLetter.isEmpty());
    EXPECT_EQ(platform::DriveTable().size(), before);

    QString error;
    ASSERT_TRUE(shell::TakeFolderDrive(parsed.settings, error)) << error.toStdString();
    EXPECT_EQ(platform::DriveTable().size(), before + 1);
    const QString label = parsed.settings.DriveLetter;
    EXPECT_FALSE(label.isEmpty());
    shell::Invocation again = shell::ParseCommandLine(
        {QStringLiteral("corvane"), QStringLiteral("--run"), QStringLiteral("--drive"), folder});
    ASSERT_TRUE(shell::TakeFolderDrive(again.settings, error));
    EXPECT_EQ(again.settings.DriveLetter, label);
    EXPECT_EQ(platform::DriveTable().size(), before + 1);
}

TEST(CommandLine, UsageErrorsExitTwoWithAReasonAndAPointerToHelp)
{
    DriveFolder drive;
    const QString file = drive.Path() + QStringLiteral("/data");
    QFile(file).open(QIODevice::WriteOnly);
    // Files whose length does not say what they hold.
    const QString fifo = drive.Path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socketFile = drive.Path() + QStringLiteral("/socket");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(socketFile).constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
    const QString longName = drive.Path() + QLatin1Char('/') + QString(300, QLatin1Char('x'));
    const struct {
        QStringList arguments;
        QString reason;
    } cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"--run", "--size", "3mb"}, "invalid size '3mb'"},
        {{"--run", "--size", "1MB"}, "invalid size '1MB'"},
        {{"--run", "--size"}, "Missing value after '--size'."},
        {{"--run", "--cd-test"}, "Missing value after '--cd-test'."},
        {{"--run", "--data", ""}, "--data needs a file name"},
        {{"--run", "--save", ""}, "--save needs a file name"},
        {{"--run", "--save", drive.Path() + QStringLiteral("/missing/report.txt")}, "--save: there is no folder"},
        {{"--run", "extra"}, "unexpected argument 'extra'"},
        {{"--run", "--drive", drive.Path() + QStringLiteral("/missing")}, "is not a folder"},
        {{"--run", "--drive", "1"}, "is not a folder"},
        {{"--run", "--cd-test", file, "--size", "1mb"}, "--size and --data do not apply to --cd-test"},
        {{"--run", "--cd-test", file, "--data", "random"}, "--size and --data do not apply to --cd-test"},
        {{"--save", file}, "--save goes with --run"},
        {{"--json"}, "--json goes with --run, --drives or --compare"},
        {{"--format", "csv"}, "--format goes with --run, --drives or --compare"},
        {{"--run", "--format", "xml"}, "invalid format 'xml': text, json or csv"},
        {{"--drives", "--format", "JSON"}, "invalid format 'JSON'"},
        {{"--run", "--json", "--format", "csv"}, "--json is --format json: it does not go with --format csv"},
        {{"--repeat", "2"}, "--repeat goes with --run"},
        {{"--drives", "--repeat", "2"}, "--repeat goes with --run"},
        {{"--run", "--repeat", "0"}, "invalid count '0' for --repeat: 1 to 100"},
        {{"--run", "--repeat", "101"}, "invalid count '101' for --repeat"},
        {{"--run", "--repeat", "two"}, "invalid count 'two' for --repeat"},
        {{"--run", "--repeat", "2", "--save", file}, "does not go with --repeat 2"},
        {{"--run", "--drives"}, "--run and --drives exclude each other"},
        {{"--run", "--start"}, "--start goes with the windows"},
        {{"--drives", "--size", "1mb"}, "--size does not go with --drives"},
        {{"--label", "rack 1"}, "--label goes with --run"},
        {{"--run", "--label", ""}, "--label needs a text"},
        {{"--compare", file}, "--compare needs two files: OLD NEW"},
        {{"--compare", file, file, "extra"}, "unexpected argument 'extra'"},
        {{"--compare", file, file, "--run"}, "--compare goes with neither --run nor --drives"},
        {{"--compare", file, file, "--drive", "c"}, "--drive does not go with --compare"},
        {{"--drives", "--preset", "ssd"}, "--preset does not go with --drives"},
        // The transfer profile's values, each named with its range.
        {{"--run", "--preset", "fast"}, "invalid preset 'fast': one of classic, ssd, ssd-q1, ssd-threads"},
        {{"--run", "--block-size", "3k"}, "invalid block size '3k' for --block-size: 4k to 8m in powers of two"},
        {{"--run", "--block-size", "16m"}, "invalid block size '16m'"},
        {{"--run", "--block-size", "2k"}, "invalid block size '2k'"},
        {{"--run", "--block-size", "4096"}, "invalid block size '4096'"},
        {{"--run", "--queue-depth", "0"}, "invalid value '0' for --queue-depth: 1 to 256"},
        {{"--run", "--queue-depth", "257"}, "invalid value '257' for --queue-depth: 1 to 256"},
        {{"--run", "--threads", "65"}, "invalid value '65' for --threads: 1 to 64"},
        {{"--run", "--threads", "many"}, "invalid value 'many' for --threads: 1 to 64"},
        {{"--run", "--settle", "601"}, "invalid value '601' for --settle: 0 to 600"},
        {{"--run", "--settle", "-1"}, "invalid value '-1' for --settle: 0 to 600"},
        // Refused before the run, naming what they are about.
        {{"--run", "--drive", "/proc"}, "/proc is not a folder a benchmark can write to"},
        {{"--run", "--drive", "/sys/kernel"}, "/sys/kernel is not a folder a benchmark can write to"},
        {{"--start", "--drive", "/proc/self"}, "/proc/self is not a folder a benchmark can write to"},
        {{"--run", "--data", "/dev/urandom"}, "/dev/urandom is not a regular file"},
        {{"--run", "--data", fifo}, fifo + " is not a regular file"},
        {{"--run", "--cd-test", socketFile}, socketFile + " is not a regular file"},
        {{"--run", "--cd-test", "/proc/self/status"}, "/proc/self/status is not a regular file"},
        {{"--run", "--cd-test", drive.Path()}, drive.Path() + " is not a regular file"},
        {{"--data", "/dev/zero", "--start"}, "/dev/zero is not a regular file"},
        {{"--run", "--save", longName}, "--save: the name is too long: " + longName},
        {{"--run", "--save", file + "/report.txt"}, "--save: there is no folder '" + file + "'"},
        {{"--run", "--save", "/proc/report.txt"}, "--save: you may not create files in the folder '/proc'"},
        {{"--run", "--save", drive.Path()}, "--save: '" + drive.Path() + "' is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = RunCorvane(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, QByteArray());
        const QList<QByteArray> lines = run.err.split('\n');
        ASSERT_EQ(lines.size(), 3) << run.err.toStdString(); // two lines and the empty rest
        EXPECT_TRUE(lines[0].startsWith("corvane: ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(c.reason.toUtf8())) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QByteArray("Try 'corvane --help' for more information."));
    }
    EXPECT_EQ(drive.Entries(), QStringList({"data", "fifo", "socket"}));
}

// Names reach the system byte for byte. One that Qt would have to carry but
// cannot (not UTF-8) is refused up front, its bytes escaped; a drive's
// folder, which the program keeps as bytes, is used as it is.
TEST(CommandLine, FileNamesAreUsedByteForByte)
{
    DriveFolder drive;
    const std::string base = QFile::encodeName(drive.Path()).toStdString();
    const auto exists = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    };
    const std::string latin1 = base + "/caf\xE9.bin";
    const std::string folder = base + "/d\xFE";
    // Qt, which cannot name them, could not remove them with the folder.
    struct Removed {
        const std::string& file;
        const std::string& folder;
        ~Removed()
        {
            ::unlink(file.c_str());
            ::rmdir(folder.c_str());
        }
    } removed{latin1, folder};
    ::close(::open(latin1.c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string shown;
    } refusals[] = {
        {"data file", {"--run", "--data", latin1}, base + "/caf\\xE9.bin"},
        {"cut short, with a newline", {"--run", "--cd-test", base + "/a\xC3\nb"}, base + "/a\\xC3\\x0Ab"},
        {"report", {"--run", "--save", base + "/r\xFF.txt"}, base + "/r\\xFF.txt"},
        {"windows", {"--data", latin1}, base + "/caf\\xE9.bin"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        const Outcome run = Corvane(c.arguments).Finish();
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_EQ(run.err.toStdString(),
                  "corvane: " + c.shown +
                      ": the name is not valid UTF-8\nTry 'corvane --help' for more information.\n");
    }
    // Neither the name given nor the one Qt would have made of it.
    EXPECT_FALSE(exists(base + "/r\xFF.txt"));
    EXPECT_FALSE(exists(base + "/r\xEF\xBF\xBD.txt"));

    // A whole run: the folder outside UTF-8 as the drive, a data file whose
    // name starts with a byte-order mark (which Qt's decoding drops), and a
    // report named outside ASCII. Its stderr is empty on a disk alone.
    std::string noDisk;
    if (DiskRoot(noDisk).isEmpty())
        GTEST_SKIP() << noDisk;
    const std::string data = base + "/\xEF\xBB\xBF"
                                    "bom.bin";
    const std::string report = base + "/r\xC3\xABport.txt";
    WriteFile(QString::fromUtf8(data), QByteArray(100, 'x'));
    const Outcome run =
        Corvane({"--run", "--drive", folder, "--size", "1mb", "--data", data, "--save", report}).Finish();
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QByteArray());
    const QStringList lines = ReportLines(run.out);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[3], QStringLiteral("Test-data: ") + QString::fromUtf8(data));
    QFile saved(QString::fromUtf8(report));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), run.out);
    EXPECT_FALSE(exists(folder + "/KORVA.$$$"));
}

namespace {

QByteArray MountTable()
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    return mounts.open(QIODevice::ReadOnly) ? mounts.readAll() : QByteArray();
}

} // namespace

// --compare's statuses: 0 with the comparison on stdout, 1 with a message
// on stderr that names the file it could not use.
TEST(CommandLine, CompareExitsOneNamingTheFileItCannotUse)
{
    DriveFolder folder;
    const QString records = WriteFile(folder.Path() + QStringLiteral("/runs.jsonl"),
                                      "{\"schema_version\":1,\"program\":\"Corvane\",\"host\":\"h\",\"status\":"
                                      "\"completed\",\"cached\":{},\"non_cached\":{}}\n");
    const QString missing = folder.Path() + QStringLiteral("/missing.jsonl");
    const Outcome done = RunCorvane({"--compare", records, records});
    EXPECT_EQ(done.status, 0) << done.err.toStdString();
    EXPECT_TRUE(done.out.startsWith("old: h, 1 run\nnew: h, 1 run\n")) << done.out.toStdString();
    EXPECT_EQ(done.err, QByteArray());
    const Outcome failed = RunCorvane({"--compare", records, missing, "--json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, QByteArray());
    EXPECT_EQ(failed.err, "corvane: cannot read " + missing.toUtf8() + ": No such file or directory\n");
}

TEST(CommandLine, HelpVersionAndDriveListOnStdout)
{
    for (const char* help : {"--help", "-h"}) {
        const Outcome run = RunCorvane({help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, QByteArray());
        EXPECT_TRUE(run.out.startsWith("Usage: corvane ")) << run.out.toStdString();
        for (const QCommandLineOption& option : shell::Options())
            EXPECT_TRUE(run.out.contains("--" + option.names().constLast().toUtf8()))
                << option.names().constLast().toStdString();
        EXPECT_EQ(run.out, shell::HelpText().toUtf8());
    }

    // The list in text and as JSON, read anew while other tests running
    // beside this one mounted or unmounted something in between.
    Outcome drives, json;
    for (int reading = 0; reading < 20; ++reading) {
        const QByteArray mounts = MountTable();
        drives = RunCorvane({"--drives"});
        json = RunCorvane({"--drives", "--json"});
        if (MountTable() == mounts)
            break;
    }

    // Drive c is the home folder; every line: letter, folder, type, free bytes.
    EXPECT_EQ(drives.status, 0);
    EXPECT_EQ(drives.err, QByteArray());
    const QList<QByteArray> lines = drives.out.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("c\t" + qgetenv("HOME") + "\t")) << lines[0].toStdString();
    const QRegularExpression shape(QStringLiteral("^([c-z]|[a-z]{2,})\t/[^\t]*\t[^\t]+\t(\\d+|-)$"));
    for (const QByteArray& line : lines)
        EXPECT_TRUE(shape.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();

    // The same drives as JSON, one a line.
    EXPECT_EQ(json.status, 0);
    const QList<QByteArray> records = json.out.trimmed().split('\n');
    ASSERT_EQ(records.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject drive = QJsonDocument::fromJson(records[i]).object();
        const QList<QByteArray> fields = lines[i].split('\t');
        EXPECT_EQ(drive[QStringLiteral("letter")].toString().toUtf8(), fields[0]);
        EXPECT_EQ(drive[QStringLiteral("folder")].toString().toUtf8(), fields[1]);
        EXPECT_EQ(drive[QStringLiteral("type")].toString().toUtf8(), fields[2]);
        EXPECT_TRUE(drive[QStringLiteral("source")].isString()) << records[i].toStdString();
        // Free bytes change from one reading to the next on a busy disk.
        if (fields[3] == "-")
            EXPECT_TRUE(drive[QStringLiteral("free_bytes")].isNull());
        else
            EXPECT_GE(drive[QStringLiteral("free_bytes")].toInteger(-1), 0);
        EXPECT_TRUE(drive[QStringLiteral("available")].isBool()) << records[i].toStdString();
    }
}

// A mount point with a tab or a line break in its name stays one line of
// the list, quoted, and is itself in the JSON.
TEST(CommandLine, DriveListQuotesTabsAndLineBreaks)
{
    DriveFolder parent;
    const QString point = parent.Path() + QStringLiteral("/tab\there\nnew\\line");
    ASSERT_TRUE(QDir().mkpath(point));
    TestMount quoting(point, {.source = "corvane-quoting", .options = "size=1m"});
    if (!quoting.Mounted())
        GTEST_SKIP() << quoting.Reason();
    const Outcome plain = RunCorvane({"--drives"});
    const Outcome json = RunCorvane({"--drives", "--json"});
    quoting.Unmount();

    const QByteArray quoted = QFile::encodeName(parent.Path()) + "/tab\\there\\nnew\\\\line";
    const QList<QByteArray> lines = plain.out.trimmed().split('\n');
    const auto listed = std::find_if(lines.begin(), lines.end(),
                                     [&](const QByteArray& line) { return line.split('\t').value(1) == quoted; });
    ASSERT_NE(listed, lines.end()) << plain.out.toStdString();
    EXPECT_EQ(listed->split('\t').size(), 4);
    EXPECT_EQ(listed->split('\t').value(2), QByteArray("tmpfs"));
    bool found = false;
    for (const QByteArray& record : json.out.trimmed().split('\n')) {
        const QJsonObject drive = QJsonDocument::fromJson(record).object();
        if (drive[QStringLiteral("folder")].toString() == point) {
            found = true;
            EXPECT_EQ(drive[QStringLiteral("source")].toString(), QStringLiteral("corvane-quoting"));
        }
    }
    EXPECT_TRUE(found) << json.out.toStdString();
}

TEST(CommandLine, WithoutADisplayTheWindowsAreNotStarted)
{
    for (const QStringList& arguments : {QStringList{}, QStringList{"--size", "1mb", "--start"}}) {
        const Outcome run = RunCorvane(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_EQ(run.err, QByteArray("corvane: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); use "
                                      "'corvane --run' for a run without windows, or see --help\n"));
    }
}

// A termination signal during a run presses Abort: the report shows the
// remaining passes "Aborted", the test file is gone, the status is 128 + N.
// Sent once the first pass has written the whole file: an abort inside it
// leaves a short file, which the random read may read past (a file error).
constexpr qint64 kFullSize = 256 << 20;

TEST(CommandLine, SignalDuringARunAbortsItAndExitsWith128PlusTheSignal)
{
    for (const auto& [signalNumber, status] :
         std::initializer_list<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signalNumber);
        DriveFolder drive;
        Corvane corvane({"--run", "--drive", drive.Path(), "--size", "256mb"});
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(drive.TestFile()).size() == kFullSize; }));
        corvane.Signal(signalNumber);
        const Outcome run = corvane.Finish();

        EXPECT_EQ(run.status, status);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.err, QByteArray());
        const QStringList cells = Cells(ReportLines(run.out));
        ASSERT_EQ(cells.size(), 8);
        // Signalled at the end of the first pass or in the wait after it.
        EXPECT_TRUE(kFigure.match(cells[0]).hasMatch() || cells[0] == QStringLiteral("Aborted"));
        EXPECT_EQ(cells.mid(1), QStringList(7, QStringLiteral("Aborted")));
        EXPECT_EQ(drive.Entries(), QStringList());
    }
}

// A pseudo-terminal that passes the bytes written to it as they are (no
// LF turned into CR LF on the way), read while the program runs.
class Terminal {
public:
    Terminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        name_ = ::ptsname(master_);
        const int slave = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        EXPECT_EQ(::tcgetattr(slave, &raw), 0);
        raw.c_oflag &= ~tcflag_t(OPOST);
        EXPECT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
        ::close(slave);
    }
    ~Terminal() { ::close(master_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // In the child, between fork and exec: `fd` on this terminal.
    void Take(int fd) const
    {
        const int slave = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(slave, fd);
    }
    void Drain()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
            drawn_.append(buffer, n);
    }
    const QByteArray& Drawn() const { return drawn_; }

private:
    int master_ = -1;
    std::string name_;
    QByteArray drawn_;
};

// On a terminal the report's lines end in LF alone (a pipe keeps the CR LF
// of the saved report: see the first test); stderr shows the pass under
// way, its number and the time the run has left, counted down in the
// waits, on one line, erased at the end.
TEST(CommandLine, OnATerminalTheReportEndsInLineFeedsAndProgressTellsTheTimeLeft)
{
    SKIP_WITHOUT_DISK(); // else stderr ends in the withheld figures' reason
    DriveFolder drive;
    Terminal out, err;
    Corvane corvane({"--run", "--drive", drive.Path(), "--size", "1mb"}, Display::None, [&out, &err] {
        out.Take(STDOUT_FILENO);
        err.Take(STDERR_FILENO);
    });
    // Read while it runs, so that a full terminal never holds it up.
    while (!corvane.Process().waitForFinished(20)) {
        out.Drain();
        err.Drain();
    }
    out.Drain();
    err.Drain();
    const Outcome run = corvane.Finish();
    EXPECT_EQ(run.status, 0);

    const QByteArray& report = out.Drawn();
    EXPECT_FALSE(report.contains('\r'));
    const QList<QByteArray> lines = report.split('\n');
    ASSERT_EQ(lines.size(), 11) << report.toStdString(); // ten lines and the empty rest
    EXPECT_EQ(lines[0], "Corvane for Windows 95  -  Test Results");
    EXPECT_EQ(lines[5], "                       Cached        Non-Cached");

    const QByteArray& drawn = err.Drawn();
    EXPECT_FALSE(drawn.contains('\n'));
    EXPECT_TRUE(drawn.endsWith("\r\033[K")) << drawn.toStdString();
    // Before any pass has ended only the waits are known.
    EXPECT_TRUE(drawn.contains("\rSequential Write, Cached: Testing... - pass 1 of 8, over 10 s left\033[K"))
        << drawn.toStdString();
    std::vector<int> inTheWait;
    static const QRegularExpression waiting(
        QStringLiteral("\rSequential Read, Cached: Waiting\\.\\.\\. - pass 2 of 8, over (\\d+) s left\033\\[K"));
    for (auto match = waiting.globalMatch(QString::fromUtf8(drawn)); match.hasNext();)
        inTheWait.push_back(match.next().captured(1).toInt());
    EXPECT_GE(inTheWait.size(), 4u) << drawn.toStdString();
    EXPECT_TRUE(std::is_sorted(inTheWait.rbegin(), inTheWait.rend()));
    EXPECT_LE(inTheWait.back() + 3, inTheWait.front());
    // Once a non-cached pass has ended, every pass has something to go by.
    static const QRegularExpression known(
        QStringLiteral("\rRandom Read, Non-Cached: Testing\\.\\.\\. - pass 8 of 8, about \\d+ s left\033\\[K"));
    EXPECT_TRUE(known.match(QString::fromUtf8(drawn)).hasMatch()) << drawn.toStdString();
}

// The windows on the offscreen platform: the same signal handling.
TEST(CommandLine, SignalDuringAWindowedRunAbortsItBeforeTheProgramEnds)
{
    DriveFolder drive;
    Corvane corvane({"--drive", drive.Path(), "--size", "256mb", "--start"}, Display::Offscreen);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(drive.TestFile()).size() == kFullSize; }));
    corvane.Signal(SIGTERM);
    const Outcome run = corvane.Finish();

    EXPECT_EQ(run.status, 143);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(drive.Entries(), QStringList());
}

TEST(CommandLine, SignalOutsideARunEndsTheWindowsAtOnce)
{
    Corvane corvane({}, Display::Offscreen);
    // Once the program catches SIGHUP (the caught-signals mask of /proc).
    const QString status = QStringLiteral("/proc/%1/status").arg(corvane.Pid());
    ASSERT_TRUE(WaitUntil([&] {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGHUP - 1) & 1) != 0;
        return false;
    }));
    corvane.Signal(SIGHUP);
    const Outcome run = corvane.Finish();
    EXPECT_EQ(run.status, 129);
    EXPECT_FALSE(run.crashed);
}

// Both programs, as a user meets them first: GNU's --version with the
// copyright line of LICENSE, a --help of the program's own that ends with
// where bugs go; corvane-cli, which has no windows, offers none and refuses to
// start without something to do.
TEST(CommandLine, BothProgramsIntroduceThemselves)
{
    QFile licence(QStringLiteral(CORVANE_SOURCE_DIR "/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    const QByteArray copyright =
        QRegularExpression(QStringLiteral("^Copyright \\(c\\) .+$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(licence.readAll()))
            .captured()
            .toUtf8();
    ASSERT_FALSE(copyright.isEmpty());
    const QByteArray helpEnd =
        "\n\nReport bugs to: " CORVANE_BUG_ADDRESS "\nCorvane home page: <" CORVANE_HOMEPAGE ">\n";

    struct Program {
        const char* path;
        QByteArray usage; // the help's first line begins so
        bool windows;
    };
    for (const Program& program : {Program{CORVANE_BINARY, "Usage: corvane [--drive ", true},
                                   Program{CORVANE_CLI_BINARY, "Usage: corvane-cli --run [--drive ", false}}) {
        SCOPED_TRACE(program.path);
        QProcess process;
        DieWithTest(process);
        const auto run = [&](const QStringList& arguments) {
            process.start(QString::fromUtf8(program.path), arguments);
            EXPECT_TRUE(process.waitForFinished(60000));
            return Outcome{process.exitCode(), process.exitStatus() == QProcess::CrashExit,
                           process.readAllStandardOutput(), process.readAllStandardError()};
        };
        const Outcome version = run({QStringLiteral("--version")});
        EXPECT_EQ(version.status, 0);
        const QList<QByteArray> lines = version.out.split('\n');
        ASSERT_EQ(lines.size(), 6) << version.out.toStdString(); // five lines and the end of the last
        EXPECT_EQ(lines[0], "Corvane " CORVANE_VERSION);
        EXPECT_EQ(lines[1], copyright);
        EXPECT_TRUE(lines[2].startsWith("License MIT: ")) << lines[2].toStdString();

        const Outcome help = run({QStringLiteral("--help")});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.startsWith(program.usage)) << help.out.toStdString();
        EXPECT_TRUE(help.out.endsWith(helpEnd)) << help.out.toStdString();
        EXPECT_EQ(help.out.contains("--start"), program.windows);
        EXPECT_EQ(help.out.contains("windows open"), program.windows);

        if (!program.windows) {
            const Outcome nothing = run({});
            EXPECT_EQ(nothing.status, 2);
            EXPECT_TRUE(nothing.err.startsWith("corvane-cli: corvane-cli has no windows")) << nothing.err.toStdString();
            EXPECT_TRUE(nothing.err.endsWith("Try 'corvane-cli --help' for more information.\n"));
        }
    }
}

// The manual page lists the options as the program's own table has them.
TEST(CommandLine, ManualPageIsUpToDateWithTheOptionTable)
{
    QFile prose(QStringLiteral(CORVANE_SOURCE_DIR "/data/corvane.1.in"));
    QFile page(QStringLiteral(CORVANE_SOURCE_DIR "/data/corvane.1"));
    ASSERT_TRUE(prose.open(QIODevice::ReadOnly));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(page.readAll()), shell::ManPage(QString::fromUtf8(prose.readAll())))
        << "data/corvane.1 is out of date: run `make man`";
}
