#pragma once

#include "shell/cli/JsonWriter.h"
#include "shell/cli/RepeatSummary.h"
#include "shell/cli/RunRecord.h"

#include "engine/RunResult.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace shell {

// CSV as RFC 4180 has it: fields separated by commas, each line ended by
// CR LF, and a field that holds a comma, a double quote, a CR or a LF in
// double quotes, its own double quotes doubled.

// The columns of a table of JSON lines, each named by a member's path
// (see JsonScalar), as the header line gives them.
QByteArray CsvHeader(const std::vector<std::string>& columns);
// One line of that table: each column the text of its member in
// `scalars`, empty where the line has none (a null, or an object that is).
QByteArray CsvLine(const std::vector<std::string>& columns, const std::vector<JsonScalar>& scalars);

// --run --format csv: one table for the records and the --repeat summary,
// under one header. Its first column, "kind", says which a line is:
// "record" or "summary"; the others are the members of the JSON lines,
// those of the other kind empty.
const std::vector<std::string>& RunCsvColumns();
// Those columns by group, as the manual lists them: the record's members;
// each cell's, after the cell's key ("cached.sequential_write.kb_per_sec");
// the summary's; each cell's in the summary, after "summary.cells." and
// the cell's key. The cells come in the record's order.
struct RunCsvGroups {
    std::vector<const char*> Record, Cell, Summary, SummaryCell;
};
const RunCsvGroups& RunCsvLayout();
QByteArray RunCsvHeader();
QByteArray RecordCsvLine(const RunRecord& record, const engine::RunResult& result);
QByteArray SummaryCsvLine(const RepeatSummary& summary, const RunRecord& first);

// --drives --format csv.
QByteArray DriveCsvHeader();
QByteArray DriveCsvLine(const DriveEntry& drive);

} // namespace shell
