/*
 * Builds the setup, results and information windows on an offscreen screen and compares the sizes,
 * positions and fonts Qt gives them with design measures kept in tables here. The fixture checks
 * the screen and measures the window font's text height; Expected turns a design measure into
 * pixels from such a height, and ExpectLaidOut applies it control by control. The other helpers
 * ask Qt how much room a text needs, so they hold at whatever font is set. Tests that vary the
 * desktop's font put a DesktopFont in place before they create a window, and those that compare
 * sizes then measure the text height anew.
 */
#include "shell/windows/TfExplain.h"
#include "shell/windows/TfMain.h"

#include "shell/windows/TfTesting.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DriveComboBox.h"
#include "support/ModalWatcher.h"
#include "support/Screens.h"
#include "support/TempDrive.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Before the application object exists: a screen of 144 dpi without
// device-pixel scaling, so that the window font's text is neither the
// design's 16 pixels high nor that of the other tests' 96 dpi screen.
const bool kScreenSet = UseOffscreenScreen("Screen144", 1920, 1440, 144);

// A control and its box in design pixels, relative to the control's parent as QWidget::geometry()
// is. The name serves to tell the controls apart in a failure message.
struct Design {
    const char* name;
    QWidget* control;
    int x, y, w, h;
};

// The rule of every window: design pixels * measured text height / 16.
int Expected(int design, int textHeight)
{
    // Dividing by 16.0 keeps the fraction, and lround takes a half away from zero: at a text
    // height of 24, a width of 113 gives 169.5 and so 170, where integer division would give 169.
    return int(std::lround(design * textHeight / 16.0));
}

// Check boxes and radio buttons may be higher than their design box, to
// hold the style's indicator, and stay centred on it.
void ExpectLaidOut(const platform::TForm& form, const std::vector<Design>& table)
{
    // The form's own text height is the scale here, so a form that measured wrongly would agree
    // with itself. The callers therefore compare TextHeight() with a height they measured
    // themselves.
    const int t = form.TextHeight();
    for (const Design& d : table) {
        // Position and size are rounded each on its own, so the right edge is the rounded left
        // plus the rounded width, not the rounded design edge. At a height of 27, x 16 and w 113
        // give 27 and 191 (190.69).
        const QRect box(Expected(d.x, t), Expected(d.y, t), Expected(d.w, t), Expected(d.h, t));
        const QRect got = d.control->geometry();
        // Push buttons are QAbstractButtons too but must match their box exactly, like labels and
        // combo boxes; what passes on to the looser checks below are the check boxes and radio
        // buttons.
        if (!qobject_cast<QAbstractButton*>(d.control) || qobject_cast<QPushButton*>(d.control)) {
            EXPECT_EQ(got, box) << d.name;
            continue;
        }
        EXPECT_EQ(got.left(), box.left()) << d.name;
        EXPECT_EQ(got.width(), box.width()) << d.name;
        EXPECT_GE(got.height(), box.height()) << d.name;
        // One pixel of slack, because QRect::center() is in whole pixels: a control an odd number
        // of pixels higher than its box cannot be centred on it exactly.
        EXPECT_LE(std::abs(got.center().y() - box.center().y()), 1) << d.name;
    }
}

// Every text of a window shows whole: paragraphs inside their boxes, one-line
// texts within their controls, indicators inside their buttons.
void ExpectNoTextCut(const QWidget& window)
{
    // findChildren searches the whole tree below the window, so labels nested in panels or a
    // scrolled page are checked as well.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        const QString what = label->text();
        // A TLineLabel keeps the whole text in text() even when it shows a shortened one, so the
        // two are compared. It then goes through the size checks below like other labels.
        if (auto* line = dynamic_cast<const platform::TLineLabel*>(label)) {
            EXPECT_EQ(line->ShownText(), what) << "shortened: " << what.toStdString();
        }
        // A wrapped text has a fixed width and runs out of height; an unwrapped one runs out of
        // width. Each kind is measured in the direction in which it would be cut.
        if (label->wordWrap())
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << what.toStdString();
        else
            EXPECT_LE(label->sizeHint().width(), label->width()) << what.toStdString();
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        // The ampersand marks the shortcut letter and takes no width of its own when drawn, so it
        // is left out of the measurement.
        const QString text = QString(button->text()).remove(QLatin1Char('&'));
        EXPECT_LT(button->fontMetrics().horizontalAdvance(text), button->width() - 4) << text.toStdString();
        EXPECT_LT(button->fontMetrics().height(), button->height()) << text.toStdString();
    }
    for (const QComboBox* combo : window.findChildren<QComboBox*>())
        EXPECT_LE(combo->fontMetrics().height(), combo->height());
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        const bool radio = qobject_cast<QRadioButton*>(button);
        if (!radio && !qobject_cast<QCheckBox*>(button))
            continue;
        // The style is asked where it would draw the indicator. initFrom gives the option the
        // widget's own rect, whose origin is 0,0, so the answer can be compared with
        // button->rect() directly.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect indicator = button->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
        EXPECT_TRUE(button->rect().contains(indicator)) << button->text().toStdString();
        // The size hint covers indicator, spacing and caption together, so this fails when the
        // caption would run out on the right even though the text alone is narrower than the
        // button.
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
        EXPECT_LE(button->fontMetrics().height(), button->height()) << button->text().toStdString();
    }
}

// No two buttons of a window lie over each other, nor touch.
void ExpectButtonsApart(const QWidget& window)
{
    // Direct children share one parent and so one coordinate system; geometries of buttons with
    // different parents could not be compared like this.
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < buttons.size(); ++i)
        for (qsizetype j = i + 1; j < buttons.size(); ++j)
            EXPECT_FALSE(buttons[i]->geometry().adjusted(-1, -1, 1, 1).intersects(buttons[j]->geometry()))
                << buttons[i]->text().toStdString() << " and " << buttons[j]->text().toStdString();
}

// A font sized in pixels has no point size: QFont::pointSizeF() returns -1 for it. It stands for a
// desktop whose font is given that way.
QFont PixelFont(int pixels)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(pixels);
    return font;
}

// ExpectLaidOut proves that a box follows the rule, not that it is large enough. This asks each
// label how high its text becomes when wrapped at the present width.
void ExpectParagraphsFit(const std::vector<QLabel*>& labels)
{
    for (QLabel* label : labels)
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
}

// A failed ASSERT in SetUp keeps the test body from running, so no window is measured on a screen
// of the wrong resolution.
class FormScaling : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kScreenSet);
        ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 144);
        textHeight = QFontMetrics(platform::TForm::WindowFont()).height();
        // At a text height of 16 the scale would be 1, and windows that do not scale at all would
        // pass.
        ASSERT_NE(textHeight, 16);
    }

    // Built before SetUp and destroyed after the test body, so it outlasts the windows, which are
    // locals of the body.
    TempDrive drive;
    int textHeight = 0;
};

TEST_F(FormScaling, SetupWindowScalesByTheMeasuredTextHeight)
{
    std::unique_ptr<shell::TfMain> f(platform::TApplication::Instance()->CreateForm<shell::TfMain>());
    // Must hold before ExpectLaidOut, which takes its scale from the form.
    ASSERT_EQ(f->TextHeight(), textHeight);
    EXPECT_EQ(f->size(), QSize(Expected(424, textHeight), Expected(458, textHeight)));
    ExpectLaidOut(*f, {
                          {"Button1", f->Button1, 292, 416, 113, 33},
                          {"DriveCombo", f->DriveCombo, 16, 265, 169, 22},
                          {"Label1", f->Label1, 16, 240, 153, 20},
                          {"Panel1", f->Panel1, 16, 400, 389, 2},
                          {"Label2", f->Label2, 16, 296, 148, 20},
                          {"ComboBox1", f->ComboBox1, 16, 321, 169, 24},
                          {"Button2", f->Button2, 16, 416, 113, 33},
                          {"Label3", f->Label3, 16, 144, 389, 41},
                          {"Label4", f->Label4, 16, 192, 389, 41},
                          {"Label5", f->Label5, 16, 16, 389, 33},
                          {"Label6", f->Label6, 16, 48, 389, 25},
                          {"Label7", f->Label7, 16, 96, 389, 25},
                          {"Label8", f->Label8, 16, 73, 389, 24},
                          {"Panel2", f->Panel2, 16, 128, 389, 2},
                          {"Button3", f->Button3, 153, 416, 112, 33},
                          {"Label9", f->Label9, 212, 240, 153, 20},
                          {"RadioButton1", f->RadioButton1, 212, 272, 121, 20},
                          {"RadioButton2", f->RadioButton2, 212, 296, 121, 20},
                          {"RadioButton3", f->RadioButton3, 212, 320, 169, 20},
                          {"Panel3", f->Panel3, 196, 240, 2, 149},
                          {"CheckBox1", f->CheckBox1, 212, 368, 193, 17},
                          {"Label10", f->Label10, 16, 351, 148, 20},
                          {"ComboBox2", f->ComboBox2, 16, 373, 169, 24},
                          {"Label11", f->Label11, 212, 344, 80, 20},
                          {"ComboBox3", f->ComboBox3, 296, 343, 85, 22},
                      });
    // Own fonts scale too; the rest keep the window font.
    EXPECT_EQ(f->Label5->font().pixelSize(), Expected(23, textHeight));
    EXPECT_TRUE(f->Label5->font().bold());
    EXPECT_EQ(f->Label6->font().pixelSize(), Expected(18, textHeight));
    // Compared by measured height, since textHeight is the height of a line in this font and not
    // the font's pixel size.
    EXPECT_EQ(QFontMetrics(f->Label3->font()).height(), textHeight);
    ExpectParagraphsFit({f->Label3, f->Label4, f->Label7, f->Label8});
}

TEST_F(FormScaling, InformationWindowScalesByTheMeasuredTextHeight)
{
    std::unique_ptr<shell::TfExplain> f(platform::TApplication::Instance()->CreateForm<shell::TfExplain>());
    ASSERT_EQ(f->TextHeight(), textHeight);
    EXPECT_EQ(f->size(), QSize(Expected(760, textHeight), Expected(561, textHeight)));
    ExpectLaidOut(*f, {
                          {"Label2", f->Label2, 25, 57, 272, 72},
                          {"Label3", f->Label3, 336, 57, 401, 72},
                          {"Label4", f->Label4, 25, 137, 256, 72},
                          {"Label5", f->Label5, 336, 137, 401, 72},
                          {"Label9", f->Label9, 336, 217, 401, 56},
                          {"Label10", f->Label10, 336, 281, 401, 56},
                          {"Panel2", f->Panel2, 16, 497, 730, 3},
                          {"Button1", f->Button1, 620, 513, 113, 32},
                          {"Label13", f->Label13, 336, 348, 401, 49},
                          {"Label15", f->Label15, 336, 408, 401, 81},
                      });
    // These two labels are held to their design position; their size is not compared.
    EXPECT_EQ(f->Label1->pos(), QPoint(Expected(16, textHeight), Expected(16, textHeight)));
    EXPECT_EQ(f->Label6->pos(), QPoint(Expected(329, textHeight), Expected(16, textHeight)));
    EXPECT_EQ(f->Label1->font().pixelSize(), Expected(20, textHeight));
    ExpectParagraphsFit({f->Label2, f->Label3, f->Label4, f->Label5, f->Label9, f->Label10, f->Label13, f->Label15});
}

// 13 pixels at 120 dpi are 15.6 here: that, or the desktop's text if larger.
TEST_F(FormScaling, WindowFontIsTheDesignsButNeverBelowTheDesktops)
{
    struct Case {
        const char* what;
        QFont desktop;
        double pixels;
    };
    // Points become pixels by 144 / 72: 6 points are 12 pixels, less than 15.6, so the design's
    // size holds, while 9 and 16 points give 18 and 32 and win.
    const Case cases[] = {
        {"small desktop font", PointFont(6), 15.6},
        {"desktop default", PointFont(9), 18},
        {"large desktop font", PointFont(16), 32},
        {"desktop font in pixels", PixelFont(30), 30},
    };
    for (const Case& c : cases) {
        // A named object, so that it lives to the end of the loop body; an unnamed temporary would
        // be gone before WindowFont() is called.
        DesktopFont desktop(c.desktop);
        // Read in points, so the font sized in pixels must come back converted: 30 pixels are 15
        // points here, and a point size of -1 would fail.
        EXPECT_NEAR(platform::TForm::WindowFont().pointSizeF() * 144 / 72, c.pixels, 0.01) << c.what;
    }
}

// From a desktop font below the design's (which then holds) up to a large one.
TEST_F(FormScaling, EveryWindowGrowsWithTheDesktopFontAndCutsNoText)
{
    int lastTextHeight = 0;
    for (const double points : {6.0, 9.0, 14.0, 20.0}) {
        DesktopFont desktop(PointFont(points));
        // The fixture's textHeight was measured before this desktop font was set, so it does not
        // apply in this loop.
        const int t = QFontMetrics(platform::TForm::WindowFont()).height();
        EXPECT_GT(t, lastTextHeight) << points;
        lastTextHeight = t;

        // Declared first and so destroyed last: the results window is given a reference to the
        // setup window, and both other windows its pointer.
        std::unique_ptr<shell::TfMain> setup(platform::TApplication::Instance()->CreateForm<shell::TfMain>());
        std::unique_ptr<shell::TfTesting> results(
            platform::TApplication::Instance()->CreateForm<shell::TfTesting>(*setup, setup.get()));
        std::unique_ptr<shell::TfExplain> information(
            platform::TApplication::Instance()->CreateForm<shell::TfExplain>(setup.get()));
        const std::pair<platform::TForm*, QSize> windows[] = {
            {setup.get(), {424, 458}}, {results.get(), {473, 303}}, {information.get(), {760, 561}}};
        for (const auto& [window, design] : windows) {
            SCOPED_TRACE(window->metaObject()->className() + std::string(" at ") + std::to_string(points) + " pt");
            EXPECT_EQ(window->TextHeight(), t);
            const QSize full(Expected(design.width(), t), Expected(design.height(), t));
            const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
            // If the whole 1440 pixels are available, this applies from a text height of 42 on:
            // 561 design pixels are then 1473, against 1438 at 41. The other two windows must have
            // their full size at every font tried.
            if (window == information.get() && full.height() > room.height()) {
                // Higher than the screen: as much as it holds, and the page scrolls.
                EXPECT_LE(window->width(), room.width());
                EXPECT_LT(window->height(), room.height());
                // A maximum above 0 means that part of the page lies outside the view and can be
                // scrolled to.
                EXPECT_GT(information->ScrollBox1->verticalScrollBar()->maximum(), 0);
            } else {
                EXPECT_EQ(window->size(), full);
            }
            ExpectNoTextCut(*window);
            ExpectButtonsApart(*window);
        }
        // One push button, one radio button and one check box, as the style's indicator does not
        // have to grow with the text as the boxes do.
        ExpectLaidOut(*setup, {
                                  {"Button2", setup->Button2, 16, 416, 113, 33},
                                  {"RadioButton3", setup->RadioButton3, 212, 320, 169, 20},
                                  {"CheckBox1", setup->CheckBox1, 212, 368, 193, 17},
                              });
    }
}

// A long name is shortened in the middle to its box, at any text size, with
// "…"; the tooltip has the whole, and so do the report and screen readers.
TEST_F(FormScaling, LongNamesAreShortenedInTheMiddle)
{
    const QString name = QStringLiteral("Recording of the whole concert, both sets and the encore, Take 12.BIN");
    const QString path = QStringLiteral("/home/user/Music/Live/") + name;
    const QChar ellipsis(0x2026);
    for (const double points : {9.0, 16.0}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        DesktopFont desktop(PointFont(points));
        std::unique_ptr<shell::TfMain> setup(platform::TApplication::Instance()->CreateForm<shell::TfMain>());
        std::unique_ptr<shell::TfTesting> results(
            platform::TApplication::Instance()->CreateForm<shell::TfTesting>(*setup, setup.get()));

        engine::BenchmarkSettings settings;
        settings.DataKind = engine::TestDataKind::File;
        settings.SelectedFileName = path;
        // Goes the way of a file chosen earlier: the radio button gets its caption from the
        // settings, not from a text set here.
        setup->Preset(settings);
        platform::TRadioButton* file = setup->RadioButton3;
        const QString caption = file->ShownCaption();
        // At least the first three letters of the name must survive beside the prefix, and the
        // extension at the other end.
        EXPECT_TRUE(caption.startsWith(QStringLiteral("File Rec"))) << caption.toStdString();
        EXPECT_TRUE(caption.contains(ellipsis)) << caption.toStdString();
        EXPECT_TRUE(caption.endsWith(QStringLiteral(".BIN"))) << caption.toStdString();
        QStyleOptionButton option;
        option.initFrom(file);
        // The room for the caption is what the style leaves beside the indicator, which is less
        // than the button's width.
        const QRect contents = file->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, file);
        EXPECT_LE(file->fontMetrics().horizontalAdvance(caption), contents.width());
        // text() keeps the whole name without its folder; the folder appears in the tooltip, whose
        // last line is the full path.
        EXPECT_EQ(file->text(), QStringLiteral("File ") + name);
        EXPECT_TRUE(file->toolTip().endsWith(QLatin1Char('\n') + path)) << file->toolTip().toStdString();

        engine::RunResult described;
        described.Settings.DataKind = engine::TestDataKind::File;
        described.Settings.SelectedFileName = path;
        results->ShowDescription(described);
        platform::TLineLabel* data = results->Label17;
        const QString line = data->ShownText();
        EXPECT_TRUE(line.startsWith(QStringLiteral("Test-data: /home"))) << line.toStdString();
        EXPECT_TRUE(line.contains(ellipsis)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(".BIN"))) << line.toStdString();
        EXPECT_LE(data->fontMetrics().horizontalAdvance(line), data->contentsRect().width());
        // With word wrap on, a long path could fold into a second line instead of being shortened.
        EXPECT_FALSE(data->wordWrap());
        EXPECT_EQ(data->toolTip(), QStringLiteral("Test-data: ") + path);
        EXPECT_EQ(data->text(), QStringLiteral("Test-data: ") + path);
        // A line that fits shows whole, without a tooltip.
        EXPECT_EQ(results->Label16->ShownText(), QStringLiteral("Drive C:   16mb Test-File"));
        EXPECT_TRUE(results->Label16->toolTip().isEmpty());
    }
}

// The error box leaves its title whole in a title bar of the window font or
// the desktop's (bold, as title bars have it), with room beside it for the
// bar's icon and buttons; its text and button stay as they are.
TEST_F(FormScaling, ErrorBoxIsWideEnoughForItsTitle)
{
    for (const double points : {9.0, 16.0}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        DesktopFont desktop(PointFont(points));
        ModalWatcher watcher;
        int width = 0;
        // The width is taken while the box is still the active modal widget, as it cannot be
        // counted on to exist once ShowException has returned. If no QMessageBox is found, width
        // stays 0 and the comparison below fails.
        watcher.onBox = [&width](const ModalWatcher::Box&) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                width = box->width();
        };
        platform::Application->ShowException(platform::Exception(QStringLiteral("Disk full")));
        // An ASSERT, because boxes[0] is read right after it.
        ASSERT_EQ(watcher.boxes.size(), 1);
        ExpectErrorBox(watcher.boxes[0], QStringLiteral("Disk full."));
        EXPECT_EQ(watcher.boxes[0].buttons.size(), 1);
        // Each font is a copy, so making it bold changes neither the window font nor the
        // application's.
        for (QFont titleFont : {platform::TForm::WindowFont(), QApplication::font()}) {
            titleFont.setBold(true);
            const QFontMetrics metrics(titleFont);
            // The room beside the title grows with the font: a title 200 pixels wide in a font 27
            // high asks for a box of at least 335.
            EXPECT_GE(width, metrics.horizontalAdvance(watcher.boxes[0].title) + 5 * metrics.height());
        }
    }
}

} // namespace
