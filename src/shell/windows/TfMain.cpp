#include "shell/windows/TfMain.h"

#include "shell/windows/TfExplain.h"
#include "shell/windows/TfTesting.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/DriveComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <functional>
#include <utility>

namespace shell {

TfMain* fMain = nullptr;
TfTesting* fTesting = nullptr;
TfExplain* fExplain = nullptr;

namespace {

// A label whose accelerator moves the focus to the control that `target`
// names at that moment. A plain buddy would also click it.
class FocusLabel : public QLabel {
public:
    FocusLabel(const QString& caption, QWidget* parent, QWidget* anyBuddy, std::function<QWidget*()> target)
        : QLabel(caption, parent), target_(std::move(target))
    {
        // Without a buddy the "&" would show as it is.
        setBuddy(anyBuddy);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Shortcut) {
            if (QWidget* target = target_())
                target->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return QLabel::event(event);
    }

private:
    std::function<QWidget*()> target_;
};

const QString kFileHint = QStringLiteral("Let's you select a file whose data is written\r\nto the test-file. "
                                         "This enables you to make a\r\nreal-word test on compressed drives.");

} // namespace

TfMain::TfMain(QWidget* parent) : TForm(parent)
{
    SetClientSize(424, 458);

    DriveCombo = new platform::TDriveComboBox(this);
    Place(DriveCombo, 16, 265, 169, 22);

    Label1 = AddLabel(QStringLiteral("&Drive:"), 16, 240, 153, 20);
    Label1->setBuddy(DriveCombo);

    Panel1 = AddBevel(16, 400, 389, 2);

    Label2 = AddLabel(QStringLiteral("&Size of test-file:"), 16, 296, 148, 20);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(false);
    for (const char* size : engine::kSizeTexts)
        ComboBox1->addItem(QString::fromLatin1(size));
    Place(ComboBox1, 16, 321, 169, 24);
    Label2->setBuddy(ComboBox1);

    Button2 = AddButton(QStringLiteral("Start"), 16, 416, 113, 33, QStringLiteral("Starts the testing."));
    SetDefaultButton(Button2);

    Label3 = AddLabel(QStringLiteral("Please select the drive that you want to test, the size of the test-file and "
                                     "the type of the test-data."),
                      16, 144, 389, 41);
    Label4 = AddLabel(
        QStringLiteral("After you have made your selection, please click on \"Start\" to start the disk benchmark."),
        16, 192, 389, 41);
    Label5 = AddLabel(QStringLiteral("Corvane"), 16, 16, 389, 33, Qt::AlignHCenter);
    Label5->setFont(DesignFont(QStringLiteral("Arial"), 23, true));
    Label6 = AddLabel(QStringLiteral("for Windows 95"), 16, 48, 389, 25, Qt::AlignHCenter);
    Label6->setFont(DesignFont(QStringLiteral("Arial"), 18));
    Label7 = AddLabel(QString::fromLatin1(engine::kNoticeLine), 16, 96, 389, 25, Qt::AlignHCenter);
    Label8 = AddLabel(QString::fromLatin1(engine::kVersionLine), 16, 73, 389, 24, Qt::AlignHCenter);

    Panel2 = AddBevel(16, 128, 389, 2);

    Button3 = AddButton(QStringLiteral("Information..."), 153, 416, 112, 33,
                        QStringLiteral("Displays additional information about KORVA."));
    // Made after the other buttons: the tab order starts from the order of
    // making, and Qt cannot move the first control made to the end of it.
    Button1 = AddButton(QStringLiteral("Close"), 292, 416, 113, 33, QStringLiteral("Closes KORVA."));
    SetCancelButton(Button1);

    RadioButton1 = AddRadioButton(QStringLiteral("Zeroes"), 212, 272, 121, 20);
    RadioButton2 = AddRadioButton(QStringLiteral("Random"), 212, 296, 121, 20);
    RadioButton3 = AddRadioButton(QStringLiteral("File"), 212, 320, 169, 20);
    RadioButton1->setChecked(true);
    // Tab stops at the selected one only; the arrow keys move between them.
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3})
        connect(button, &QRadioButton::toggled, this,
                [button](bool on) { button->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); });
    RadioButton2->setFocusPolicy(Qt::ClickFocus);
    RadioButton3->setFocusPolicy(Qt::ClickFocus);
    kindBeforeFile_ = RadioButton1;
    for (QRadioButton* button : {RadioButton1, RadioButton2})
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            if (on)
                kindBeforeFile_ = button;
        });

    // Alt+T: to the data kind that is selected, without changing it.
    Label9 = new FocusLabel(QStringLiteral("&Test-Data:"), this, RadioButton1, [this]() -> QWidget* {
        for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3})
            if (button->isChecked())
                return button;
        return RadioButton1;
    });
    Label9->setTextFormat(Qt::PlainText);
    Label9->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label9->setWordWrap(true);
    Place(Label9, 212, 240, 153, 20);

    Panel3 = AddBevel(196, 240, 2, 149);

    OpenDialog1.Filter = QStringLiteral("All Files|*.*");
    OpenDialog1.PathMustExist = true;
    OpenDialog1.FileMustExist = true;
    // A FIFO, a device or a file of /proc would be measured by what it does not hold.
    OpenDialog1.RegularFileOnly = true;

    CheckBox1 = AddCheckBox(QStringLiteral("Read testfile (CD-Test)"), 212, 368, 193, 17);
    platform::SetHint(CheckBox1, QStringLiteral("Tests the read-performance for reading a specific file."));

    // Below the size: how the passes move their bytes. An item's data is its
    // preset's index in kPresets; a custom profile is the last item's.
    ComboBox2 = new QComboBox(this);
    ComboBox2->setEditable(false);
    for (std::size_t i = 0; i < engine::kPresets.size(); ++i) {
        const engine::TransferProfile& profile = engine::kPresets[i].Profile;
        ComboBox2->addItem(QString::fromLatin1(engine::kPresets[i].Name), int(i));
        ComboBox2->setItemData(ComboBox2->count() - 1,
                               profile.IsClassic() ? QStringLiteral("32 KB transfers, one at a time")
                                                   : engine::ProfileDetail(profile),
                               Qt::ToolTipRole);
    }
    // The popup as wide as its longest name, whatever the box's width.
    ComboBox2->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    Place(ComboBox2, 16, 373, 169, 24);
    Label10 = AddLabel(QStringLiteral("T&ransfers:"), 16, 351, 148, 20);
    Label10->setBuddy(ComboBox2);
    platform::SetHint(ComboBox2, QStringLiteral("How the passes move their data: Classic, 32 KB at a time, or the\r\n"
                                                "block sizes, queue depths and threads that SSDs need to show\r\n"
                                                "their speed."));

    // Beside the data kinds: the pauses before the cached reads.
    ComboBox3 = new QComboBox(this);
    ComboBox3->setEditable(false);
    for (const int seconds : {0, 1, 3, 5, 10, 30, 60})
        ComboBox3->addItem(QStringLiteral("%1 s").arg(seconds), seconds);
    Place(ComboBox3, 296, 343, 85, 22);
    Label11 = AddLabel(QStringLiteral("&Pause:"), 212, 344, 80, 20);
    Label11->setBuddy(ComboBox3);
    platform::SetHint(ComboBox3, QStringLiteral("The pause before each cached read, in which the disk\r\n"
                                                "settles. 0 s makes none."));

    // The tab order of the layout; labels and panels take no focus.
    QWidget::setTabOrder(DriveCombo, ComboBox1);
    QWidget::setTabOrder(ComboBox1, ComboBox2);
    QWidget::setTabOrder(ComboBox2, RadioButton1);
    QWidget::setTabOrder(RadioButton1, RadioButton2);
    QWidget::setTabOrder(RadioButton2, RadioButton3);
    QWidget::setTabOrder(RadioButton3, ComboBox3);
    QWidget::setTabOrder(ComboBox3, CheckBox1);
    QWidget::setTabOrder(CheckBox1, Button2);
    QWidget::setTabOrder(Button2, Button3);
    QWidget::setTabOrder(Button3, Button1);
    // Top to bottom, the drive-and-size column before the test-data column.
    SetReadingOrder({Label5, Label6,       Label8,       Label7,       Panel2,  Label3,    Label4,
                     Label1, DriveCombo,   Label2,       ComboBox1,    Label10, ComboBox2, Panel3,
                     Label9, RadioButton1, RadioButton2, RadioButton3, Label11, ComboBox3, CheckBox1,
                     Panel1, Button2,      Button3,      Button1});

    connect(Button1, &QPushButton::clicked, this, platform::Guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, platform::Guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, platform::Guarded([this] { Button3Click(); }));
    // Raised on becoming selected only, by a click, an arrow key or setChecked.
    connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            platform::Application->Guard([this] { RadioButton3Click(); });
    });
    // Raised on every change of the tick.
    connect(CheckBox1, &QCheckBox::toggled, this, platform::Guarded([this] { CheckBox1Click(); }));
}

void TfMain::FormCreate()
{
    const engine::BenchmarkSettings defaults;
    DriveCombo->SetDrive(defaults.DriveLetter.toStdString());
    ComboBox1->setCurrentText(defaults.SizeText);
    ComboBox1->setCurrentIndex(defaults.SizeIndex);
    ComboBox2->setCurrentIndex(0);
    ComboBox3->setCurrentIndex(SettleItem(defaults.SettleSeconds));
    SelectedFileName.clear();
    platform::TApplication::Instance()->SetShowHint(true);

    platform::SetHint(DriveCombo,
                      QStringLiteral("Let's you select the drive on which\r\nyou want to perform the testing."));
    platform::SetHint(ComboBox1, QStringLiteral("Let's you select the size of the test-file\r\nwhich is used for the "
                                                "test.\r\n\r\nThe size of the test-file should be at least\r\nthe same "
                                                "as the RAM size of your computer."));
    platform::SetHint(RadioButton1, QStringLiteral("Writes only zeroes to the test-file. This will\r\nensure that you "
                                                   "get the highest possible\r\nthroughput on compressed drives."));
    platform::SetHint(RadioButton2, QStringLiteral("Writes random data to the test-file. This will measure\r\na "
                                                   "worst-case scenario on compressed drives."));
    platform::SetHint(RadioButton3, kFileHint);
}

void TfMain::FormActivate()
{
    Panel1->resize(Panel1->width(), 2);
    Panel2->resize(Panel2->width(), 2);
    if (startWhenShown_) {
        startWhenShown_ = false;
        // Queued: the run's window opens from the loop, as after a click.
        QMetaObject::invokeMethod(
            this, [this] { Button2->click(); }, Qt::QueuedConnection);
    }
}

void TfMain::Preset(const engine::BenchmarkSettings& settings)
{
    DriveCombo->SetDrive(settings.DriveLetter.toStdString());
    ComboBox1->setCurrentIndex(settings.SizeIndex);
    const engine::TransferProfile& profile = settings.Profile;
    if (profile.Kind == engine::Preset::Custom) {
        customProfile_ = profile;
        ComboBox2->addItem(QStringLiteral("Custom"), -1);
        ComboBox2->setItemData(ComboBox2->count() - 1, engine::ProfileDetail(profile), Qt::ToolTipRole);
        ComboBox2->setCurrentIndex(ComboBox2->count() - 1);
    } else {
        for (std::size_t i = 0; i < engine::kPresets.size(); ++i)
            if (engine::kPresets[i].Kind == profile.Kind)
                ComboBox2->setCurrentIndex(ComboBox2->findData(int(i)));
    }
    ComboBox3->setCurrentIndex(SettleItem(settings.SettleSeconds));
    SelectedFileName = settings.SelectedFileName;
    if (!SelectedFileName.isEmpty())
        ShowSelectedFile();
    QRadioButton* const kind = settings.DataKind == engine::TestDataKind::File     ? RadioButton3
                               : settings.DataKind == engine::TestDataKind::Random ? RadioButton2
                                                                                   : RadioButton1;
    {
        // Their handlers would open the chooser for a file already chosen.
        const QSignalBlocker fileButton(RadioButton3);
        const QSignalBlocker cdTest(CheckBox1);
        kind->setChecked(true);
        CheckBox1->setChecked(settings.CdTest);
    }
    RadioButton3->setFocusPolicy(RadioButton3->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TfMain::Button1Click()
{
    Close();
}

void TfMain::Button2Click()
{
    if (fTesting)
        fTesting->ShowModal();
}

void TfMain::Button3Click()
{
    if (fExplain)
        fExplain->ShowModal();
}

void TfMain::RadioButton3Click()
{
    if (!RadioButton3->isChecked())
        return;
    if (!OpenDialog1.Execute(this)) {
        // "File" without a file would only start a run that fails: back to
        // the data chosen before, and out of the CD test, which reads a
        // chosen file too. A file chosen earlier stays, and "File" with it.
        if (SelectedFileName.isEmpty()) {
            // The window's focus, which it gets back once the chooser has gone.
            const bool focused = focusWidget() == RadioButton3;
            CheckBox1->setChecked(false);
            kindBeforeFile_->setChecked(true);
            if (focused)
                kindBeforeFile_->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    SelectedFileName = OpenDialog1.FileName;
    ShowSelectedFile();
}

// The caption names the file; where it is cut short, the tooltip has the whole path.
void TfMain::ShowSelectedFile()
{
    RadioButton3->SetLiteralCaption(FileCaption(SelectedFileName));
    platform::SetHint(RadioButton3, kFileHint + QStringLiteral("\r\n\r\n") + SelectedFileName);
}

void TfMain::CheckBox1Click()
{
    if (CheckBox1->isChecked())
        RadioButton3->setChecked(true);
}

QString TfMain::FileCaption(const QString& path)
{
    // A backslash or a colon is an ordinary character in a name here.
    return QStringLiteral("File ") + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

engine::BenchmarkSettings TfMain::CurrentSettings() const
{
    engine::BenchmarkSettings settings;
    settings.DriveLetter = QString::fromStdString(DriveCombo->Drive());
    settings.DriveFolder = DriveCombo->Folder();
    settings.SizeIndex = std::int16_t(ComboBox1->currentIndex());
    settings.SizeText = ComboBox1->currentText();
    settings.DataKind = RadioButton3->isChecked()   ? engine::TestDataKind::File
                        : RadioButton2->isChecked() ? engine::TestDataKind::Random
                                                    : engine::TestDataKind::Zeroes;
    settings.CdTest = CheckBox1->isChecked();
    settings.SelectedFileName = SelectedFileName;
    const int preset = ComboBox2->currentData().toInt();
    settings.Profile = preset < 0 ? customProfile_ : engine::kPresets[std::size_t(preset)].Profile;
    settings.SettleSeconds = ComboBox3->currentData().toInt();
    return settings;
}

int TfMain::SettleItem(int seconds)
{
    int index = ComboBox3->findData(seconds);
    if (index < 0) {
        // In order among the others, as given on the command line.
        index = 0;
        while (index < ComboBox3->count() && ComboBox3->itemData(index).toInt() < seconds)
            ++index;
        ComboBox3->insertItem(index, QStringLiteral("%1 s").arg(seconds), seconds);
    }
    return index;
}

QString TfMain::VersionLine() const
{
    return Label8->text();
}

QString TfMain::NoticeLine() const
{
    return Label7->text();
}

} // namespace shell
