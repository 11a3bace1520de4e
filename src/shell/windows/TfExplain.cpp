#include "shell/windows/TfExplain.h"

#include "platform/widgets/Application.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace shell {
namespace {

// The design's client area, and the top of the band with the divider and Close.
constexpr int kWidth = 760;
constexpr int kHeight = 561;
constexpr int kPageHeight = 497;

} // namespace

TfExplain::TfExplain(QWidget* parent) : TForm(parent)
{
    SetClientSize(kWidth, kHeight);

    // The headings keep their top-left corner and take the size of their text.
    const auto heading = [this](const QString& text, int x, int y, int width, int height) {
        QLabel* label = AddLabel(text, x, y, width, height);
        label->setWordWrap(false);
        label->setFont(DesignFont(QStringLiteral("Arial"), 20, true, true));
        label->adjustSize();
        return label;
    };

    Label1 = heading(QStringLiteral("What does this program?"), 16, 16, 240, 24);
    Label2 = AddLabel(QStringLiteral("This program (KORVA) will do several tests to measure the speed of your harddisk "
                                     "or CD-ROM drive under Windows 95. It will write and read a test-file in pieces "
                                     "of 32kb."),
                      25, 57, 272, 72);
    Label3 = AddLabel(QStringLiteral("To ensure that you get valid results, you should set the size of the test-file "
                                     "larger than the RAM size of your computer. Otherwise you wouldn't measure the "
                                     "speed of your disk, but the speed of the disk-cache of Windows 95 (which can "
                                     "also be useful)."),
                      336, 57, 401, 72);
    Label4 = AddLabel(QStringLiteral("KORVA will only work correctly under Windows 95 as it uses some new functions of "
                                     "the operating system that are currently only available in Windows 95."),
                      25, 137, 256, 72);
    Label5 = AddLabel(QStringLiteral("Disk fragmentation can have a large influence on this benchmark, so in order to "
                                     "get optimal results, you should run Defrag (which can be found in "
                                     "Start|Programs|Accessories|System Tools|Disk Defragmenter) before running this "
                                     "benchmark."),
                      336, 137, 401, 72);
    Label6 = heading(QStringLiteral("What to take care of..."), 329, 16, 210, 24);
    Label9 = AddLabel(QStringLiteral("Another useful information is that harddisks are usually fastest at their "
                                     "beginning, because the outer parts of a harddisk (and these are the beginning) "
                                     "can contain more sectors per track."),
                      336, 217, 401, 56);
    Label10 = AddLabel(QStringLiteral("Because of this you should ideally run any benchmark on an almost empty drive "
                                      "and on the first partition if you have multiple partitions on the drive, to "
                                      "get the best results."),
                       336, 281, 401, 56);
    Panel2 = AddBevel(16, 497, 730, 3);
    Button1 = AddButton(QStringLiteral("Close"), 620, 513, 113, 32, QStringLiteral("Closes this window."));
    SetDefaultButton(Button1);
    SetCancelButton(Button1);
    Label13 = AddLabel(QStringLiteral("If you are testing the read-performance of your CD-ROM drive, you should select "
                                      "a large file (>1.5mb) on your CD for the testing."),
                       336, 348, 401, 49);
    Label15 = AddLabel(QStringLiteral("Please note that non-cached testing is not available for the read-test "
                                      "(CD-Test) because the operating system only allows non-cached data transfer "
                                      "for files whose size is a multiple of the sector size of the "
                                      "harddisk/CD-ROM."),
                       336, 408, 401, 81);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(ScrollBox1);
    page->resize(Scaled(kWidth), Scaled(kPageHeight));
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label9, Label10, Label13, Label15}) {
        // Where the window laid it, now on the page at the window's corner.
        label->setParent(page);
        label->show();
    }
    ScrollBox1->setWidget(page);

    // Column by column: what the program does, then what to take care of.
    SetReadingOrder({Label1, Label2, Label4, Label6, Label3, Label5, Label9, Label10, Label13, Label15});
    SetReadingOrder({ScrollBox1, Panel2, Button1});
    FitTo(QGuiApplication::primaryScreen());

    connect(Button1, &QPushButton::clicked, this, platform::Guarded([this] { Button1Click(); }));
}

void TfExplain::showEvent(QShowEvent* event)
{
    // Before the centring: on the screen it is shown on, at the size that fits.
    FitTo(screen());
    TForm::showEvent(event);
}

// The whole window where the screen's available area holds it; otherwise
// only as much as it holds, the page scrolling above the band of the
// divider and Close, which keeps its place at the window's foot.
void TfExplain::FitTo(const QScreen* screen)
{
    const int width = Scaled(kWidth);
    const int height = Scaled(kHeight);
    const int band = height - Scaled(kPageHeight);
    // The frame around the client area, once the window has one; until then
    // a title bar of two lines' height and a thin border.
    QMargins frame(2, 2 * TextHeight(), 2, 2);
    if (windowHandle() && isVisible() && !windowHandle()->frameMargins().isNull())
        frame = windowHandle()->frameMargins();
    const QSize room = screen ? screen->availableGeometry().size() : QSize(width, height);
    const int shownHeight = std::clamp(room.height() - frame.top() - frame.bottom(), 2 * band, height);
    // Wider by the scroll bar where there is room, so that the page need not scroll sideways too.
    const int bar = shownHeight < height ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox1) : 0;
    const int shownWidth = std::clamp(room.width() - frame.left() - frame.right(), 4 * band, width + bar);

    setFixedSize(shownWidth, shownHeight);
    ScrollBox1->setGeometry(0, 0, shownWidth, shownHeight - band);
    const int dx = shownWidth - width;
    const int dy = shownHeight - height;
    Panel2->setGeometry(Panel2->x(), Scaled(kPageHeight) + dy, Scaled(730) + dx, Panel2->height());
    Button1->move(std::max(Scaled(16), Scaled(620) + dx), Scaled(513) + dy);
    // The keyboard can scroll the page where it does not fit.
    ScrollBox1->setFocusPolicy(dx < 0 || dy < 0 ? Qt::StrongFocus : Qt::NoFocus);
}

void TfExplain::FormActivate()
{
    Panel2->resize(Panel2->width(), 2);
}

void TfExplain::Button1Click()
{
    SetModalResult(platform::mrOk);
}

} // namespace shell
