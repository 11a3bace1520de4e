/*
 * Collects the texts of a benchmark run and gives them out in two forms: a progress line on
 * standard error, rewritten in place, and an indented JSON object of the settings and the eight
 * figures. ShowDescription and ShowCell store what they are given in one shared set of texts, and
 * Json reads that set back, so a report holds what had been stored when it was asked for.
 * Percentages from ShowProgress are drawn and not stored.
 */
#include "ReportView.h"

#include "platform/Console.h"
#include "platform/Drives.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstdio>

namespace shell {
namespace {

using engine::Cell;

// Indexed by int(cell), so the order has to stay that of engine::Cell; Slot relies on the same
// order.
const std::array<const char*, engine::kCellCount> kPassNames{
    "Sequential Write, Cached", "Sequential Read, Cached",      "Random Write, Cached",
    "Random Read, Cached",      "Sequential Write, Non-Cached", "Sequential Read, Non-Cached",
    "Random Write, Non-Cached", "Random Read, Non-Cached"};

QString& Slot(output::ResultsTexts& texts, Cell cell)
{
    // Cells 0 to 3 are the cached column, 4 to 7 the other: cell 5 is NonCached[1], the sequential
    // read.
    const int index = int(cell);
    return index < 4 ? texts.Cached[std::size_t(index)] : texts.NonCached[std::size_t(index - 4)];
}

QJsonObject CellObject(const QString& text)
{
    // The whole text has to be digits and the unit: "5120 kb/sec" gives the number 5120, while
    // "Aborted" keeps its text and gets null as its number.
    static const QRegularExpression figure(QStringLiteral("^(\\d+) kb/sec$"));
    const QRegularExpressionMatch match = figure.match(text);
    return {{QStringLiteral("text"), text},
            {QStringLiteral("kb_per_sec"),
             match.hasMatch() ? QJsonValue(match.captured(1).toLongLong()) : QJsonValue(QJsonValue::Null)}};
}

QJsonObject Column(const std::array<QString, 4>& cells)
{
    return {{QStringLiteral("sequential_write"), CellObject(cells[0])},
            {QStringLiteral("sequential_read"), CellObject(cells[1])},
            {QStringLiteral("random_write"), CellObject(cells[2])},
            {QStringLiteral("random_read"), CellObject(cells[3])}};
}

QJsonValue OrNull(bool given, const QString& text)
{
    return given ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
}

QJsonObject SettingsObject(const engine::RunFields& run)
{
    const engine::BenchmarkSettings& s = run.Settings;
    // Null when the table has no drive under this letter; "folder" is then null in the report.
    const platform::Drive* drive = platform::FindDrive(s.DriveLetter);
    const bool file = s.DataKind == engine::TestDataKind::File;
    const char* data = s.DataKind == engine::TestDataKind::Zeroes   ? "zeroes"
                       : s.DataKind == engine::TestDataKind::Random ? "random"
                                                                    : "file";
    return {
        {QStringLiteral("drive"), QString(QChar::fromLatin1(s.DriveLetter))},
        {QStringLiteral("folder"), OrNull(drive, drive ? QString::fromStdString(drive->Root) : QString())},
        {QStringLiteral("size"), OrNull(!s.CdTest, s.SizeText)},
        {QStringLiteral("data"), OrNull(!s.CdTest, QString::fromLatin1(data))},
        {QStringLiteral("data_file"), OrNull(!s.CdTest && file, s.SelectedFileName)},
        {QStringLiteral("cd_test_file"), OrNull(s.CdTest, s.SelectedFileName)},
        {QStringLiteral("test_file_bytes"), qint64(run.TestFileSize)},
    };
}

} // namespace

QByteArray ReportView::Json(const engine::RunFields& run) const
{
    const QJsonObject report{
        {QStringLiteral("settings"), SettingsObject(run)},        {QStringLiteral("drive_line"), texts_.DriveLine},
        {QStringLiteral("data_line"), texts_.DataLine},           {QStringLiteral("cached"), Column(texts_.Cached)},
        {QStringLiteral("non_cached"), Column(texts_.NonCached)},
    };
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

void ReportView::ShowDescription(const QString& driveLine, const QString& dataLine)
{
    texts_.DriveLine = driveLine;
    texts_.DataLine = dataLine;
}

void ReportView::ShowCell(Cell cell, const QString& text)
{
    Slot(texts_, cell) = text;
    // Until the passes begin a text is only stored, so filling the cells early draws nothing.
    if (passesBegun_)
        Draw(cell, text.toUtf8().constData());
}

void ReportView::ShowProgress(Cell cell, int percent)
{
    // Called from inside a pass: formatted in place, no allocation.
    char state[8];
    std::snprintf(state, sizeof state, "%d%%", percent);
    Draw(cell, state);
}

void ReportView::Refuse(const QString& message)
{
    refusal_ = message;
}

void ReportView::LeftoverRemoved(const QString& path)
{
    // Clears the progress line first, or the message would start behind the progress text.
    EraseLine();
    const QByteArray line =
        QStringLiteral("corvane: removed a test file left by an earlier run: %1\n").arg(path).toUtf8();
    platform::WriteStderr(line.constData(), std::size_t(line.size()));
}

void ReportView::Draw(Cell cell, const char* state)
{
    if (!drawProgress_)
        return;
    char line[160];
    // Back to the line's start, the new text, then erase what is left of the old.
    const int n = std::snprintf(line, sizeof line, "\r%s: %s\033[K", kPassNames[std::size_t(cell)], state);
    // snprintf returns the length the full text would have had, so for a cut line min holds the
    // count to the 159 characters in the buffer.
    platform::WriteStderr(line, std::size_t(std::min(n, int(sizeof line) - 1)));
    lineDrawn_ = true;
}

void ReportView::EraseLine()
{
    // Nothing is written unless Draw left a line, so output without progress gets no escape bytes.
    if (lineDrawn_)
        platform::WriteStderr("\r\033[K", 4);
    lineDrawn_ = false;
}

} // namespace shell
