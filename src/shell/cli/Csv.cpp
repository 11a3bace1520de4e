/*
 * Turns run records, repeat summaries and drive entries into CSV by way of their JSON form. Each
 * one is written through a JsonWriter whose text is ignored; its scalars, each with a path, are
 * then looked up column by column. Records and summaries share one column list, so both kinds of
 * line have the same number of fields and fit under the same header. Header and lines are made by
 * separate functions, and a caller writes the header once, before the lines.
 */
#include "shell/cli/Csv.h"

#include "engine/Cells.h"

#include <unordered_map>

namespace shell {
namespace {

// Only a field that needs quotes gets them: `a "b", c` becomes `"a ""b"", c"`, while `abc` stays
// as it is. An empty text stays empty without quotes, so a null and an empty string look the same
// in the table.
QByteArray Field(const QByteArray& text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\r') && !text.contains('\n'))
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// Commas go between fields even where these are empty, so three empty fields give ",," and later
// columns keep their place.
QByteArray Line(const std::vector<QByteArray>& fields)
{
    QByteArray line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += Field(fields[i]);
    }
    return line + "\r\n";
}

// The members that have a column, in the table's order: a member that the
// JSON lines gain gets its column by a row here. Members in arrays (the
// device's layers and disks, a pass's series and latency histogram) have none.
const RunCsvGroups kRunGroups{
    {
        "schema_version",
        "program",
        "version",
        "host",
        "label",
        "machine.kernel",
        "machine.cpu_model",
        "machine.cpu_count",
        "machine.ram_bytes",
        "started",
        "elapsed_s",
        "status",
        "error.message",
        "error.path",
        "error.cause",
        "settings.drive",
        "settings.folder",
        "settings.size",
        "settings.data",
        "settings.data_file",
        "settings.cd_test_file",
        "settings.test_file_bytes",
        "settings.block_bytes",
        "settings.profile",
        "settings.sequential.block_bytes",
        "settings.sequential.queue_depth",
        "settings.sequential.threads",
        "settings.sequential.engine",
        "settings.random.block_bytes",
        "settings.random.queue_depth",
        "settings.random.threads",
        "settings.random.engine",
        "settings.settle_s",
        "filesystem.type",
        "filesystem.source",
        "filesystem.mount_point",
        "filesystem.options",
        "device.name",
        "phases.first_wait_us",
        "phases.second_wait_us",
        "phases.settle_us",
        "drive_line",
        "data_line",
    },
    {
        "text",
        "kb_per_sec",
        "bytes_per_sec",
        "bytes",
        "transfers",
        "elapsed_us",
        "iops",
        "latency_us.min",
        "latency_us.mean",
        "latency_us.p50",
        "latency_us.p90",
        "latency_us.p99",
        "latency_us.max",
        "reason",
        "depth_reached",
        "series.interval_us",
    },
    {"summary.runs", "summary.completed"},
    {"median", "min", "max", "cv", "figures"},
};

// The columns run in five blocks: "kind", the record's members, the cells' members, the summary's,
// and the summary's per cell. The cell is the outer loop, so one cell's columns stand side by
// side. Each name made here must equal, key for key, the path that JsonWriter builds for the
// member; a name that matches no path yields an empty column, not an error.
std::vector<std::string> MakeRunColumns()
{
    std::vector<std::string> columns{"kind"};
    columns.insert(columns.end(), kRunGroups.Record.begin(), kRunGroups.Record.end());
    for (int cell = 0; cell < engine::kCellCount; ++cell)
        for (const char* member : kRunGroups.Cell)
            columns.push_back(std::string(engine::CellKey(engine::Cell(cell))) + '.' + member);
    columns.insert(columns.end(), kRunGroups.Summary.begin(), kRunGroups.Summary.end());
    for (int cell = 0; cell < engine::kCellCount; ++cell)
        for (const char* member : kRunGroups.SummaryCell)
            columns.push_back(std::string("summary.cells.") + engine::CellKey(engine::Cell(cell)) + '.' + member);
    return columns;
}

// These must match the keys that WriteDrive writes at the top level of its object. Header and
// lines both take their order from here, so a change keeps the two in step.
const std::vector<std::string> kDriveColumns{"letter", "folder", "type", "source", "free_bytes", "available"};

// A line of the run table: `kind`, then the JSON line's members.
QByteArray RunLine(const char* kind, const JsonWriter& json)
{
    // "kind" is added here because the column list starts with it. Standing first, it would also
    // win over a member of the same path, since CsvLine keeps the first of two.
    std::vector<JsonScalar> scalars{{"kind", kind}};
    scalars.insert(scalars.end(), json.Scalars().begin(), json.Scalars().end());
    return CsvLine(RunCsvColumns(), scalars);
}

} // namespace

QByteArray CsvHeader(const std::vector<std::string>& columns)
{
    std::vector<QByteArray> fields;
    for (const std::string& column : columns)
        fields.push_back(QByteArray::fromStdString(column));
    return Line(fields);
}

QByteArray CsvLine(const std::vector<std::string>& columns, const std::vector<JsonScalar>& scalars)
{
    // The map holds pointers into `scalars`, which outlives it, so no text is copied until a
    // column asks for it. emplace leaves an existing entry alone: of two scalars with one path the
    // first counts.
    std::unordered_map<std::string, const QByteArray*> byPath;
    for (const JsonScalar& scalar : scalars)
        byPath.emplace(scalar.Path, &scalar.Text);
    std::vector<QByteArray> fields;
    // The columns drive the loop, not the scalars: a scalar without a column is dropped, and a
    // column without a scalar gets an empty field. A summary line thus leaves the record's own
    // figures blank.
    for (const std::string& column : columns) {
        const auto found = byPath.find(column);
        fields.push_back(found == byPath.end() ? QByteArray() : *found->second);
    }
    return Line(fields);
}

const RunCsvGroups& RunCsvLayout()
{
    return kRunGroups;
}

const std::vector<std::string>& RunCsvColumns()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and the list is not made anew for each line.
    static const std::vector<std::string> columns = MakeRunColumns();
    return columns;
}

QByteArray RunCsvHeader()
{
    return CsvHeader(RunCsvColumns());
}

QByteArray RecordCsvLine(const RunRecord& record, const engine::RunResult& result)
{
    // A fresh writer for each line: scalars pile up in a writer, and those of an earlier record
    // would hide the later ones of the same path.
    JsonWriter json;
    WriteRecord(json, record, result);
    return RunLine("record", json);
}

QByteArray SummaryCsvLine(const RepeatSummary& summary, const RunRecord& first)
{
    // The same object as the summary's JSON line, so a member added to RepeatSummary::Write needs
    // only a row in kRunGroups to show up here.
    JsonWriter json;
    summary.Write(json, first);
    return RunLine("summary", json);
}

QByteArray DriveCsvHeader()
{
    return CsvHeader(kDriveColumns);
}

QByteArray DriveCsvLine(const DriveEntry& drive)
{
    JsonWriter json;
    WriteDrive(json, drive);
    return CsvLine(kDriveColumns, json.Scalars());
}

} // namespace shell
