#include "shell/cli/ReportView.h"

#include "platform/process/Console.h"

#include <algorithm>
#include <cstdio>

namespace shell {
void ReportView::ShowResult(engine::Cell cell, const engine::CellResult& result)
{
    if (passesBegun_)
        Draw(cell, engine::CellText(result).toUtf8().constData());
}

void ReportView::ShowState(engine::Cell cell, engine::CellState state)
{
    if (passesBegun_)
        Draw(cell, engine::CellStateText(state).toUtf8().constData());
}

void ReportView::ShowProgress(engine::Cell cell, int percent)
{
    // Called from inside a pass: formatted in place, no allocation.
    char state[8];
    std::snprintf(state, sizeof state, "%d%%", percent);
    Draw(cell, state);
}

void ReportView::Refuse(const QString& message, const QString& cause)
{
    refusal_ = message;
    refusalCause_ = cause;
}

void ReportView::LeftoverRemoved(const QString& path)
{
    EraseLine();
    const QByteArray line =
        QStringLiteral("corvane: removed a test file left by an earlier run: %1\n").arg(path).toUtf8();
    platform::WriteStderr(line.constData(), std::size_t(line.size()));
}

void ReportView::Draw(engine::Cell cell, const char* state)
{
    if (!drawProgress_)
        return;
    char line[160];
    // Back to the line's start, the new text, then erase what is left of the old.
    const int n = std::snprintf(line, sizeof line, "\r%s: %s\033[K", engine::CellName(cell), state);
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
