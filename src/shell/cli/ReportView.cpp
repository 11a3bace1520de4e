#include "shell/cli/ReportView.h"

#include "platform/process/Console.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace shell {
namespace {

using engine::Cell;

QString& Slot(output::ResultsTexts& texts, Cell cell)
{
    const int index = int(cell);
    return index < 4 ? texts.Cached[std::size_t(index)] : texts.NonCached[std::size_t(index - 4)];
}

} // namespace

void ReportView::ShowDescription(const QString& driveLine, const QString& dataLine)
{
    texts_.DriveLine = driveLine;
    texts_.DataLine = dataLine;
}

void ReportView::ShowCell(Cell cell, const QString& text)
{
    Slot(texts_, cell) = text;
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
    const int n = std::snprintf(line, sizeof line, "\r%s: %s\033[K", engine::kCellNames[std::size_t(cell)], state);
    platform::WriteStderr(line, std::size_t(std::min(n, int(sizeof line) - 1)));
    lineDrawn_ = true;
}

void ReportView::EraseLine()
{
    if (lineDrawn_)
        platform::WriteStderr("\r\033[K", 4);
    lineDrawn_ = false;
}

} // namespace shell
