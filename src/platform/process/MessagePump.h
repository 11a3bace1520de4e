#pragma once

#include "platform/process/Exceptions.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <utility>

class QCoreApplication;
class QTimer;

namespace platform {

// The application object as far as a run needs it: the title and the message
// pump, on any QCoreApplication, and the guard that every event handler runs
// in. Without windows an error that reaches the guard goes to stderr; the
// windows' application object (widgets/Application.h) shows it in a box.
class TMessagePump : public QObject {
public:
    explicit TMessagePump(QCoreApplication& app);
    ~TMessagePump() override;

    QString Title;

    // Dispatches every pending event and returns at once; never waits.
    void ProcessMessages();

    // Dispatches every pending event; with none pending, sleeps until one
    // arrives (input, a paint, a signal's notifier, a timer) or the
    // milliseconds have passed, and dispatches what came.
    void WaitForMessages(std::int32_t milliseconds);

    // Whether a millisecond has passed since the last dispatch, by a reading
    // of the monotonic clock in microseconds taken just now: a dispatch with
    // nothing pending costs a poll(2), which beside a transfer from the page
    // cache is not negligible.
    bool DispatchDue(std::int64_t now) const { return now - lastDispatch_ >= 1000; }

    // Runs an event handler; the program's exceptions end in ShowException
    // and never cross Qt's event loop.
    template <class F> void Guard(F&& handler) noexcept
    {
        try {
            std::forward<F>(handler)();
        } catch (const EAbort&) {
            // Nothing to show: the program is ending.
        } catch (const Exception& e) {
            ShowException(e);
        } catch (const std::exception& e) {
            ShowException(Exception(QString::fromLocal8Bit(e.what())));
        }
    }

    // The error's Text() on stderr, its lines ended by "\n".
    virtual void ShowException(const Exception& e) noexcept;

protected:
    QCoreApplication& App() const { return app_; }

private:
    QCoreApplication& app_;
    std::int64_t lastDispatch_ = 0;
    QTimer* wakeUp_; // ends a sleep in WaitForMessages
};

// The one application object, made by main() (or a test's main()).
extern TMessagePump* Application;

// A slot that runs an event handler inside Application->Guard.
template <class F> auto Guarded(F handler)
{
    return [handler] { Application->Guard(handler); };
}

} // namespace platform
