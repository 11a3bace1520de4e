#include "shell/cli/ReportView.h"

#include "engine/RunSequence.h"
#include "platform/process/Console.h"
#include "platform/process/Ticks.h"

#include <algorithm>
#include <cstdio>

namespace shell {

ReportView::ReportView(bool drawProgress)
    : drawProgress_(drawProgress), columns_(drawProgress ? platform::StderrColumns() : 0)
{
    ticker_.setInterval(1000);
    QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] { Redraw(); });
}

void ReportView::ShowDescription(const engine::RunResult& result)
{
    timeLeft_.Plan(engine::PlanOf(result.Settings));
}

void ReportView::PassesBegin()
{
    passesBegun_ = true;
    if (drawProgress_)
        ticker_.start();
}

void ReportView::ShowResult(engine::Cell cell, const engine::CellResult& result)
{
    if (!passesBegun_)
        return;
    timeLeft_.PassEnds(platform::MonotonicMicroseconds());
    Draw(cell, engine::CellText(result).toUtf8().constData());
}

void ReportView::ShowState(engine::Cell cell, engine::CellState state)
{
    if (!passesBegun_)
        return;
    const std::int64_t now = platform::MonotonicMicroseconds();
    if (state == engine::CellState::Testing)
        timeLeft_.PassBegins(cell, now);
    else
        timeLeft_.WaitBegins(now);
    Draw(cell, engine::CellStateText(state).toUtf8().constData());
}

void ReportView::ShowProgress(engine::Cell cell, int percent)
{
    // Called from inside a pass: formatted in place, no allocation.
    timeLeft_.PassProgress(percent, platform::MonotonicMicroseconds());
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
    shownCell_ = cell;
    std::snprintf(shownState_, sizeof shownState_, "%s", state);
    Redraw();
}

// "Random Write, Non-Cached: 37% - pass 7 of 8, about 1 min 20 s left"
void ReportView::Redraw()
{
    if (!drawProgress_ || !shownState_[0])
        return;
    const TimeLeft::Estimate estimate = timeLeft_.At(platform::MonotonicMicroseconds());
    char left[48] = "";
    // Nothing yet to go by: no figure rather than a guess.
    if (!estimate.Bound || estimate.Left >= 1000000) {
        char time[24];
        TimeLeft::Format(estimate.Left, time, sizeof time);
        std::snprintf(left, sizeof left, ", %s %s left", estimate.Bound ? "over" : "about", time);
    }
    char text[160];
    int n = std::snprintf(text, sizeof text, "%s: %s - pass %d of %d%s", engine::CellName(shownCell_), shownState_,
                          estimate.Pass, estimate.Passes, left);
    n = std::clamp(n, 0, int(sizeof text) - 1);
    // A line longer than the terminal would wrap, and "\r" would go back
    // to its second half only.
    if (columns_ > 1)
        n = std::min(n, columns_ - 1);
    char line[176];
    // Back to the line's start, the new text, then erase what is left of the old.
    const int length = std::snprintf(line, sizeof line, "\r%.*s\033[K", n, text);
    platform::WriteStderr(line, std::size_t(std::clamp(length, 0, int(sizeof line) - 1)));
    lineDrawn_ = true;
}

void ReportView::EndLine()
{
    ticker_.stop();
    shownState_[0] = '\0';
    EraseLine();
}

void ReportView::EraseLine()
{
    if (lineDrawn_)
        platform::WriteStderr("\r\033[K", 4);
    lineDrawn_ = false;
}

} // namespace shell
