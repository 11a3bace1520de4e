#include "shell/windows/TfExplain.h"

#include "platform/widgets/Application.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace shell {

TfExplain::TfExplain(QWidget* parent) : TForm(parent)
{
    SetClientSize(760, 561);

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

    // Column by column: what the program does, then what to take care of.
    SetReadingOrder(
        {Label1, Label2, Label4, Label6, Label3, Label5, Label9, Label10, Label13, Label15, Panel2, Button1});

    connect(Button1, &QPushButton::clicked, this, platform::Guarded([this] { Button1Click(); }));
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
