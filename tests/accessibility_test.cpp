// What screen readers, keyboard users and weak eyes meet: the windows'
// accessible trees in the order the layout reads, result cells named by row
// and column, focus that shows apart from the default button's outline, and
// indicators that stand out from a dark window.

#include "shell/windows/TfExplain.h"
#include "shell/windows/TfMain.h"
#include "shell/windows/TfTesting.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/DriveComboBox.h"
#include "support/TempDrive.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

QAccessibleInterface* Accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QObject* FirstChild(QWidget* window)
{
    QAccessibleInterface* child = Accessible(window)->child(0);
    return child ? child->object() : nullptr;
}

// The texts below a node as a screen reader meets them: depth first, in the
// order of the children.
void ReadTexts(QAccessibleInterface* node, QList<QObject*>& read)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child->role() == QAccessible::StaticText)
            read << child->object();
        else
            ReadTexts(child, read);
    }
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(drive.Valid());
        platform::SetChooserBackend([](const platform::ChooserRequest&, QWidget*) { return std::optional<QString>(); });
        setup.reset(platform::TApplication::Instance()->CreateForm<shell::TfMain>());
        results.reset(platform::TApplication::Instance()->CreateForm<shell::TfTesting>(*setup, setup.get()));
        information.reset(platform::TApplication::Instance()->CreateForm<shell::TfExplain>(setup.get()));
    }
    void TearDown() override { platform::SetChooserBackend({}); }

    TempDrive drive;
    std::unique_ptr<shell::TfMain> setup;
    std::unique_ptr<shell::TfTesting> results;
    std::unique_ptr<shell::TfExplain> information;
};

// A screen reader meets each window's children from the top of the layout:
// the title first, the buttons at the bottom last.
TEST_F(Windows, ChildrenReadInTheOrderOfTheLayout)
{
    EXPECT_EQ(FirstChild(setup.get()), setup->Label5);
    EXPECT_EQ(FirstChild(results.get()), results->Label1);

    // The information window column by column, on its page that scrolls.
    QList<QObject*> read;
    ReadTexts(Accessible(information.get()), read);
    const QList<QObject*> columns = {
        information->Label1, information->Label2, information->Label4,  information->Label6,  information->Label3,
        information->Label5, information->Label9, information->Label10, information->Label13, information->Label15};
    EXPECT_EQ(read, columns);

    // The setup window: the drive-and-size column before the test-data one,
    // the buttons last in their row's order.
    QAccessibleInterface* main = Accessible(setup.get());
    const auto at = [main](QObject* object) { return main->indexOfChild(Accessible(object)); };
    EXPECT_LT(at(setup->Label4), at(setup->DriveCombo));
    EXPECT_LT(at(setup->ComboBox1), at(setup->RadioButton1));
    EXPECT_LT(at(setup->CheckBox1), at(setup->Button2));
    EXPECT_EQ(at(setup->Button1), main->childCount() - 1);
    EXPECT_EQ(at(results->Button1), -1) << "the results window is a window of its own";
}

// In process, what the program gives Qt's bridge; screen_reader_test reads
// the same over AT-SPI.
TEST_F(Windows, ResultCellsAreNamedByRowAndColumnWithTheirTextAsText)
{
    const char* const rows[] = {"Sequential Write", "Sequential Read", "Random Write", "Random Read"};
    const QList<QLabel*> cells = {results->Label8,  results->Label9,  results->Label10, results->Label11,
                                  results->Label12, results->Label13, results->Label14, results->Label15};
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const QString name =
            QString::fromLatin1(rows[cell % 4]) + QLatin1String(cell < 4 ? ", Cached" : ", Non-Cached");
        SCOPED_TRACE(name.toStdString());
        const QString figure = QStringLiteral("%1 kb/sec").arg(1000 + cell);
        // A second's pass over (1000 + cell) KB.
        results->ShowResult(engine::Cell(cell), {engine::NoFigure::None, (1000 + cell) * 1024, 32, 1000000});
        QAccessibleInterface* reader = Accessible(cells[cell]);
        EXPECT_EQ(reader->role(), QAccessible::StaticText);
        EXPECT_EQ(reader->text(QAccessible::Name), name);
        ASSERT_NE(reader->textInterface(), nullptr);
        EXPECT_EQ(reader->textInterface()->text(0, -1), figure);
        EXPECT_EQ(reader->textInterface()->characterCount(), figure.size());
        EXPECT_EQ(reader->text(QAccessible::Value), figure);
        results->ShowProgress(engine::Cell(cell), 42);
        EXPECT_EQ(reader->textInterface()->text(0, -1), QStringLiteral("Testing... 42%"));
    }
    // The row captions and the figures themselves stay as they were.
    EXPECT_EQ(Accessible(results->Label3)->text(QAccessible::Name), QStringLiteral("Sequential Write:"));
    EXPECT_EQ(results->Label8->text(), QStringLiteral("Testing... 42%"));
}

// The dividers are separators, which screen readers pass by without a name.
TEST_F(Windows, DividersAreSeparators)
{
    for (QFrame* divider : {setup->Panel1, setup->Panel2, setup->Panel3, results->Panel1, information->Panel2})
        EXPECT_EQ(Accessible(divider)->role(), QAccessible::Separator);
}

// Start is the default button: with the focus on it, it looks otherwise
// than with the focus elsewhere (on the drive list).
TEST_F(Windows, FocusShowsApartFromTheDefaultOutline)
{
    setup->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(setup.get()));
    setup->DriveCombo->setFocus();
    ASSERT_TRUE(setup->Button2->isDefault());
    const QImage outlined = setup->Button2->grab().toImage();
    setup->Button2->setFocus();
    ASSERT_TRUE(setup->Button2->isDefault());
    const QImage focused = setup->Button2->grab().toImage();
    ASSERT_EQ(outlined.size(), focused.size());
    // A frame all round inside the button, not a stray pixel.
    int differing = 0;
    QRect frame;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (outlined.pixel(x, y) != focused.pixel(x, y)) {
                ++differing;
                frame |= QRect(x, y, 1, 1);
            }
    EXPECT_GE(frame.width(), focused.width() * 3 / 4);
    EXPECT_GE(frame.height(), focused.height() / 2);
    EXPECT_GE(differing, (frame.width() + frame.height()) / 2);
}

// WCAG's relative luminance and contrast ratio.
double Luminance(QRgb rgb)
{
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

// The unchecked indicators' edge, sampled on the indicator's outer two
// pixels all round, stands out from the window at 3:1 somewhere on each side,
// as non-text parts should.
TEST_F(Windows, UncheckedIndicatorsStandOutFromADarkWindow)
{
    setup->setPalette(DarkPalette());
    setup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup.get()));
    const QRgb window = setup->palette().color(QPalette::Window).rgb();
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{setup->RadioButton2, setup->CheckBox1}) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_FALSE(button->isChecked());
        const bool radio = qobject_cast<QRadioButton*>(button);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect indicator = button->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
        const QImage image = button->grab().toImage();
        struct Side {
            const char* name;
            QPoint from, along, inward;
            int length;
        };
        const Side sides[] = {
            {"left", indicator.topLeft(), {0, 1}, {1, 0}, indicator.height()},
            {"right", indicator.topRight(), {0, 1}, {-1, 0}, indicator.height()},
            {"top", indicator.topLeft(), {1, 0}, {0, 1}, indicator.width()},
            {"bottom", indicator.bottomLeft(), {1, 0}, {0, -1}, indicator.width()},
        };
        for (const Side& side : sides) {
            double most = 0;
            for (int i = 0; i < side.length; ++i)
                for (int depth = 0; depth < 2; ++depth) {
                    const QPoint p = side.from + side.along * i + side.inward * depth;
                    if (image.rect().contains(p))
                        most = std::max(most, Contrast(image.pixel(p), window));
                }
            EXPECT_GE(most, 3.0) << side.name;
        }
    }
}

} // namespace
