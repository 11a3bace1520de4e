/*
 * Pumps Qt events, shows errors in a box and runs the main window's loop. The constructor
 * publishes the object through the global pointer and filters the Qt application's events, so that
 * application must outlive it. Forms are adopted before Run, the first as main window, and the
 * loop ends when that dialog finishes. Work done outside the loop pumps events itself, and each
 * pump stamps the time of its dispatch.
 */
#include "Application.h"

#include "Forms.h"
#include "Ticks.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace platform {

TApplication* Application = nullptr;

TApplication::TApplication(QCoreApplication& app) : app_(app), wakeUp_(new QTimer(this))
{
    wakeUp_->setSingleShot(true);
    // A coarse timer may fire 5 % late: 250 ms on a 5-second wait.
    wakeUp_->setTimerType(Qt::PreciseTimer);
    if (qobject_cast<QGuiApplication*>(&app)) {
        // The designs name Windows fonts; Liberation Sans has Arial's metrics.
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    }
    app_.installEventFilter(this);
    Application = this;
}

TApplication::~TApplication()
{
    app_.removeEventFilter(this);
    // Another object may have taken the global since; only its own pointer is cleared.
    if (Application == this)
        Application = nullptr;
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastDispatch_ = MonotonicMicroseconds();
}

void TApplication::WaitForMessages(std::int32_t milliseconds)
{
    wakeUp_->start(std::max(milliseconds, 0));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // An event that ends the sleep early leaves the timer running; unstopped, it would wake a
    // later loop for nothing.
    wakeUp_->stop();
    lastDispatch_ = MonotonicMicroseconds();
}

bool TApplication::DispatchDue(std::int64_t& now) const
{
    now = MonotonicMicroseconds();
    return now - lastDispatch_ >= 1000;
}

void TApplication::ShowException(const Exception& e) noexcept
{
    try {
        if (!qobject_cast<QApplication*>(&app_)) {
            // No windows to put a box on.
            std::fprintf(stderr, "%s.\n", e.what());
            return;
        }
        // An open modal dialog is preferred as parent, so that the box appears above it.
        QMessageBox box(QMessageBox::Critical, Title.left(63), e.Message() + QLatin1Char('.'), QMessageBox::Ok,
                        QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                          : QApplication::activeWindow());
        box.exec();
    } catch (...) {
        // Nothing sensible is left to show an error with.
    }
}

void TApplication::Adopt(TForm* form)
{
    // Set before FormCreate runs, so the handler already finds its main form; if it throws, Guard
    // shows the error and the form stays adopted.
    if (!mainForm_)
        mainForm_ = form;
    Guard([form] { form->FormCreate(); });
}

TForm* TApplication::MainForm() const
{
    return mainForm_;
}

int TApplication::Run()
{
    if (!mainForm_)
        return 0;
    // Leaves the finished signal below to end the loop, not the closing of whichever window is
    // last.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(mainForm_, &QDialog::finished, &app_, [] { QCoreApplication::quit(); });
    mainForm_->show();
    return app_.exec();
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Tooltips only while the hint switch is on.
    if (event->type() == QEvent::ToolTip && !showHint_)
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace platform
