// A small screen: a long path without a break point shows whole in a message
// box, wrapped anywhere, in a box that stays on the screen and scrolls where
// even that is too long, and Ctrl+C copies the text as it was given; the
// information window with a large font fits, its page scrolling and its
// Close button in reach.

#include "shell/windows/TfExplain.h"

#include "platform/process/Exceptions.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MessageBoxes.h"

#include "support/ModalWatcher.h"
#include "support/Screens.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QPushButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Before the application object exists: a laptop's 1366 x 768 screen at
// 96 dpi, whatever the other tests use.
const bool kScreenSet = UseOffscreenScreen("Laptop", 1366, 768, 96);

// The desktop's own font, or one of that many points.
QFont Desktop(double points)
{
    return points > 0 ? PointFont(points) : QApplication::font();
}

QString LongPath(int length)
{
    QString path = QStringLiteral("/srv/");
    for (int i = 0; path.size() < length - 9; ++i)
        path += QChar(u'a' + i % 26);
    return path + QStringLiteral("/data.bin");
}

struct Seen {
    QRect frame;
    QStringList lines;
    bool linesFit = true;
    bool scrolls = false;
    bool wholeTextInView = false;
    QString copied;
    QString text;
};

// What the box shows while it is up, and what Ctrl+C copies from it.
Seen Look(QMessageBox& box)
{
    Seen seen;
    seen.frame = box.frameGeometry();
    seen.text = box.text();
    auto* text = dynamic_cast<platform::TMessageText*>(
        box.findChild<QLabel*>(QLatin1String(platform::TMessageText::kObjectName)));
    if (!text || !text->isVisible())
        return seen;
    seen.lines = text->ShownLines();
    const QFontMetrics metrics(text->font());
    for (const QString& line : seen.lines)
        if (metrics.horizontalAdvance(line) > text->contentsRect().width())
            seen.linesFit = false;
    auto* area = qobject_cast<QScrollArea*>(text->parentWidget()->parentWidget());
    if (area) {
        seen.scrolls = area->verticalScrollBar()->isVisible();
        seen.wholeTextInView = text->height() <= area->viewport()->height();
    }
    QApplication::clipboard()->clear();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    seen.copied = QApplication::clipboard()->text();
    return seen;
}

TEST(SmallScreen, LongPathsShowWholeInsideTheScreen)
{
    ASSERT_TRUE(kScreenSet);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1366, 768));

    using Show = std::function<void(const QString&)>;
    struct Box {
        const char* name;
        Show show;
        QString after; // what the box adds to the text
    };
    const Box boxes[] = {
        {"error box", [](const QString& t) { platform::MessageDlg(platform::MsgKind::Error, t); }, QString()},
        {"information box", [](const QString& t) { platform::MessageDlg(platform::MsgKind::Information, t); },
         QString()},
        {"exception box",
         [](const QString& t) { platform::TApplication::Instance()->ShowException(platform::Exception(t)); },
         QStringLiteral(".")},
    };
    struct Text {
        const char* name;
        QString text;
        bool scrolls;
    };
    const Text texts[] = {
        {"a 200-character path",
         QStringLiteral("The test results have been written to the file\r\n\r\n") + LongPath(200), false},
        {"a path as long as Linux allows", QStringLiteral("File not found.\r\n") + LongPath(4095), true},
    };
    for (const double points : {0.0, 16.0}) {
        const DesktopFont font(Desktop(points));
        for (const Box& box : boxes)
            for (const Text& text : texts) {
                SCOPED_TRACE(points);
                SCOPED_TRACE(box.name);
                SCOPED_TRACE(text.name);
                Seen seen;
                ModalWatcher watcher;
                watcher.onBox = [&](const ModalWatcher::Box&) {
                    if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        seen = Look(*shown);
                };
                box.show(text.text);
                ASSERT_EQ(watcher.boxes.size(), 1);

                EXPECT_TRUE(screen.contains(seen.frame)) << seen.frame.width() << "x" << seen.frame.height();
                const QString given = text.text + box.after;
                EXPECT_EQ(seen.text.toStdString(), given.toStdString());
                // Every character is drawn, on lines no wider than the text's box.
                QString whole = given;
                whole.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
                EXPECT_EQ(seen.lines.join(QString()).toStdString(), whole.toStdString());
                EXPECT_GT(seen.lines.size(), 3);
                EXPECT_TRUE(seen.linesFit);
                EXPECT_EQ(seen.scrolls, text.scrolls);
                EXPECT_EQ(seen.wholeTextInView, !text.scrolls);
                EXPECT_EQ(seen.copied.toStdString(), given.toStdString());
            }
    }
}

// 760 x 561 design pixels at a 16-point font are higher than the screen.
TEST(SmallScreen, InformationWindowFitsAndItsCloseButtonIsInReach)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const double points : {0.0, 16.0}) {
        SCOPED_TRACE(points);
        const DesktopFont font(Desktop(points));
        std::unique_ptr<shell::TfExplain> form(platform::TApplication::Instance()->CreateForm<shell::TfExplain>());
        const bool large = form->Scaled(561) > screen.height();
        ASSERT_EQ(large, points > 0);

        int result = -1;
        QTimer::singleShot(0, form.get(), [&] {
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
            EXPECT_TRUE(screen.contains(form->frameGeometry()));
            // Close and the divider at the foot of the window, whole and in view.
            const QRect close(form->Button1->mapToGlobal(QPoint(0, 0)), form->Button1->size());
            EXPECT_TRUE(screen.contains(close));
            EXPECT_TRUE(form->rect().contains(form->Button1->geometry()));
            EXPECT_TRUE(form->rect().contains(form->Panel2->geometry()));
            EXPECT_LE(form->ScrollBox1->geometry().bottom(), form->Panel2->y());

            QScrollBar* scroll = form->ScrollBox1->verticalScrollBar();
            EXPECT_EQ(scroll->isVisible(), large);
            EXPECT_FALSE(form->ScrollBox1->horizontalScrollBar()->isVisible()) << "the screen is wide enough";
            EXPECT_EQ(form->ScrollBox1->focusPolicy() != Qt::NoFocus, large);
            if (large) {
                // Every paragraph can be scrolled into view whole, by the keyboard too.
                for (QLabel* paragraph : {form->Label1, form->Label9, form->Label15}) {
                    form->ScrollBox1->ensureWidgetVisible(paragraph, 0, 0);
                    const QRect onViewport(paragraph->mapTo(form->ScrollBox1->viewport(), QPoint(0, 0)),
                                           paragraph->size());
                    EXPECT_TRUE(form->ScrollBox1->viewport()->rect().contains(onViewport))
                        << paragraph->text().left(20).toStdString();
                }
                scroll->setValue(0);
                QTest::keyClick(form->ScrollBox1, Qt::Key_PageDown);
                EXPECT_GT(scroll->value(), 0);
            }
            // Esc closes whatever has the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        result = form->ShowModal();
        EXPECT_EQ(result, platform::mrOk);
    }
}

} // namespace
