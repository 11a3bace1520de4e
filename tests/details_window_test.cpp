// The Details window over the results window, on a screen of 2 device
// pixels to the logical one: reached and left by the keyboard once a run
// is over, its table named cell by cell for screen readers, its charts in
// the desktop's colours, its pictures saved of the kind asked for.

#include "shell/windows/TfDetails.h"
#include "shell/windows/TfTesting.h"

#include "platform/widgets/Application.h"
#include "support/ChooserDriver.h"
#include "support/ModalWatcher.h"
#include "support/Screens.h"
#include "support/TempDrive.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace engine;

namespace {

// Before the application object exists: the offscreen screen at 2x, as a
// HiDPI desktop scales.
const bool kScreenSet = UseOffscreenScreen("Screen2x", 1920, 1200, 96, 2);

// A pass of exact figures: 10 MB in a second in 320 transfers, and
// latencies that show each unit of the table.
CellResult Exact()
{
    CellResult cell;
    cell.Reason = NoFigure::None;
    cell.Bytes = 10 * 1048576;
    cell.Transfers = 320;
    cell.ElapsedUs = 1000000;
    cell.Latency = {320, 1500, 25000, 20000, 40000, 999600, 2500000000};
    for (int t = 1; t <= 320; ++t) {
        cell.Series.Add(t * 3125, 32768);
        cell.Latencies.Add(std::uint64_t(20000 + t));
    }
    return cell;
}

RunResult ExactRun()
{
    RunResult result;
    result.Described = true;
    result.TestFileBytes = 10 * 1048576;
    for (CellResult& cell : result.Cells)
        cell = Exact();
    result[Cell::DirectSequentialRead] = CellResult{NoFigure::DirectIoRefused};
    return result;
}

QAccessibleInterface* CellOf(QTableWidget* table, int row, int column)
{
    return QAccessible::queryAccessibleInterface(table)->tableInterface()->cellAt(row, column);
}

class Details : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kScreenSet);
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    }
};

} // namespace

// Details waits for the run's end, an aborted one too, and then shows the
// passes that ran; Alt+D opens it, Esc closes it, Tab goes from the table
// to its buttons.
TEST_F(Details, OpensOnceARunIsOverAndClosesByEscape)
{
    TempDrive drive;
    engine::FixedSettings settings;
    settings.Settings.SizeIndex = 0;
    settings.Settings.SizeText = QStringLiteral("1mb");
    shell::TfTesting w(settings);
    EXPECT_FALSE(w.Button4->isEnabled());
    bool enabledDuringTheRun = false, pressed = false, looked = false;
    std::vector<QWidget*> tabStops;
    QString firstFigure, secondFigure;
    // As a user: Esc in the wait aborts the run; once it is over, Alt+D,
    // a look at Details, Esc, and Close.
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, &w, [&] {
        if (w.Run.Running) {
            enabledDuringTheRun = enabledDuringTheRun || w.Button4->isEnabled();
            if (w.Label9->text() == QStringLiteral("Waiting...") && !w.Run.AbortRequested)
                QTest::keyClick(&w, Qt::Key_Escape);
            return;
        }
        shell::TfDetails* details = w.Details();
        if (!pressed && w.Button4->isEnabled() && QApplication::activeWindow() == &w) {
            pressed = true;
            QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
        } else if (!looked && details && QApplication::activeWindow() == details) {
            looked = true;
            EXPECT_EQ(QApplication::focusWidget(), details->Table1);
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                tabStops.push_back(QApplication::focusWidget());
            }
            firstFigure = details->Table1->item(0, 0)->text();
            secondFigure = details->Table1->item(1, 0)->text();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_FALSE(details->isVisible());
        } else if (looked && QApplication::activeModalWidget() == &w) {
            w.Button1->click();
        }
    });
    user.start();
    // A step that does not come fails the test rather than hangs it.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &w, [&w] {
        ADD_FAILURE() << "the run or Details did not end";
        if (w.Details())
            w.Details()->done(0);
        w.Run.AbortRequested = true;
        w.done(0);
    });
    deadline.start(60000);
    w.ShowModal();

    EXPECT_FALSE(enabledDuringTheRun);
    ASSERT_TRUE(looked);
    const shell::TfDetails* details = w.Details();
    EXPECT_EQ(tabStops, (std::vector<QWidget*>{details->Button2, details->Button1, details->Table1}));
    // The first pass ran; the rest of the run was aborted.
    EXPECT_EQ(firstFigure,
              QString::number(double(*w.Run.Result[Cell::CachedSequentialWrite].BytesPerSec()) / 1048576, 'f', 1));
    EXPECT_EQ(secondFigure, QStringLiteral("Aborted"));
}

// A screen reader names each cell by its pass and column, then its value.
TEST_F(Details, TableCellsAreNamedByPassAndColumnWithTheirValue)
{
    const RunResult result = ExactRun();
    shell::TfDetails details(result, nullptr);
    QTableWidget* table = details.Table1;
    ASSERT_EQ(table->rowCount(), kCellCount);
    ASSERT_EQ(table->columnCount(), 8);
    const QString values[] = {"10.0", "320", "1.50 µs", "25.0 µs", "20.0 µs", "40.0 µs", "1.00 ms", "2.50 s"};
    for (int row = 0; row < kCellCount; ++row) {
        const bool refused = Cell(row) == Cell::DirectSequentialRead;
        for (int column = 0; column < 8; ++column) {
            const QString value = refused ? QStringLiteral("N/A") : values[column];
            const QString name =
                QStringLiteral("%1, %2: %3")
                    .arg(QString::fromLatin1(CellName(Cell(row))), shell::TfDetails::ColumnName(column), value);
            QAccessibleInterface* cell = CellOf(table, row, column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), name);
            EXPECT_EQ(table->item(row, column)->text(), value);
        }
    }
    EXPECT_EQ(CellOf(table, 0, 4)->text(QAccessible::Name),
              QStringLiteral("Sequential Write, Cached, latency p50: 20.0 µs"));
    // An "N/A" says why, as in the results window.
    EXPECT_EQ(table->item(int(Cell::DirectSequentialRead), 0)->toolTip(), WhyNoFigure(NoFigure::DirectIoRefused));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(details.Chart1)->text(QAccessible::Description),
              details.Chart1->Shown().description);
}

// The charts take the window's ground and text colours, light or dark,
// and draw anew when the desktop's palette changes.
TEST_F(Details, ChartsFollowTheDesktopsPalette)
{
    const RunResult result = ExactRun();
    shell::TfDetails details(result, nullptr);
    details.show();
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x21, 0x24));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    QPalette light;
    light.setColor(QPalette::Base, QColor(0xff, 0xfe, 0xf0));
    light.setColor(QPalette::Text, QColor(0x10, 0x10, 0x10));
    for (const QPalette& palette : {dark, light}) {
        details.setPalette(palette);
        const QImage shown = details.Chart1->grab().toImage();
        EXPECT_EQ(shown.size(), details.Chart1->size() * 2);
        EXPECT_EQ(shown.pixelColor(4, 4), palette.color(QPalette::Base));
        const output::Rgb row =
            (palette.color(QPalette::Base).lightness() < 128 ? output::DarkChartColours() : output::LightChartColours())
                .rows[0];
        int seen = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                seen += shown.pixelColor(x, y) == QColor::fromRgb(QRgb(0xff000000u | row));
        EXPECT_GT(seen, 50);
    }
}

// Save picture writes what the name's extension asks for, else the type
// chosen in the chooser, which it offers again and whose extension a name
// without one gets: a new file of the user's alone, at the screen's pixels.
TEST_F(Details, SavePictureWritesTheKindTheNameOrTheTypeAsks)
{
    TempDrive folder;
    const RunResult result = ExactRun();
    shell::TfDetails details(result, nullptr);
    details.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&details));
    ModalWatcher boxes;
    const struct {
        int chooseType; // -1: as offered
        const char* typed;
        int offered;
        const char* written;
        bool svg;
    } saves[] = {
        {1, "by-type", 0, "by-type.svg", true},
        {-1, "by-name.png", 1, "by-name.png", false},
        {-1, "offered", 1, "offered.svg", true},
        {-1, "odd.v2", 1, "odd.v2", true},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.typed);
        int offered = -1;
        ChooserDriver user({[&](QFileDialog& dialog) {
            auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            offered = types->currentIndex();
            types->setFocus();
            while (save.chooseType >= 0 && types->currentIndex() != save.chooseType)
                QTest::keyClick(types, save.chooseType > types->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
            ChooserDriver::Type(dialog, folder.File(QString::fromLatin1(save.typed)));
        }});
        const qsizetype before = boxes.boxes.size();
        // No name offered, whose selection the chooser would make again once
        // it has read the folder, over the name typed.
        details.SaveDialog1.FileName.clear();
        if (&save == &saves[0]) // Alt+P presses the button, after a moment as a click shows it
            QTest::keyClick(&details, Qt::Key_P, Qt::AltModifier);
        else
            details.Button2->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == before + 1; }));
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(offered, save.offered);
        const QString file = folder.File(QString::fromLatin1(save.written));
        EXPECT_EQ(boxes.boxes.back().text, QStringLiteral("The picture has been written to the file\r\n\r\n") + file);
        if (save.svg) {
            QSvgRenderer svg(file);
            EXPECT_TRUE(svg.isValid());
            EXPECT_EQ(svg.defaultSize(), details.Chart1->size());
        } else {
            const QImage png(file, "PNG");
            EXPECT_EQ(png.size(), details.Chart1->size() * 2);
        }
        struct stat made {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(QDir(folder.Path()).count(), std::size(saves) + 2);
}
