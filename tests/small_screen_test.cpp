// Message boxes on a small screen: a long path without a break point shows
// whole, wrapped anywhere, in a box that stays on the screen and scrolls
// where even that is too long; Ctrl+C copies the text as it was given.

#include "platform/process/Exceptions.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MessageBoxes.h"

#include "support/ModalWatcher.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Before the application object exists: a laptop's 1366 x 768 screen at
// 96 dpi, whatever the other tests use.
const bool kScreenSet = [] {
    static QTemporaryFile config(QDir::tempPath() + QStringLiteral("/offscreen-1366x768-XXXXXX.json"));
    const QByteArray screen = R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    if (!config.open() || config.write(screen) != screen.size() || !config.flush())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    return true;
}();

// The desktop's font for the test's lifetime.
class DesktopFont {
public:
    explicit DesktopFont(double points) : previous_(QApplication::font())
    {
        QFont font = previous_;
        if (points > 0)
            font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(previous_); }

private:
    QFont previous_;
};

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
        const DesktopFont font(points);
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

} // namespace
