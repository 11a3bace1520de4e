/*
 * Answers file dialogs from a queue of steps, through an event filter on the whole application.
 * Each Show event of a QFileDialog takes the front step and posts it to that dialog's event loop,
 * where the step usually calls Type or Accept.
 */
#include "ChooserDriver.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

ChooserDriver::ChooserDriver(std::deque<Step> steps) : steps_(std::move(steps))
{
    qApp->installEventFilter(this);
}

ChooserDriver::~ChooserDriver()
{
    qApp->removeEventFilter(this);
}

void ChooserDriver::Type(QFileDialog& dialog, const QString& name)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    Accept(dialog);
}

void ChooserDriver::Accept(QFileDialog& dialog)
{
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so it still
    // reaches the override.
    static_cast<QDialog&>(dialog).accept(); // QFileDialog's own, with its checks
}

bool ChooserDriver::eventFilter(QObject* watched, QEvent* event)
{
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog && event->type() == QEvent::Show) {
        Step step;
        if (steps_.empty()) {
            step = [](QFileDialog& extra) {
                ADD_FAILURE() << "the chooser was shown once more than expected";
                extra.reject();
            };
        } else {
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        // Posted, not called, because the dialog is still being shown here. The QPointer turns
        // null if the step destroys the dialog.
        QTimer::singleShot(0, dialog, [shown = QPointer<QFileDialog>(dialog), step = std::move(step)] {
            step(*shown);
            if (shown && shown->isVisible()) {
                ADD_FAILURE() << "the chooser stayed open, at " << shown->selectedFiles().value(0).toStdString();
                shown->reject();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}
