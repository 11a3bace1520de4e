/*
 * Runs Qt's event dispatch on demand, either without waiting or with a sleep bounded by a one-shot
 * timer, and stamps the end of each dispatch for DispatchDue to measure from.
 */
#include "platform/process/MessagePump.h"

#include "platform/process/Ticks.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace platform {

TMessagePump* Application = nullptr;

TMessagePump::TMessagePump(QCoreApplication& app) : app_(app), wakeUp_(new QTimer(this))
{
    wakeUp_->setSingleShot(true);
    // A coarse timer may fire 5 % late: 250 ms on a 5-second wait.
    wakeUp_->setTimerType(Qt::PreciseTimer);
    Application = this;
}

TMessagePump::~TMessagePump()
{
    if (Application == this)
        Application = nullptr;
}

void TMessagePump::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastDispatch_ = MonotonicMicroseconds();
}

void TMessagePump::WaitForMessages(std::int32_t milliseconds)
{
    // A negative wait counts as 0; the timeout is itself the event that ends the sleep below.
    wakeUp_->start(std::max(milliseconds, 0));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Another event may have ended the sleep first; a timer left running would then wake some
    // later dispatch for nothing.
    wakeUp_->stop();
    lastDispatch_ = MonotonicMicroseconds();
}

void TMessagePump::ShowException(const Exception& e) noexcept
{
    try {
        std::fprintf(stderr, "%s\n",
                     e.Text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8().constData());
    } catch (...) {
        // Nothing sensible is left to show an error with.
    }
}

} // namespace platform
