#include "shell/cli/RunRecord.h"

#include "shell/cli/JsonWriter.h"

#include "engine/RunSequence.h"
#include "engine/TestData.h"
#include "platform/process/Exceptions.h"
#include "platform/process/Host.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numeric>

namespace shell {
namespace {

using engine::NoFigure;
using engine::PassOutcome;

constexpr int kSchemaVersion = 1;

// The JSON names of the cells, in the order of engine::Cell.
constexpr std::array<const char*, 4> kPassKeys{"sequential_write", "sequential_read", "random_write", "random_read"};
constexpr std::array<const char*, 2> kColumnKeys{"cached", "non_cached"};

// Collectors match on these: a name may be added, never changed.
const char* ReasonName(NoFigure reason)
{
    switch (reason) {
    case NoFigure::None:
        break;
    case NoFigure::TooShort:
        return "too_short";
    case NoFigure::DirectIoRefused:
        return "direct_io_refused";
    case NoFigure::MemoryFilesystem:
        return "memory_filesystem";
    case NoFigure::DriverCache:
        return "driver_cache";
    case NoFigure::Aborted:
        return "aborted";
    case NoFigure::Failed:
        return "failed";
    case NoFigure::NotRun:
        return "not_run";
    }
    return nullptr;
}

const char* StatusName(RunStatus status)
{
    switch (status) {
    case RunStatus::Completed:
        break;
    case RunStatus::Aborted:
        return "aborted";
    case RunStatus::Failed:
        return "failed";
    case RunStatus::Refused:
        return "refused";
    }
    return "completed";
}

// How the record tells the run's end: a run that left its test file behind failed.
RunStatus RecordedStatus(const RunRecord& record)
{
    const bool ran = record.Status == RunStatus::Completed || record.Status == RunStatus::Aborted;
    return ran && !record.LeftOnDisk.isEmpty() ? RunStatus::Failed : record.Status;
}

const QString& CellText(const output::ResultsTexts& texts, int cell)
{
    return cell < 4 ? texts.Cached[std::size_t(cell)] : texts.NonCached[std::size_t(cell - 4)];
}

// The figure of a cell's text, "123 kb/sec"; none for "N/A", "Aborted", ...
std::optional<std::int64_t> KbPerSec(const QString& text)
{
    static const QRegularExpression figure(QStringLiteral("^(\\d+) kb/sec$"));
    const QRegularExpressionMatch match = figure.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// The box's line breaks are CR LF; a record's are "\n".
QString OneKindOfLineBreak(QString message)
{
    return message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The file a run's test file is on the disk, or none where its drive is gone.
QString TestFileOnDisk(const engine::RunFields& run)
{
    const std::optional<std::string> path = platform::ResolveName(run.TestFilePath);
    return path ? QString::fromStdString(*path) : QString();
}

std::string MeasuredFolder(const engine::BenchmarkSettings& settings)
{
    if (settings.CdTest)
        return QFileInfo(settings.SelectedFileName).absoluteFilePath().toStdString();
    const platform::Drive* drive = platform::FindDrive(settings.DriveLetter);
    return drive ? drive->Root : std::string();
}

void WriteSettings(JsonWriter& json, const engine::RunFields& run)
{
    const engine::BenchmarkSettings& s = run.Settings;
    const platform::Drive* drive = platform::FindDrive(s.DriveLetter);
    const bool file = s.DataKind == engine::TestDataKind::File;
    const char* data = s.DataKind == engine::TestDataKind::Zeroes   ? "zeroes"
                       : s.DataKind == engine::TestDataKind::Random ? "random"
                                                                    : "file";
    json.Key("settings").BeginObject();
    json.Key("drive").String(QString(QChar::fromLatin1(s.DriveLetter)));
    json.Key("folder").StringOrNull(drive ? drive->Root : std::string());
    json.Key("size").StringOrNull(s.CdTest ? QString() : s.SizeText);
    json.Key("data").StringOrNull(s.CdTest ? QString() : QString::fromLatin1(data));
    json.Key("data_file").StringOrNull(!s.CdTest && file ? s.SelectedFileName : QString());
    json.Key("cd_test_file").StringOrNull(s.CdTest ? s.SelectedFileName : QString());
    json.Key("test_file_bytes").Integer(run.TestFileSize);
    json.Key("block_bytes").Integer(engine::BlockSize);
    json.EndObject();
}

void WriteLatency(JsonWriter& json, const engine::LatencySummary& latency)
{
    if (latency.Count == 0) {
        json.Null();
        return;
    }
    const auto micros = [](std::int64_t nanoseconds) { return double(nanoseconds) / 1000; };
    json.BeginObject();
    json.Key("min").Number(micros(latency.Min), 3);
    json.Key("mean").Number(micros(latency.Mean), 3);
    json.Key("p50").Number(micros(latency.P50), 3);
    json.Key("p90").Number(micros(latency.P90), 3);
    json.Key("p99").Number(micros(latency.P99), 3);
    json.Key("max").Number(micros(latency.Max), 3);
    json.EndObject();
}

void WriteCell(JsonWriter& json, const QString& text, const PassOutcome& outcome)
{
    const bool figure = outcome.Reason == NoFigure::None && outcome.ElapsedUs > 0;
    // Only a pass that got to its end has timed its interval.
    const bool timed =
        outcome.Reason != NoFigure::Aborted && outcome.Reason != NoFigure::Failed && outcome.Reason != NoFigure::NotRun;
    const double seconds = double(outcome.ElapsedUs) / 1e6;
    json.BeginObject();
    json.Key("text").StringOrNull(text);
    if (const auto kb = KbPerSec(text))
        json.Key("kb_per_sec").Integer(*kb);
    else
        json.Key("kb_per_sec").Null();
    if (figure)
        json.Key("bytes_per_sec").Integer(outcome.Bytes * 1000000 / outcome.ElapsedUs);
    else
        json.Key("bytes_per_sec").Null();
    json.Key("bytes").Integer(outcome.Bytes);
    json.Key("transfers").Integer(outcome.Transfers);
    if (timed)
        json.Key("elapsed_us").Integer(outcome.ElapsedUs);
    else
        json.Key("elapsed_us").Null();
    if (figure)
        json.Key("iops").Number(double(outcome.Transfers) / seconds, 1);
    else
        json.Key("iops").Null();
    json.Key("latency_us");
    WriteLatency(json, outcome.Latency);
    if (const char* reason = ReasonName(outcome.Reason))
        json.Key("reason").String(std::string(reason));
    else
        json.Key("reason").Null();
    json.EndObject();
}

struct Statistics {
    double Median = 0;
    std::int64_t Min = 0;
    std::int64_t Max = 0;
    std::optional<double> Cv; // sample standard deviation over the mean; needs two figures
};

std::optional<Statistics> StatisticsOf(std::vector<std::int64_t> figures)
{
    if (figures.empty())
        return std::nullopt;
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    Statistics s;
    s.Median = n % 2 ? double(figures[n / 2]) : (double(figures[n / 2 - 1]) + double(figures[n / 2])) / 2;
    s.Min = figures.front();
    s.Max = figures.back();
    const double mean = std::accumulate(figures.begin(), figures.end(), 0.0) / double(n);
    if (n >= 2 && mean > 0) {
        double squares = 0;
        for (const std::int64_t f : figures)
            squares += (double(f) - mean) * (double(f) - mean);
        s.Cv = std::sqrt(squares / double(n - 1)) / mean;
    }
    return s;
}

} // namespace

QString ErrorText(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const platform::Exception*>(&e))
        return own->Text();
    return QString::fromUtf8(e.what()) + QLatin1Char('.');
}

QString KeptTestFileMessage(const QString& path)
{
    return QStringLiteral("could not remove the test file: %1").arg(path);
}

QString SecondNameMessage(const QString& path)
{
    return QStringLiteral("another name of the test file was made during the run: %1's data stays on the disk")
        .arg(path);
}

RunRecord RecordedRun(engine::RunFields& run, ReportView& view)
{
    RunRecord record;
    record.Started = QDateTime::currentDateTimeUtc();
    record.Filesystem = platform::MountOf(MeasuredFolder(run.Settings));
    QElapsedTimer clock;
    clock.start();
    try {
        engine::RunSequence(run, view);
        if (view.Refused()) {
            record.Status = RunStatus::Refused;
            record.ErrorMessage = OneKindOfLineBreak(view.Refusal());
            // Every refusal concerns the test file the run was to make.
            record.ErrorPath = TestFileOnDisk(run);
        } else if (run.AbortRequested) {
            record.Status = RunStatus::Aborted;
        }
    } catch (const std::exception& e) { // EInOutError, as the windows' error box shows it
        record.Status = RunStatus::Failed;
        record.ErrorMessage = OneKindOfLineBreak(ErrorText(e));
        record.ErrorPath = run.ReadingDataFile ? run.Settings.SelectedFileName : TestFileOnDisk(run);
    }
    record.ElapsedSeconds = double(clock.nsecsElapsed()) / 1e9;
    for (const QString& path : view.KeptTestFiles())
        record.LeftOnDisk.push_back({path, KeptTestFileMessage(path)});
    for (const QString& path : view.SecondNames())
        record.LeftOnDisk.push_back({path, SecondNameMessage(path)});
    return record;
}

QByteArray RecordLine(const RunRecord& record, const engine::RunFields& run, const output::ResultsTexts& texts)
{
    JsonWriter json;
    json.BeginObject();
    json.Key("schema_version").Integer(kSchemaVersion);
    json.Key("program").String(std::string("Corvane"));
    json.Key("version").String(std::string(CORVANE_VERSION));
    json.Key("host").String(platform::HostName());
    json.Key("started").String(record.Started.toString(Qt::ISODate));
    json.Key("elapsed_s").Number(record.ElapsedSeconds, 3);
    const RunStatus status = RecordedStatus(record);
    json.Key("status").String(std::string(StatusName(status)));
    json.Key("error");
    if (!record.ErrorMessage.isEmpty()) {
        json.BeginObject();
        json.Key("message").String(record.ErrorMessage);
        json.Key("path").StringOrNull(record.ErrorPath);
        json.EndObject();
    } else if (status == RunStatus::Failed) {
        const RunRecord::LeftFile& left = record.LeftOnDisk.constFirst();
        json.BeginObject();
        json.Key("message").String(left.Message);
        json.Key("path").String(left.Path);
        json.EndObject();
    } else {
        json.Null();
    }
    WriteSettings(json, run);
    json.Key("filesystem").BeginObject();
    json.Key("type").StringOrNull(record.Filesystem.Type);
    json.Key("source").StringOrNull(record.Filesystem.Source);
    json.Key("mount_point").StringOrNull(record.Filesystem.MountPoint);
    json.EndObject();
    json.Key("drive_line").StringOrNull(texts.DriveLine);
    json.Key("data_line").StringOrNull(texts.DataLine);
    for (std::size_t column = 0; column < kColumnKeys.size(); ++column) {
        json.Key(kColumnKeys[column]).BeginObject();
        for (std::size_t pass = 0; pass < kPassKeys.size(); ++pass) {
            const int cell = int(column * 4 + pass);
            json.Key(kPassKeys[pass]);
            WriteCell(json, CellText(texts, cell), run.Outcomes[std::size_t(cell)]);
        }
        json.EndObject();
    }
    json.EndObject();
    return json.Text() + '\n';
}

QByteArray DriveLine(const DriveEntry& drive)
{
    JsonWriter json;
    json.BeginObject();
    json.Key("letter").String(std::string(1, drive.Letter));
    json.Key("folder").String(drive.Folder);
    json.Key("type").StringOrNull(drive.Type);
    json.Key("source").StringOrNull(drive.Source);
    if (drive.FreeBytes)
        json.Key("free_bytes").Integer(*drive.FreeBytes);
    else
        json.Key("free_bytes").Null();
    json.EndObject();
    return json.Text() + '\n';
}

void RepeatSummary::Add(const RunRecord& record, const output::ResultsTexts& texts)
{
    ++runs_;
    if (RecordedStatus(record) != RunStatus::Completed)
        return;
    ++completed_;
    for (int cell = 0; cell < engine::kCellCount; ++cell)
        if (const auto kb = KbPerSec(CellText(texts, cell)))
            figures_[std::size_t(cell)].push_back(*kb);
}

QByteArray RepeatSummary::JsonLine() const
{
    JsonWriter json;
    json.BeginObject();
    json.Key("schema_version").Integer(kSchemaVersion);
    json.Key("summary").BeginObject();
    json.Key("runs").Integer(runs_);
    json.Key("completed").Integer(completed_);
    json.Key("cells").BeginObject();
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const std::string key =
            std::string(kColumnKeys[std::size_t(cell / 4)]) + '.' + kPassKeys[std::size_t(cell % 4)];
        const std::vector<std::int64_t>& figures = figures_[std::size_t(cell)];
        const std::optional<Statistics> s = StatisticsOf(figures);
        json.Key(key.c_str()).BeginObject();
        if (s) {
            json.Key("median").Number(s->Median, s->Median == std::floor(s->Median) ? 0 : 1);
            json.Key("min").Integer(s->Min);
            json.Key("max").Integer(s->Max);
        } else {
            json.Key("median").Null();
            json.Key("min").Null();
            json.Key("max").Null();
        }
        if (s && s->Cv)
            json.Key("cv").Number(*s->Cv, 4);
        else
            json.Key("cv").Null();
        json.Key("figures").Integer(qint64(figures.size()));
        json.EndObject();
    }
    json.EndObject();
    json.EndObject();
    json.EndObject();
    return json.Text() + '\n';
}

QByteArray RepeatSummary::Table() const
{
    QByteArray table;
    char line[160];
    std::snprintf(line, sizeof line, "Summary of %d runs, %d completed: kb/sec over the completed runs\r\n\r\n", runs_,
                  completed_);
    table += line;
    std::snprintf(line, sizeof line, "%-28s %10s %10s %10s %8s\r\n", "", "median", "min", "max", "CV");
    table += line;
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const std::optional<Statistics> s = StatisticsOf(figures_[std::size_t(cell)]);
        if (!s) {
            std::snprintf(line, sizeof line, "%-28s %10s %10s %10s %8s\r\n", engine::kCellNames[std::size_t(cell)], "-",
                          "-", "-", "-");
        } else {
            char cv[16] = "-";
            if (s->Cv)
                std::snprintf(cv, sizeof cv, "%.1f %%", *s->Cv * 100);
            std::snprintf(line, sizeof line, "%-28s %10.0f %10lld %10lld %8s\r\n",
                          engine::kCellNames[std::size_t(cell)], s->Median, static_cast<long long>(s->Min),
                          static_cast<long long>(s->Max), cv);
        }
        table += line;
    }
    return table;
}

} // namespace shell
