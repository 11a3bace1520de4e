/*
 * Compares two files of run records, one JSON object a line, host by host. Each file is read into
 * a list of Runs, one entry for each host and folder; the two lists are matched into pairs, and
 * each pair is compared cell by cell and written as text, a JSON line or a CSV row. JSON and CSV
 * come out of the same writer, so the two carry the same members. Pairs only point into the lists,
 * which must stay alive and unchanged while pairs are in use. An error in reading or matching ends
 * the work before there is any output.
 */
#include "shell/cli/Compare.h"

#include "shell/cli/Csv.h"
#include "shell/cli/JsonWriter.h"
#include "shell/cli/RunRecord.h"

#include "engine/RunView.h"
#include "platform/files/FileNames.h"
#include "platform/files/WholeFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace shell {
namespace {

constexpr int kCells = engine::kCellCount;
// Far beyond the records of a large fleet; a name like /dev/zero stops here.
constexpr std::size_t kLargestFile = std::size_t(256) << 20;

using CellFigures = std::array<std::optional<double>, kCells>;

// The runs of one host on one folder, as one file holds them.
struct Runs {
    QString Host; // the inventory's name where the playbook tagged the line, else the record's
    QString Folder;
    QString Label;   // the last record's
    QString Started; // the first run's
    // Every record counts here, whatever its status; a summary line adds nothing to either count.
    int Records = 0;
    int Completed = 0;
    std::array<std::vector<double>, kCells> Figures; // of the completed records
    // The last --repeat summary's median and CV.
    bool Summarised = false;
    // Empty for a cell whose median the summary gives as null or not at all.
    CellFigures Median;
    // A fraction, as the summary has it: 0.05 is shown as 5 %.
    CellFigures Cv;

    // The summary's median where there is one, else the median of the
    // completed records' figures.
    std::optional<double> Figure(int cell) const
    {
        // The summary decides alone: a cell it has no median for has no figure, even if the
        // records hold some.
        if (Summarised)
            return Median[std::size_t(cell)];
        // A copy, since sorting must not reorder the stored figures.
        std::vector<double> figures = Figures[std::size_t(cell)];
        if (figures.empty())
            return std::nullopt;
        std::sort(figures.begin(), figures.end());
        const std::size_t n = figures.size();
        // 100, 200, 300 gives the middle one, 200; 100, 200, 300, 500 gives the mean of the middle
        // two, 250.
        return n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
    }
};

// A record nests its figures by column, then by pass; this and PassKey give the two steps of that
// path.
const char* ColumnKey(int cell)
{
    return engine::kColumns[std::size_t(engine::ColumnOf(engine::Cell(cell)))].key;
}

const char* PassKey(int cell)
{
    return engine::kRows[std::size_t(engine::RowOf(engine::Cell(cell)))].key;
}

// The single flat key that a summary's cells, and the comparison's own output, use for the same
// cell.
const char* CellKey(int cell)
{
    return engine::CellKey(engine::Cell(cell));
}

// Null, text and a missing member all give none, so a cell without a figure is never taken for a
// speed of 0.
std::optional<double> NumberOrNone(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// Where the runs of the line's host and folder are, a new entry if need be.
std::size_t RunsOf(std::vector<Runs>& all, const QJsonObject& line)
{
    const QString tagged = line[QStringLiteral("inventory_host")].toString();
    const QString host = tagged.isEmpty() ? line[QStringLiteral("host")].toString() : tagged;
    // A line without settings or folder gives an empty name here, which is matched like any other.
    const QString folder = line[QStringLiteral("settings")][QStringLiteral("folder")].toString();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].Host == host && all[i].Folder == folder)
            return i;
    // This can move the entries in memory, which is why callers get an index: ReadRuns keeps one
    // from line to line.
    all.push_back({});
    all.back().Host = host;
    all.back().Folder = folder;
    return all.size() - 1;
}

// Each record moves the count and the label; only a completed one adds figures.
void AddRecord(Runs& runs, const QJsonObject& record)
{
    ++runs.Records;
    if (runs.Started.isEmpty())
        runs.Started = record[QStringLiteral("started")].toString();
    // Taken from every record, so a later one without a label clears it.
    runs.Label = record[QStringLiteral("label")].toString();
    // The figures of a run that did not complete stay out of the median.
    if (record[QStringLiteral("status")].toString() != QLatin1String("completed"))
        return;
    ++runs.Completed;
    for (int cell = 0; cell < kCells; ++cell) {
        // A member missing anywhere along the path gives an undefined value, not a failure, and
        // the cell is passed over. A cell can therefore hold fewer figures than there are
        // completed runs.
        const QJsonValue figure =
            record[QLatin1String(ColumnKey(cell))][QLatin1String(PassKey(cell))][QStringLiteral("kb_per_sec")];
        if (figure.isDouble())
            runs.Figures[std::size_t(cell)].push_back(figure.toDouble());
    }
}

// Overwrites every cell, also with none, so that nothing of an earlier summary remains beside the
// last one's values.
void AddSummary(Runs& runs, const QJsonObject& summary)
{
    runs.Summarised = true;
    if (runs.Started.isEmpty())
        runs.Started = summary[QStringLiteral("started")].toString();
    const QJsonObject cells = summary[QStringLiteral("summary")][QStringLiteral("cells")].toObject();
    for (int cell = 0; cell < kCells; ++cell) {
        const QJsonValue statistics = cells[QLatin1String(CellKey(cell))];
        runs.Median[std::size_t(cell)] = NumberOrNone(statistics[QStringLiteral("median")]);
        runs.Cv[std::size_t(cell)] = NumberOrNone(statistics[QStringLiteral("cv")]);
    }
}

// The playbook's line for a host that sent no record: nothing to compare.
bool HostWithoutRecord(const QJsonObject& line)
{
    const QString status = line[QStringLiteral("status")].toString();
    return line[QStringLiteral("inventory_host")].isString() &&
           (status == QLatin1String("unreachable") || status == QLatin1String("no_record"));
}

// The file's runs, by host and folder in the order met; an error names the
// file, and the line where a line is at fault.
QString ReadRuns(const QString& file, std::vector<Runs>& all)
{
    const QString shown = platform::ShownName(file);
    std::string bytes;
    if (const int error = platform::ReadWholeFile(platform::NameBytes(file), kLargestFile, bytes))
        return QStringLiteral("cannot read %1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(error)));
    const QList<QByteArray> lines = QByteArray::fromStdString(bytes).split('\n');
    // A summary without a host (an older Corvane's) is that of the records before it.
    std::optional<std::size_t> last;
    // Counted from 1 and with the blank lines included, so that an error gives the line number an
    // editor shows.
    for (qsizetype number = 1; number <= lines.size(); ++number) {
        const QByteArray& text = lines[number - 1];
        // The LF that ends the file leaves an empty last piece, which is no error.
        if (text.trimmed().isEmpty())
            continue;
        const auto atLine = [&](const QString& what) {
            return QStringLiteral("%1, line %2: %3").arg(shown).arg(number).arg(what);
        };
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return atLine(QStringLiteral("not a JSON object"));
        const QJsonObject line = document.object();
        // Has to come before the checks below, which would refuse such a line and with it the
        // whole file.
        if (HostWithoutRecord(line))
            continue;
        const QJsonValue version = line[QStringLiteral("schema_version")];
        const bool summary = line[QStringLiteral("summary")].isObject();
        const bool record = line[QStringLiteral("program")] == QLatin1String("Corvane") &&
                            line[QStringLiteral("cached")].isObject() && line[QStringLiteral("status")].isString();
        // The shape is checked before the version, so that unrelated JSON is reported as no record
        // rather than as a wrong version.
        if (!version.isDouble() || !(summary || record))
            return atLine(QStringLiteral("not a record of a Corvane run"));
        if (version.toDouble() != 1)
            return atLine(QStringLiteral("schema_version %1, where this Corvane reads 1").arg(version.toDouble()));
        // A line that passes as both is read as a record.
        if (record) {
            last = RunsOf(all, line);
            AddRecord(all[*last], line);
        } else if (line[QStringLiteral("host")].isString() || line[QStringLiteral("inventory_host")].isString()) {
            // A summary that names its host finds its runs by host and folder, wherever it stands
            // in the file, and makes an entry if no record came before it.
            AddSummary(all[RunsOf(all, line)], line);
        } else if (last) {
            // With no record before it, a summary without a host belongs to nothing and is passed
            // over.
            AddSummary(all[*last], line);
        }
    }
    // Reached with nothing read when the file is empty, or holds only blank lines and hosts that
    // sent no record.
    if (all.empty())
        return QStringLiteral("%1 holds no record of a Corvane run").arg(shown);
    return {};
}

// One cell on both sides. A member stays empty where what it is worked out from is missing, and is
// then written as null or "-".
struct Cell {
    std::optional<double> Old, New;
    std::optional<double> Change; // in %
    std::optional<double> Spread; // the larger CV of the two sides, in %
    std::optional<bool> BeyondSpread;
};

// Either side may be null, for a host and folder that only one file holds.
Cell CompareCell(const Runs* old, const Runs* now, int cell)
{
    Cell c;
    c.Old = old ? old->Figure(cell) : std::nullopt;
    c.New = now ? now->Figure(cell) : std::nullopt;
    // From 200 to 150 is -25 %. An old figure of 0 gives no change, as there is nothing to divide
    // by.
    if (c.Old && c.New && *c.Old > 0)
        c.Change = (*c.New - *c.Old) / *c.Old * 100;
    // One summarised side is enough. With CVs of 0.02 and 0.05 the spread is 5 %.
    for (const Runs* side : {old, now})
        if (side && side->Summarised && side->Cv[std::size_t(cell)])
            c.Spread = std::max(c.Spread.value_or(0), *side->Cv[std::size_t(cell)] * 100);
    // The direction does not matter: -25 % against a spread of 5 % is beyond it, while a change
    // equal to the spread is not. Without a spread the answer stays empty, which differs from
    // false.
    if (c.Change && c.Spread)
        c.BeyondSpread = std::fabs(*c.Change) > *c.Spread;
    return c;
}

// Pointers into the lists of CompareFiles; at most one of the two is null.
struct Pair {
    const Runs* Old;
    const Runs* New;
};

// Host and folder against host and folder; one run against one where each
// file holds the runs of one host and folder only, whichever they are.
std::vector<Pair> Paired(const std::vector<Runs>& old, const std::vector<Runs>& now)
{
    if (old.size() == 1 && now.size() == 1)
        return {{&old.front(), &now.front()}};
    // The old file's order comes first, then what only the new file has, in its order.
    std::vector<Pair> pairs;
    for (const Runs& o : old) {
        // The first match is the only one, as RunsOf makes no second entry for the same host and
        // folder.
        const auto same = std::find_if(now.begin(), now.end(),
                                       [&](const Runs& n) { return n.Host == o.Host && n.Folder == o.Folder; });
        pairs.push_back({&o, same == now.end() ? nullptr : &*same});
    }
    for (const Runs& n : now)
        if (std::none_of(old.begin(), old.end(),
                         [&](const Runs& o) { return n.Host == o.Host && n.Folder == o.Folder; }))
            pairs.push_back({nullptr, &n});
    return pairs;
}

// A figure as the summary gives its median: whole, or to one decimal.
void WriteFigure(JsonWriter& json, const char* key, const std::optional<double>& value)
{
    // 512 is written whole, 512.5 with its one decimal.
    json.Key(key).NumberOrNull(value, value && *value != std::floor(*value) ? 1 : 0);
}

void WriteSide(JsonWriter& json, const char* key, const Runs* side)
{
    json.Key(key);
    if (!side) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key("host").String(side->Host);
    json.Key("folder").StringOrNull(side->Folder);
    json.Key("label").StringOrNull(side->Label);
    json.Key("started").StringOrNull(side->Started);
    json.Key("runs").Integer(side->Records);
    json.Key("completed").Integer(side->Completed);
    json.EndObject();
}

// The one place that lays out a pair for both JSON and CSV. Its member names must agree with the
// paths in PairCsvColumns.
void WritePair(JsonWriter& json, const Pair& pair)
{
    json.BeginObject();
    json.Key("schema_version").Integer(1);
    json.Key("comparison").BeginObject();
    WriteSide(json, "old", pair.Old);
    WriteSide(json, "new", pair.New);
    json.Key("cells").BeginObject();
    for (int cell = 0; cell < kCells; ++cell) {
        const Cell c = CompareCell(pair.Old, pair.New, cell);
        json.Key(CellKey(cell)).BeginObject();
        WriteFigure(json, "old", c.Old);
        WriteFigure(json, "new", c.New);
        json.Key("change_pct").NumberOrNull(c.Change, 1);
        json.Key("spread_pct").NumberOrNull(c.Spread, 1);
        json.Key("beyond_spread").BooleanOrNull(c.BeyondSpread);
        json.EndObject();
    }
    // Closes the cells, the comparison and the line itself.
    json.EndObject();
    json.EndObject();
    json.EndObject();
}

QByteArray JsonPair(const Pair& pair)
{
    JsonWriter json;
    WritePair(json, pair);
    return json.Text() + '\n';
}

// The CSV columns: the members of the JSON line, a row for each of a side's
// and of a cell's.
const std::vector<std::string>& PairCsvColumns()
{
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> made{"schema_version"};
        // Each name is the member's path joined by dots, such as comparison.old.host. That makes 1
        // + 2 * 6 = 13 columns, and five more for each cell.
        for (const char* side : {"old", "new"})
            for (const char* member : {"host", "folder", "label", "started", "runs", "completed"})
                made.push_back(std::string("comparison.") + side + '.' + member);
        for (int cell = 0; cell < kCells; ++cell)
            for (const char* member : {"old", "new", "change_pct", "spread_pct", "beyond_spread"})
                made.push_back(std::string("comparison.cells.") + CellKey(cell) + '.' + member);
        return made;
    }();
    return columns;
}

QByteArray CsvPair(const Pair& pair)
{
    JsonWriter json;
    WritePair(json, pair);
    return CsvLine(PairCsvColumns(), json.Scalars());
}

QByteArray CsvHeaderOfPairs()
{
    return CsvHeader(PairCsvColumns());
}

// "alpha, /srv/data, 3 runs from 2024-05-01T12:00:00Z, label "before"".
QString SideText(const Runs& side)
{
    QString text = side.Host.isEmpty() ? QStringLiteral("(no host)") : side.Host;
    if (!side.Folder.isEmpty())
        text += QStringLiteral(", ") + side.Folder;
    text += side.Records == 1 ? QStringLiteral(", 1 run") : QStringLiteral(", %1 runs").arg(side.Records);
    // Shown only where the counts differ, as in "5 runs (4 completed)".
    if (side.Completed != side.Records)
        text += QStringLiteral(" (%1 completed)").arg(side.Completed);
    if (!side.Started.isEmpty())
        text += QStringLiteral(" from ") + side.Started;
    if (!side.Label.isEmpty())
        text += QStringLiteral(", label \"%1\"").arg(side.Label);
    return text;
}

// The file names serve only to say which file lacks the pair.
QByteArray TextPair(const Pair& pair, const QString& oldFile, const QString& newFile)
{
    QByteArray text;
    for (const auto& [name, side, file] :
         {std::tuple{"old", pair.Old, &oldFile}, std::tuple{"new", pair.New, &newFile}})
        text += QStringLiteral("%1: %2\n")
                    .arg(QLatin1String(name),
                         side ? SideText(*side) : QStringLiteral("none in %1").arg(platform::ShownName(*file)))
                    .toUtf8();
    // With one side missing there is nothing to set side by side, so the pair ends after its two
    // lines.
    if (!pair.Old || !pair.New)
        return text;
    // The columns with their gaps take 69 characters, the mark and the line end 3 more; snprintf
    // cuts a longer line at the buffer's end.
    char line[160];
    std::snprintf(line, sizeof line, "%-28s %10s %10s %9s %8s\n", "", "old", "new", "change", "spread");
    text += line;
    const auto figure = [](const std::optional<double>& value) {
        char shown[32] = "-";
        // Rounded for display only: the change is worked out from the full figures, so it can
        // differ slightly from what the shown numbers give.
        if (value)
            std::snprintf(shown, sizeof shown, "%.0f", *value);
        return std::string(shown);
    };
    for (int cell = 0; cell < kCells; ++cell) {
        const Cell c = CompareCell(pair.Old, pair.New, cell);
        char change[32] = "-";
        char spread[32] = "-";
        // The sign is always written, as in "+3.2 %" or "-25.0 %".
        if (c.Change)
            std::snprintf(change, sizeof change, "%+.1f %%", *c.Change);
        if (c.Spread)
            std::snprintf(spread, sizeof spread, "%.1f %%", *c.Spread);
        // An unknown spread gets no mark, just like a change within the spread; only JSON and CSV
        // tell the two apart.
        std::snprintf(line, sizeof line, "%-28s %10s %10s %9s %8s%s\n", engine::CellName(engine::Cell(cell)),
                      figure(c.Old).c_str(), figure(c.New).c_str(), change, spread,
                      c.BeyondSpread.value_or(false) ? " *" : "");
        text += line;
    }
    return text;
}

} // namespace

Comparison CompareFiles(const QString& oldFile, const QString& newFile, OutputFormat format)
{
    const bool json = format == OutputFormat::Json;
    Comparison comparison;
    std::vector<Runs> old, now;
    comparison.Error = ReadRuns(oldFile, old);
    // The new file is read only once the old one is in order, so the error reported is the first
    // one met.
    if (comparison.Error.isEmpty())
        comparison.Error = ReadRuns(newFile, now);
    if (!comparison.Error.isEmpty())
        return comparison;
    // From here on neither list may grow or be moved, or the pairs would point at nothing.
    const std::vector<Pair> pairs = Paired(old, now);
    // Two files of one entry each always form a full pair, so this needs a file with more than one
    // host or folder.
    if (std::none_of(pairs.begin(), pairs.end(), [](const Pair& pair) { return pair.Old && pair.New; })) {
        comparison.Error = QStringLiteral("%1 and %2 have no host and folder in common")
                               .arg(platform::ShownName(oldFile), platform::ShownName(newFile));
        return comparison;
    }
    if (format == OutputFormat::Csv)
        comparison.Output = CsvHeaderOfPairs();
    for (const Pair& pair : pairs) {
        if (format != OutputFormat::Text) {
            comparison.Output += json ? JsonPair(pair) : CsvPair(pair);
            continue;
        }
        // A blank line between pairs, none before the first; the loop's reference makes the
        // address comparison valid.
        if (&pair != &pairs.front())
            comparison.Output += '\n';
        comparison.Output += TextPair(pair, oldFile, newFile);
    }
    // The legend comes once, after the last pair; JSON and CSV have no place for it.
    if (format == OutputFormat::Text)
        comparison.Output += "\nkb/sec: the median where --repeat summarised the runs; * a change larger than the "
                             "spread (CV) of the runs\n";
    return comparison;
}

} // namespace shell
