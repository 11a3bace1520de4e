/*
 * Lays out a run's results as plain text, in fixed-width lines for the results file and in
 * tab-separated lines for the clipboard. Both forms share the heading and the engine's texts, so
 * they differ only in spacing and line ends. For the file, all bytes are built in memory before
 * the write starts.
 */
#include "ResultsFile.h"

#include "engine/Product.h"
#include "engine/ResultTexts.h"
#include "platform/files/SaveFile.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace output {
namespace {

constexpr qsizetype kFieldWidth = 15;

// "Sequential Write:" and the rest, each padded to this width: the trailing
// blanks line up the first column.
constexpr qsizetype kCaptionWidth = 17;

// Right-aligned in the field, or whole when it does not fit. The width is in
// characters: a UTF-8 "ü" is two bytes but takes one place.
void AppendField(QByteArray& line, const QString& text)
{
    // Ten characters get five blanks before them. Fifteen or more get none, so a long value
    // touches its left neighbour and pushes the rest of the line to the right.
    const qsizetype characters = text.toUcs4().size();
    if (characters < kFieldWidth)
        line.append(kFieldWidth - characters, ' ');
    line.append(text.toUtf8());
}

QByteArray Heading()
{
    // The file takes these bytes as they are while FiguresTable decodes them as Latin-1, so the
    // title reads alike in both only while it is ASCII.
    return QByteArray(engine::kTitle) + "  -  Test Results";
}

} // namespace

QByteArray ResultsFileBytes(const engine::RunResult& result)
{
    QByteArray bytes;
    const auto line = [&bytes](const QByteArray& text) {
        bytes.append(text);
        bytes.append("\r\n");
    };
    line(Heading());
    line({});
    line(engine::DriveLine(result).toUtf8());
    line(engine::DataLine(result.Settings).toUtf8());
    line({});
    // The blanks here are fixed text: a change to kCaptionWidth or kFieldWidth has to be carried
    // into this line by hand.
    line("                       Cached        Non-Cached");
    for (int row = 0; row < engine::kRowCount; ++row) {
        QByteArray text = (QByteArray(engine::kRows[std::size_t(row)].caption) + ':').leftJustified(kCaptionWidth);
        for (int column = 0; column < engine::kColumnCount; ++column)
            AppendField(text, engine::CellText(result[engine::CellAt(column, row)]));
        line(text);
    }
    return bytes;
}

QString FiguresTable(const engine::RunResult& result)
{
    QStringList lines{
        QString::fromLatin1(Heading()), {}, engine::DriveLine(result), engine::DataLine(result.Settings), {}};
    // The empty first cell keeps the column captions above the values, not above the row captions.
    QStringList header{QString()};
    for (const engine::TableName& column : engine::kColumns)
        header << QString::fromLatin1(column.caption);
    lines << header.join(QLatin1Char('\t'));
    for (int row = 0; row < engine::kRowCount; ++row) {
        QStringList cells{QString::fromLatin1(engine::kRows[std::size_t(row)].caption)};
        for (int column = 0; column < engine::kColumnCount; ++column)
            cells << engine::CellText(result[engine::CellAt(column, row)]);
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void WriteResultsFile(const engine::RunResult& result, const QString& path)
{
    const QByteArray bytes = ResultsFileBytes(result);
    platform::SaveWholeFile(path.toStdString(), bytes.constData(), std::size_t(bytes.size()));
}

} // namespace output
