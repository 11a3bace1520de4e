#include "ResultsFile.h"

#include "engine/Product.h"
#include "platform/files/SaveFile.h"

#include <QByteArray>
#include <QList>

#include <array>

namespace output {
namespace {

constexpr qsizetype kFieldWidth = 15;

// Each exactly 17 characters: the trailing blanks line up the first column.
const std::array<const char*, 4> kRowCaptions{
    "Sequential Write:", "Sequential Read: ", "Random Write:    ", "Random Read:     "};

// Right-aligned in the field, or whole when it does not fit. The width is in
// characters: a UTF-8 "ü" is two bytes but takes one place.
void AppendField(QByteArray& line, const QString& text)
{
    const qsizetype characters = text.toUcs4().size();
    if (characters < kFieldWidth)
        line.append(kFieldWidth - characters, ' ');
    line.append(text.toUtf8());
}

} // namespace

QByteArray ResultsFileBytes(const ResultsTexts& texts)
{
    QByteArray bytes;
    const auto line = [&bytes](const QByteArray& text) {
        bytes.append(text);
        bytes.append("\r\n");
    };
    line(QByteArray(engine::kTitle) + "  -  Test Results");
    line({});
    line(texts.DriveLine.toUtf8());
    line(texts.DataLine.toUtf8());
    line({});
    line("                       Cached        Non-Cached");
    for (std::size_t row = 0; row < kRowCaptions.size(); ++row) {
        QByteArray text(kRowCaptions[row]);
        AppendField(text, texts.Cached[row]);
        AppendField(text, texts.NonCached[row]);
        line(text);
    }
    return bytes;
}

void WriteResultsFile(const ResultsTexts& texts, const QString& path)
{
    const QByteArray bytes = ResultsFileBytes(texts);
    platform::SaveWholeFile(path.toStdString(), bytes.constData(), std::size_t(bytes.size()));
}

} // namespace output
