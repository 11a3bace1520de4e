/*
 * Polls the application's top-level windows every 5 ms for visible message boxes and answers each
 * one once. A box is recorded, shown to the test's callback and then has a button clicked through
 * the event loop, so the watcher works only while events are processed.
 */
#include "ModalWatcher.h"

#include "QtPrinters.h"
#include "engine/Product.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

ModalWatcher::ModalWatcher()
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
}

void ModalWatcher::Poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || box->property("answered").toBool())
            continue;
        // Marked before the callback runs: the box stays visible for a while, and another poll
        // would otherwise record it again.
        box->setProperty("answered", true);
        Box seen{box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        boxes << seen;
        if (onBox)
            onBox(seen);
        // Without a default button the first one is taken; value(0) gives null for a box with
        // none, which then stays open.
        QAbstractButton* answer = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
        if (answer)
            QMetaObject::invokeMethod(answer, &QAbstractButton::click, Qt::QueuedConnection);
    }
}

void ExpectErrorBox(const ModalWatcher::Box& box, const QString& text, std::source_location where)
{
    const ::testing::ScopedTrace trace(where.file_name(), int(where.line()), "the error box");
    EXPECT_EQ(box.title, QString::fromLatin1(engine::kTitle));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
}
