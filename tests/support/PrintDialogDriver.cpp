/*
 * Finds visible print dialogs by polling every 5 ms, records what they offer and answers them
 * through their own widgets and key presses. Poll does the recording and calls the test's
 * callback, then leaves the answer to Respond on a later turn of the event loop. The fields that
 * choose the answer are read only then, so the callback can still set them.
 */
#include "PrintDialogDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

// Matched by findText against the dialog's entry, so it must equal that text exactly, case
// included.
const QString PrintDialogDriver::kPrintToFile = QStringLiteral("Print to File (PDF)");

namespace {

QComboBox* Destinations(QPrintDialog* dialog)
{
    return dialog->findChild<QComboBox*>(QStringLiteral("printers"));
}

// Where the user's keys go.
QWidget* KeyTarget(QPrintDialog* dialog)
{
    return dialog->focusWidget() ? dialog->focusWidget() : dialog;
}

} // namespace

PrintDialogDriver::PrintDialogDriver()
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
}

void PrintDialogDriver::Poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QPrintDialog*>(widget);
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
            continue;
        // Set even where the answer is None: later polls then leave the open dialog alone instead
        // of recording it again.
        dialog->setProperty("answered", true);
        Dialog seen{{}, {}, false};
        if (QComboBox* destinations = Destinations(dialog)) {
            for (int i = 0; i < destinations->count(); ++i)
                if (!destinations->itemText(i).isEmpty()) // not a separator
                    seen.offered << destinations->itemText(i);
            seen.chosen = destinations->currentText();
        }
        // Asks whether the button would show with the dialog, so a hidden button counts as not
        // offered.
        if (auto* properties = dialog->findChild<QPushButton*>(QStringLiteral("properties")))
            seen.pageSettings = properties->isVisibleTo(dialog);
        dialogs << seen;
        if (onDialog)
            onDialog(seen);
        // Answered from the dialog's own event loop, not from inside this poll.
        QTimer::singleShot(0, this, [this, target = QPointer<QPrintDialog>(dialog)] {
            if (target)
                Respond(target);
        });
    }
}

// PrintToFile only sets the destination and the file name, then falls through to share the copies
// and the Return key with PrintAsChosen. The keys go to the widget with the focus, as a user's
// would.
void PrintDialogDriver::Respond(QPrintDialog* dialog)
{
    switch (answer) {
    case Answer::None:
        return;
    case Answer::Cancel:
        QTest::keyClick(KeyTarget(dialog), Qt::Key_Escape);
        return;
    case Answer::PrintToFile:
        if (QComboBox* destinations = Destinations(dialog))
            destinations->setCurrentIndex(destinations->findText(kPrintToFile));
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
            name->setText(file);
        [[fallthrough]];
    case Answer::PrintAsChosen:
        if (copies > 0)
            if (auto* count = dialog->findChild<QSpinBox*>(QStringLiteral("copies")))
                count->setValue(copies);
        QTest::keyClick(KeyTarget(dialog), Qt::Key_Return);
        return;
    }
}
