/*
 * Runs one benchmark and turns its outcome into a line of JSON. RecordedRun notes the start time,
 * filesystem and device, runs the passes, then takes the status, error and leftover files from the
 * exception, the view and the run's fields. WriteRecord later joins that record with the run's
 * RunResult, which holds the settings and cells. The helpers write into one shared JsonWriter as
 * they go, so the order of calls is the order of members, and an object or array begun must be
 * ended before its parent. A value that is not known is written as null under its usual key, so
 * the layout stays the same for runs that ended early.
 */
#include "shell/cli/RunRecord.h"

#include "shell/cli/JsonWriter.h"

#include "corvane/Version.h"

#include "engine/RunSequence.h"
#include "engine/TestData.h"
#include "engine/TestFileAccess.h"
#include "platform/process/Exceptions.h"
#include "platform/process/Host.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <exception>

namespace shell {
namespace {

using engine::CellResult;
using engine::NoFigure;

// Collectors match on these: a name may be added, never changed.
const char* ReasonName(NoFigure reason)
{
    // None leaves the switch and gives nullptr, which WriteCell writes as a null "reason". There
    // is no default label, so a compiler that checks switches over enums can point out a newly
    // added reason that has no name here.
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

// Completed shares the last return, so the result is never null and WriteRecord can build a
// std::string from it unchecked.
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

// The box's line breaks are CR LF; a record's are "\n".
QString OneKindOfLineBreak(QString message)
{
    // The message is taken by value, so the replacement changes this copy and not the caller's
    // text. "a\r\nb" becomes "a\nb"; a "\r" without "\n" after it stays.
    return message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The file a run's test file is on the disk, or none where its drive is gone.
QString TestFileOnDisk(const engine::RunFields& run)
{
    // The name is resolved when this is called, which RecordedRun does only after the run has
    // ended. An empty result stands for no path in the record.
    const std::optional<std::string> path = platform::ResolveName(run.TestFilePath);
    return path ? QString::fromStdString(*path) : QString();
}

std::string MeasuredFolder(const engine::BenchmarkSettings& settings)
{
    // A CD test measures the selected file itself, so that file decides which mount and device are
    // recorded, not the drive's folder. The path is made absolute because the selected name may be
    // relative to the working directory.
    if (settings.CdTest)
        return QFileInfo(settings.SelectedFileName).absoluteFilePath().toStdString();
    return engine::DriveFolderOf(settings);
}

// The engine is a separate parameter because it is no part of a PassShape: WriteSettings passes
// the result's one engine for both shapes.
void WriteShape(JsonWriter& json, const char* key, const engine::PassShape& shape, engine::IoEngine engine)
{
    json.Key(key).BeginObject();
    json.Key("block_bytes").Integer(shape.BlockBytes);
    json.Key("queue_depth").Integer(shape.QueueDepth);
    json.Key("threads").Integer(shape.Threads);
    json.Key("engine").String(std::string(engine::EngineKey(engine)));
    json.EndObject();
}

} // namespace

void WriteSettings(JsonWriter& json, const engine::RunResult& result)
{
    const engine::BenchmarkSettings& s = result.Settings;
    const bool file = s.DataKind == engine::TestDataKind::File;
    // Zeroes and Random are tested by name; any other kind falls through to "file".
    const char* data = s.DataKind == engine::TestDataKind::Zeroes   ? "zeroes"
                       : s.DataKind == engine::TestDataKind::Random ? "random"
                                                                    : "file";
    json.Key("settings").BeginObject();
    json.Key("drive").String(s.DriveLetter);
    json.Key("folder").StringOrNull(engine::DriveFolderOf(s));
    // In a CD test size, data and data_file are null and the selected file is told as
    // cd_test_file. Otherwise cd_test_file is null, and data_file holds the name only where the
    // data kind is File. One selected name thus never appears under both keys.
    json.Key("size").StringOrNull(s.CdTest ? QString() : s.SizeText);
    json.Key("data").StringOrNull(s.CdTest ? QString() : QString::fromLatin1(data));
    json.Key("data_file").StringOrNull(!s.CdTest && file ? s.SelectedFileName : QString());
    json.Key("cd_test_file").StringOrNull(s.CdTest ? s.SelectedFileName : QString());
    json.Key("test_file_bytes").Integer(result.TestFileBytes);
    // The same number as block_bytes inside "sequential" below, given here at the top level of the
    // settings as well.
    json.Key("block_bytes").Integer(s.Profile.Sequential.BlockBytes);
    json.Key("profile").String(std::string(engine::ProfileKey(s.Profile)));
    WriteShape(json, "sequential", s.Profile.Sequential, result.Engine);
    WriteShape(json, "random", s.Profile.Random, result.Engine);
    json.Key("settle_s").Integer(s.SettleSeconds);
    json.EndObject();
}

namespace {

void WriteLatency(JsonWriter& json, const engine::LatencySummary& latency)
{
    // With nothing counted the summary is null, so that no reader takes it for a latency of zero.
    // The caller has already written the key, so each path here must write exactly one value.
    if (latency.Count == 0) {
        json.Null();
        return;
    }
    // Three decimals of a microsecond keep the single nanoseconds: 12345 ns is written as 12.345.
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

// Writes one cell with the same keys whether or not it has a figure. Rates and times it lacks are
// null, and "reason" then tells why where the cell gives one; the plain counts are written as they
// stand.
void WriteCell(JsonWriter& json, const CellResult& cell)
{
    json.BeginObject();
    json.Key("text").String(engine::CellText(cell));
    json.Key("kb_per_sec").IntegerOrNull(cell.KbPerSec());
    json.Key("bytes_per_sec").IntegerOrNull(cell.BytesPerSec());
    json.Key("bytes").Integer(cell.Bytes);
    json.Key("transfers").Integer(cell.Transfers);
    // ElapsedUs is told only for a timed cell; for another one the member is null, whatever the
    // field holds.
    json.Key("elapsed_us").IntegerOrNull(cell.Timed() ? std::optional(cell.ElapsedUs) : std::nullopt);
    if (const auto iops = cell.Iops())
        json.Key("iops").Number(*iops, 1);
    else
        json.Key("iops").Null();
    json.Key("latency_us");
    WriteLatency(json, cell.Latency);
    json.Key("depth_reached").Integer(cell.DepthReached);
    if (const char* reason = ReasonName(cell.Reason))
        json.Key("reason").String(std::string(reason));
    else
        json.Key("reason").Null();
    json.Key("series").BeginObject();
    json.Key("interval_us").Integer(cell.Series.IntervalUs());
    json.Key("bytes").BeginArray();
    for (const std::int64_t bytes : cell.Series.Bytes())
        json.Integer(bytes);
    json.EndArray();
    json.EndObject();
    // Only the buckets that hold a transfer: a few dozen of thousands.
    json.Key("latency_histogram").BeginArray();
    // Each entry is a pair of the bucket's middle and its count. Empty buckets are skipped, so
    // position in the array says nothing and the middle has to identify the bucket: counts of 0,
    // 3, 0, 1 give two pairs, for buckets 1 and 3. Without transfers the array is empty, not null.
    const auto counts = cell.Latencies.Counts();
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0)
            json.BeginArray().Integer(std::int64_t(engine::LatencyHistogram::Middle(i))).Integer(counts[i]).EndArray();
    json.EndArray();
    json.EndObject();
}

void WriteMachine(JsonWriter& json, const platform::MachineIdentity& machine)
{
    json.Key("machine").BeginObject();
    json.Key("kernel").StringOrNull(machine.KernelRelease);
    json.Key("cpu_model").StringOrNull(machine.CpuModel);
    json.Key("cpu_count").IntegerOrNull(machine.CpuCount);
    json.Key("ram_bytes").IntegerOrNull(machine.RamBytes);
    json.EndObject();
}

const char* LayerKindName(platform::LayerKind kind)
{
    // Partition takes the return after the switch, so there is a string for any kind and
    // WriteDevice needs no null check.
    switch (kind) {
    case platform::LayerKind::Partition:
        break;
    case platform::LayerKind::DeviceMapper:
        return "dm";
    case platform::LayerKind::Md:
        return "md";
    case platform::LayerKind::Loop:
        return "loop";
    case platform::LayerKind::Stacked:
        return "stacked";
    }
    return "partition";
}

// The name is the one member written without a null form; the other properties may each be unknown
// on their own.
void WriteDisk(JsonWriter& json, const platform::BlockDisk& disk)
{
    json.BeginObject();
    json.Key("name").String(disk.Name);
    json.Key("model").StringOrNull(disk.Model);
    json.Key("serial").StringOrNull(disk.Serial);
    json.Key("rotational").BooleanOrNull(disk.Rotational);
    json.Key("scheduler").StringOrNull(disk.Scheduler);
    json.Key("logical_block_bytes").IntegerOrNull(disk.LogicalBlockBytes);
    json.Key("physical_block_bytes").IntegerOrNull(disk.PhysicalBlockBytes);
    json.Key("size_bytes").IntegerOrNull(disk.SizeBytes);
    json.EndObject();
}

void WriteDevice(JsonWriter& json, const std::optional<platform::BlockDevice>& device)
{
    // The key comes before the test, so that a filesystem without a block device still has the
    // member, as null.
    json.Key("device");
    if (!device) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key("name").String(device->Name);
    json.Key("layers").BeginArray();
    // Layers and disks keep the order in which the device lists them.
    for (const platform::BlockLayer& layer : device->Layers) {
        json.BeginObject();
        json.Key("name").String(layer.Name);
        json.Key("kind").String(std::string(LayerKindName(layer.Kind)));
        json.Key("backing_file").StringOrNull(layer.BackingFile);
        json.EndObject();
    }
    json.EndArray();
    json.Key("disks").BeginArray();
    for (const platform::BlockDisk& disk : device->Disks)
        WriteDisk(json, disk);
    json.EndArray();
    json.EndObject();
}

} // namespace

// Who ran it, in every record and summary line.
void WriteIdentity(JsonWriter& json, const RunRecord& record)
{
    json.Key("host").String(platform::HostName());
    json.Key("label").StringOrNull(record.Label);
}

QString ErrorText(const std::exception& e)
{
    // The pointer form of dynamic_cast gives null for a foreign exception instead of throwing. The
    // program's own exceptions carry finished text; another's what() is read as UTF-8 and gets a
    // full stop, so "disk full" becomes "disk full.".
    if (const auto* own = dynamic_cast<const platform::Exception*>(&e))
        return own->Text();
    return QString::fromUtf8(e.what()) + QLatin1Char('.');
}

RunStatus RecordedStatus(const RunRecord& record)
{
    // A leftover file changes only Completed and Aborted to Failed; a refused run stays Refused
    // even with one. The stored Status is left alone, so code that reports the end of a run must
    // ask here and not read the field.
    const bool ran = record.Status == RunStatus::Completed || record.Status == RunStatus::Aborted;
    return ran && !record.LeftOnDisk.isEmpty() ? RunStatus::Failed : record.Status;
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

RunRecord RecordBeforeRun(const engine::BenchmarkSettings& settings, const QString& label)
{
    RunRecord record;
    record.Started = QDateTime::currentDateTimeUtc();
    record.Label = label;
    // Both lookups get the same path, so the filesystem and the device describe the same place.
    // Made before the run, they are in the record even if the run is then refused or fails.
    const std::string measured = MeasuredFolder(settings);
    record.Filesystem = platform::MountOf(measured);
    record.Device = platform::BlockDeviceOfPath(measured);
    return record;
}

// The status starts as Completed, the default of RunRecord, and stays so unless a refusal, an
// abort or an exception changes it.
RunRecord RecordedRun(engine::RunFields& run, ReportView& view, const QString& label)
{
    RunRecord record = RecordBeforeRun(run.Settings, label);
    // Started after the lookups above, so their time is not part of elapsed_s. It is a separate
    // timer because the difference of two UTC times would follow any change of the system clock.
    QElapsedTimer clock;
    clock.start();
    try {
        engine::RunSequence(run, view);
        // A refusal is tested before the abort flag: a run with both is recorded as Refused, with
        // its message, rather than as Aborted without one.
        if (view.Refused()) {
            record.Status = RunStatus::Refused;
            record.ErrorMessage = OneKindOfLineBreak(view.Refusal());
            // Every refusal concerns the test file the run was to make.
            record.ErrorPath = TestFileOnDisk(run);
        } else if (run.AbortRequested) {
            record.Status = RunStatus::Aborted;
        }
    } catch (const std::exception& e) { // EInOutError, as the windows' error box shows it
        // An exception skips the abort test above, so a run that was told to abort and then hit an
        // error is Failed. Exceptions not derived from std::exception are not caught and leave
        // this function.
        record.Status = RunStatus::Failed;
        record.ErrorMessage = OneKindOfLineBreak(ErrorText(e));
        // ReadingDataFile tells which of two files the error concerns: the user's data file, named
        // as it was selected, or the run's own test file.
        record.ErrorPath = run.ReadingDataFile ? run.Settings.SelectedFileName : TestFileOnDisk(run);
    }
    // Taken after the try block, so refused and failed runs have a duration too. 1500000000 ns
    // gives 1.5.
    record.ElapsedSeconds = double(clock.nsecsElapsed()) / 1e9;
    // Files that could not be removed go in before second names. The order counts: WriteRecord
    // reports only the first entry as the error.
    for (const QString& path : view.KeptTestFiles())
        record.LeftOnDisk.push_back({path, KeptTestFileMessage(path)});
    for (const QString& path : view.SecondNames())
        record.LeftOnDisk.push_back({path, SecondNameMessage(path)});
    return record;
}

// The line end is added here and not in WriteRecord, which leaves that function free to write the
// object inside another one.
QByteArray RecordLine(const RunRecord& record, const engine::RunResult& result)
{
    JsonWriter json;
    WriteRecord(json, record, result);
    return json.Text() + '\n';
}

void WriteRecord(JsonWriter& json, const RunRecord& record, const engine::RunResult& result)
{
    json.BeginObject();
    json.Key("schema_version").Integer(kSchemaVersion);
    json.Key("program").String(std::string("Corvane"));
    json.Key("version").String(std::string(CORVANE_VERSION));
    WriteIdentity(json, record);
    // The machine is read while the record is written; it is not kept in RunRecord.
    WriteMachine(json, platform::ReadMachineIdentity());
    // Started is in UTC, so the ISO text ends in "Z".
    json.Key("started").String(record.Started.toString(Qt::ISODate));
    json.Key("elapsed_s").Number(record.ElapsedSeconds, 3);
    // Worked out once and used for both "status" and the choice of "error", so the two cannot
    // disagree.
    const RunStatus status = RecordedStatus(record);
    json.Key("status").String(std::string(StatusName(status)));
    json.Key("error");
    // The run's own error comes first; a leftover file is told here only where there is no such
    // message.
    if (!record.ErrorMessage.isEmpty()) {
        json.BeginObject();
        json.Key("message").String(record.ErrorMessage);
        json.Key("path").StringOrNull(record.ErrorPath);
        json.EndObject();
    } else if (status == RunStatus::Failed) {
        // Needs an entry in LeftOnDisk. RecordedStatus makes a run Failed only when there is one;
        // a record whose own Status is Failed must therefore bring an ErrorMessage and take the
        // branch above. An aborted run that kept its test file ends up here, with status "failed"
        // and that file's message and path.
        const RunRecord::LeftFile& left = record.LeftOnDisk.constFirst();
        json.BeginObject();
        json.Key("message").String(left.Message);
        json.Key("path").String(left.Path);
        json.EndObject();
    } else {
        json.Null();
    }
    WriteSettings(json, result);
    json.Key("filesystem").BeginObject();
    json.Key("type").StringOrNull(record.Filesystem.Type);
    json.Key("source").StringOrNull(record.Filesystem.Source);
    json.Key("mount_point").StringOrNull(record.Filesystem.MountPoint);
    json.Key("options").StringOrNull(record.Filesystem.Options);
    json.EndObject();
    WriteDevice(json, record.Device);
    // Where the run's time went beside its passes: the two waits and the
    // settle between the groups; null where the run made none.
    const auto made = [](std::int64_t us) { return us >= 0 ? std::optional(us) : std::nullopt; };
    json.Key("phases").BeginObject();
    // A negative time marks a phase that did not take place: -1 gives null, while 0 is a real
    // duration and is written as 0.
    json.Key("first_wait_us").IntegerOrNull(made(result.Phases.WaitUs[0]));
    json.Key("second_wait_us").IntegerOrNull(made(result.Phases.WaitUs[1]));
    json.Key("settle_us").IntegerOrNull(made(result.Phases.SettleUs));
    json.EndObject();
    // Until the result is described neither text is built, and both members are null.
    json.Key("drive_line").StringOrNull(result.Described ? engine::DriveLine(result) : QString());
    json.Key("data_line").StringOrNull(result.Described ? engine::DataLine(result.Settings) : QString());
    // Each column becomes an object at the top level of the record, with one cell under each row's
    // key. All cells are written, also those that never ran, so the cell at column 1, row 0 is
    // always found under the second column's key and the first row's.
    for (int column = 0; column < engine::kColumnCount; ++column) {
        json.Key(engine::kColumns[std::size_t(column)].key).BeginObject();
        for (int row = 0; row < engine::kRowCount; ++row) {
            json.Key(engine::kRows[std::size_t(row)].key);
            WriteCell(json, result[engine::CellAt(column, row)]);
        }
        json.EndObject();
    }
    json.EndObject();
}

// Shares its name with engine::DriveLine, which makes the record's "drive_line" text; WriteRecord
// has to qualify that call.
QByteArray DriveLine(const DriveEntry& drive)
{
    JsonWriter json;
    WriteDrive(json, drive);
    return json.Text() + '\n';
}

// A drive that did not answer keeps all its keys: "available" is false, and type, source or
// free_bytes are null where they are unknown.
void WriteDrive(JsonWriter& json, const DriveEntry& drive)
{
    json.BeginObject();
    json.Key("letter").String(drive.Letter);
    json.Key("folder").String(drive.Folder);
    json.Key("type").StringOrNull(drive.Type);
    json.Key("source").StringOrNull(drive.Source);
    json.Key("free_bytes").IntegerOrNull(drive.FreeBytes);
    json.Key("available").Boolean(drive.Available);
    json.EndObject();
}

} // namespace shell
