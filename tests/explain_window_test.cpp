/*
 * Checks one form twice over: as created, for its texts, fonts, places and focus rules, and then
 * shown modally, for each way of ending it. The fixture gives each test a form of its own, made by
 * the application object. The modal test shows its one form four times, so a showing must leave it
 * fit for the next. Input during a showing comes from a callback queued beforehand, because the
 * call that shows the form returns only when the showing has ended.
 */
#include "shell/windows/TfExplain.h"

#include "platform/widgets/Application.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using shell::TfExplain;

namespace {

class ExplainWindow : public ::testing::Test {
protected:
    void SetUp() override { form.reset(platform::TApplication::Instance()->CreateForm<TfExplain>()); }

    // Owned here, so the form is deleted with the fixture, and a timer callback still bound to it
    // is dropped.
    std::unique_ptr<TfExplain> form;
};

TEST_F(ExplainWindow, ShowsTheFixedPage)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvane for Windows 95"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("What does this program?"));
    EXPECT_EQ(form->Label6->text(), QStringLiteral("What to take care of..."));
    EXPECT_EQ(form->Label2->text(),
              QStringLiteral("This program (KORVA) will do several tests to measure the speed of your harddisk or "
                             "CD-ROM drive under Windows 95. It will write and read a test-file in pieces of 32kb."));
    EXPECT_EQ(form->Label5->text(),
              QStringLiteral("Disk fragmentation can have a large influence on this benchmark, so in order to get "
                             "optimal results, you should run Defrag (which can be found in "
                             "Start|Programs|Accessories|System Tools|Disk Defragmenter) before running this "
                             "benchmark."));
    EXPECT_EQ(form->Label13->text(), QStringLiteral("If you are testing the read-performance of your CD-ROM drive, you "
                                                    "should select a large file (>1.5mb) on your CD for the testing."));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Close"));
    EXPECT_EQ(form->Button1->toolTip(), QStringLiteral("Closes this window."));

    // The headings take the size of their text from their top-left corner.
    for (QLabel* heading : {form->Label1, form->Label6}) {
        EXPECT_EQ(heading->size(), heading->sizeHint()) << heading->text().toStdString();
        EXPECT_TRUE(heading->font().bold() && heading->font().underline());
        // A font sized in points reports -1 here, so this also requires a size set in pixels.
        EXPECT_EQ(heading->font().pixelSize(), form->Scaled(20));
        EXPECT_FALSE(heading->wordWrap());
    }
    EXPECT_EQ(form->Label1->pos(), QPoint(form->Scaled(16), form->Scaled(16)));
    EXPECT_EQ(form->Label6->pos(), QPoint(form->Scaled(329), form->Scaled(16)));

    // The paragraphs wrap inside their laid-out boxes, and all of each shows.
    for (QLabel* paragraph : {form->Label2, form->Label3, form->Label4, form->Label5, form->Label9, form->Label10,
                              form->Label13, form->Label15}) {
        EXPECT_TRUE(paragraph->wordWrap());
        EXPECT_EQ(paragraph->textFormat(), Qt::PlainText);
        // The height the text needs when wrapped at the box's present width: needing 60 in a box
        // 52 high would fail.
        EXPECT_LE(paragraph->heightForWidth(paragraph->width()), paragraph->height())
            << paragraph->text().toStdString();
    }

    // Only the button takes the focus.
    for (QWidget* child : form->findChildren<QWidget*>())
        EXPECT_EQ(child->focusPolicy() != Qt::NoFocus, child == form->Button1) << child->metaObject()->className();
}

TEST_F(ExplainWindow, EnterEscCloseAndTheCloseBoxEndTheShowing)
{
    struct Way {
        const char* name;
        std::function<void(TfExplain&)> act;
        int result;
    };
    // Esc ends with the button's result, mrOk; only the close box gives mrCancel.
    const Way ways[] = {
        {"Enter", [](TfExplain& f) { QTest::keyClick(&f, Qt::Key_Return); }, platform::mrOk},
        {"Esc", [](TfExplain& f) { QTest::keyClick(&f, Qt::Key_Escape); }, platform::mrOk},
        {"Close", [](TfExplain& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); }, platform::mrOk},
        {"close box", [](TfExplain& f) { f.close(); }, platform::mrCancel},
    };
    for (const Way& way : ways) {
        // Stays -1 if the wait below times out, which then fails the check after the showing.
        int dividerWhileShown = -1;
        QTimer::singleShot(0, form.get(), [&] {
            // Shown once activation has laid the divider (3 design pixels) at 2.
            if (QTest::qWaitFor([&] { return form->Panel2->height() == 2; }))
                dividerWhileShown = form->Panel2->height();
            // Left at 2, the height would satisfy the next wait at once, whether or not that
            // showing had laid the divider.
            form->Panel2->resize(form->Panel2->width(), 9); // the next showing lays it again
            // Done even after a failed wait, since otherwise nothing here would end the modal
            // loop.
            way.act(*form);
        });
        EXPECT_EQ(form->ShowModal(), way.result) << way.name;
        EXPECT_EQ(dividerWhileShown, 2) << way.name;
        EXPECT_FALSE(form->isVisible()) << way.name;
        // The form is hidden, not emptied: its text (12 characters compared) outlasts the showing.
        EXPECT_EQ(form->Label2->text().left(12), QStringLiteral("This program")) << way.name;
    }
}

} // namespace
