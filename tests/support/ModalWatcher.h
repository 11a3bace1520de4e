#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <source_location>

// Answers the message boxes that a test provokes, as a user would: records
// each box and presses its only (or default) button.
class ModalWatcher : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };

    ModalWatcher();
    QList<Box> boxes;
    // Runs when a box appears, before it is answered (e.g. to click Abort first).
    std::function<void(const Box&)> onBox;

private:
    void Poll();
    QTimer timer_;
};

// The box of an exception that reached an event handler: the program's title,
// the message and the error icon. A failure names the caller's line.
void ExpectErrorBox(const ModalWatcher::Box& box, const QString& text,
                    std::source_location where = std::source_location::current());
