#pragma once

#include "Exceptions.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <utility>

class QCoreApplication;
class QTimer;

namespace platform {

class TForm;

// The application object: title, hint switch, message pump, and the error
// box that every event handler's exceptions end in. On a QCoreApplication
// (a run without windows) only the pump and the title are of use.
class TApplication : public QObject {
public:
    explicit TApplication(QCoreApplication& app);
    ~TApplication() override;

    QString Title;

    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool on) { showHint_ = on; }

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

    // Runs an event handler; the program's exceptions end in the error box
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

    // Caption the title, stop icon, one OK button, the error's Text().
    void ShowException(const Exception& e) noexcept;

    // Creates a window hidden and runs its FormCreate; the first becomes the main window.
    template <class T, class... Args> T* CreateForm(Args&&... args)
    {
        T* form = new T(std::forward<Args>(args)...);
        Adopt(form);
        return form;
    }

    TForm* MainForm() const;

    // Shows the main window and runs the message loop until it is closed.
    int Run();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Adopt(TForm* form);

    QCoreApplication& app_;
    bool showHint_ = false;
    std::int64_t lastDispatch_ = 0;
    QTimer* wakeUp_; // ends a sleep in WaitForMessages
    // A main window that is destroyed (a test's) makes room for the next.
    QPointer<TForm> mainForm_;
};

// The one application object, made by main() (or a test's main()).
extern TApplication* Application;

// A slot that runs an event handler inside Application->Guard.
template <class F> auto Guarded(F handler)
{
    return [handler] { Application->Guard(handler); };
}

} // namespace platform
