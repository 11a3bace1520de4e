/*
 * Ties each output format to its option name, file extension and place in the save chooser through
 * one table, and makes the bytes of a run in a given format. The lookups pick a format from what
 * the user typed or chose; SaveRun then has RunFileBytes build the whole content and hands it on
 * to be written.
 */
#include "shell/cli/Formats.h"

#include "shell/cli/Csv.h"

#include "output/ResultsFile.h"
#include "platform/files/SaveFile.h"

#include <QFileInfo>

#include <iterator>

namespace shell {
namespace {

struct FileType {
    OutputFormat format;
    const char* name;      // as --format and the chooser's file type call it
    const char* typeName;  // the chooser's file type
    const char* extension; // of a saved file
};
// The order counts: SaveFilter lists the types in it and FormatOfFilter turns a position back into
// a row, so both follow when a row is added or moved.
constexpr FileType kFileTypes[] = {
    {OutputFormat::Text, "text", "Text report", "txt"},
    {OutputFormat::Json, "json", "JSON record", "json"},
    {OutputFormat::Csv, "csv", "CSV table", "csv"},
};

} // namespace

std::optional<OutputFormat> FormatNamed(const QString& name)
{
    for (const FileType& type : kFileTypes)
        if (name == QLatin1String(type.name))
            return type.format;
    return std::nullopt;
}

// Only the part after the last dot is compared: "run.old.CSV" gives Csv whatever was chosen.
// "run.dat" with Json chosen gives Json, and with nothing chosen Text.
OutputFormat FormatOfFile(const QString& name, std::optional<OutputFormat> chosen)
{
    const QString extension = QFileInfo(name).suffix();
    for (const FileType& type : kFileTypes)
        if (extension.compare(QLatin1String(type.extension), Qt::CaseInsensitive) == 0)
            return type.format;
    return chosen.value_or(OutputFormat::Text);
}

QString SaveFilter()
{
    QString filter = QStringLiteral("All Files|*.*");
    for (const FileType& type : kFileTypes)
        filter += QStringLiteral("|%1|*.%2").arg(QLatin1String(type.typeName), QLatin1String(type.extension));
    return filter;
}

std::optional<OutputFormat> FormatOfFilter(int filterIndex)
{
    // Position 1 is "All Files", so the table's rows start at 2: index 3 is row 1, Json. With
    // three rows, 0, 1 and 5 all give none.
    if (filterIndex < 2 || filterIndex > int(std::size(kFileTypes)) + 1)
        return std::nullopt;
    return kFileTypes[filterIndex - 2].format;
}

QByteArray RunFileBytes(OutputFormat format, const RunRecord& record, const engine::RunResult& result)
{
    switch (format) {
    case OutputFormat::Text:
        // Text leaves the switch for the return below it, which also gives a value outside the
        // enumerators a result.
        break;
    case OutputFormat::Json:
        return RecordLine(record, result);
    case OutputFormat::Csv:
        return RunCsvHeader() + RecordCsvLine(record, result);
    }
    return output::ResultsFileBytes(result);
}

void SaveRun(const QString& path, OutputFormat format, const RunRecord& record, const engine::RunResult& result)
{
    // The content is complete before the file at `path` is touched.
    const QByteArray bytes = RunFileBytes(format, record, result);
    platform::SaveWholeFile(path.toStdString(), bytes.constData(), std::size_t(bytes.size()));
}

} // namespace shell
