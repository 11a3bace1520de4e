#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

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
