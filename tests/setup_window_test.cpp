#include "corvane/Version.h"
#include "shell/windows/TfExplain.h"
#include "shell/windows/TfMain.h"

#include "shell/windows/TfTesting.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/DriveComboBox.h"
#include "platform/files/Drives.h"
#include "support/ChooserDriver.h"
#include "support/ModalWatcher.h"
#include "support/TempDrive.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using shell::TfMain;

namespace {

// Stands in for the file chooser: records what it was asked and in which
// state the setup window was meanwhile, and answers from a script (nothing
// left in the script: the user cancels).
class ScriptedChooser {
public:
    struct Call {
        platform::ChooserRequest request;
        bool cdTestTicked;
        bool fileSelected;
        bool zeroesSelected;
    };

    explicit ScriptedChooser(const TfMain*& form)
    {
        platform::SetChooserBackend([this, &form](const platform::ChooserRequest& request, QWidget*) {
            calls.push_back({request, form->CheckBox1->isChecked(), form->RadioButton3->isChecked(),
                             form->RadioButton1->isChecked()});
            if (answers.empty())
                return std::optional<QString>();
            const std::optional<QString> answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    ~ScriptedChooser() { platform::SetChooserBackend({}); }

    std::vector<std::optional<QString>> answers;
    std::vector<Call> calls;
};

// Acts, from inside a modal showing's loop, on the window it put up.
class WhileModal {
public:
    explicit WhileModal(std::function<void()> step)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(step));
        timer_.start();
    }

private:
    QTimer timer_;
};

// Aborts a run as soon as it runs and closes the results window once it is
// over, from inside its modal showing.
class AbortAtOnce {
public:
    explicit AbortAtOnce(shell::TfTesting& testing)
        : closer_([this, &testing] {
              if (!testing.isVisible())
                  return;
              if (testing.Run.Running && !aborted) {
                  aborted = true;
                  QTest::mouseClick(testing.Button1, Qt::LeftButton);
              } else if (aborted && !testing.Run.Running && testing.Button1->text() == QStringLiteral("Close")) {
                  QTest::mouseClick(testing.Button1, Qt::LeftButton);
              }
          })
    {
    }
    bool aborted = false;

private:
    WhileModal closer_;
};

// Clicks a radio button or check box on its indicator: a click beside a short
// caption lands outside the button.
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
}

// Picks "Other folder..." the way a user does: opens the list with a click
// and takes its last entry by keyboard.
void ChooseOtherFolder(QComboBox* combo)
{
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_Return);
}

// The label handed out last: the table is in label order.
std::string HighestLetter()
{
    return platform::DriveTable().empty() ? std::string() : platform::DriveTable().back().Letter;
}

std::string LetterOf(const QString& root)
{
    for (const platform::Drive& d : platform::DriveTable())
        if (d.Root == root.toStdString())
            return d.Letter;
    return {};
}

// Where a drive's entry says its free space, it has answered.
bool Answered(const QComboBox* combo, const std::string& label)
{
    const int index = combo->findText(QString::fromStdString(label) + QStringLiteral(":  "), Qt::MatchStartsWith);
    return index >= 0 && combo->itemText(index).contains(QStringLiteral(" free]"));
}

QString Shown(const QString& caption)
{
    QString text = caption;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

class SetupWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(drive.Valid() && otherDrive.isValid());
        platform::InstallDriveTable({{"c", drive.Path().toStdString(), "test", "test"},
                                     {"d", otherDrive.path().toStdString(), "test", "test"}});
        form.reset(platform::TApplication::Instance()->CreateForm<TfMain>());
        shell::fMain = form.get();
        formView = form.get();
    }
    void TearDown() override
    {
        shell::fExplain = nullptr;
        shell::fTesting = nullptr;
        shell::fMain = nullptr;
    }

    void ShowActive()
    {
        // The dividers are laid out 2 pixels high already: other heights
        // first, so that the wait below sees the activation itself.
        form->Panel1->resize(form->Panel1->width(), 5);
        form->Panel2->resize(form->Panel2->width(), 5);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // FormActivate has run once it has laid the dividers at 2 pixels.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Panel1->height() == 2 && form->Panel2->height() == 2; }));
    }

    // Picks another data kind and then "File" again, by mouse.
    void ChooseFileAgain()
    {
        Click(form->RadioButton1);
        Click(form->RadioButton3);
    }

    QRadioButton* SelectedKind() const
    {
        for (QRadioButton* button : {form->RadioButton1, form->RadioButton2, form->RadioButton3})
            if (button->isChecked())
                return button;
        return nullptr;
    }

    TempDrive drive;
    QTemporaryDir otherDrive{TestFolderRoot() + QStringLiteral("/drive-d-XXXXXX")};
    std::unique_ptr<TfMain> form;
    const TfMain* formView = nullptr;
    ScriptedChooser chooser{formView};
};

TEST_F(SetupWindow, StartsWithTheDefaults)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvane for Windows 95"));
    EXPECT_EQ(form->DriveCombo->Drive(), "c");
    // The two drives, then the way to any other folder.
    EXPECT_EQ(form->DriveCombo->count(), 3);
    EXPECT_EQ(form->DriveCombo->itemText(2), QStringLiteral("Other folder..."));
    EXPECT_TRUE(form->DriveCombo->currentText().startsWith(QStringLiteral("c:  ") + drive.Path()));
    EXPECT_EQ(form->ComboBox1->currentIndex(), 4);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("16mb"));
    EXPECT_EQ(form->ComboBox1->count(), 17);
    EXPECT_EQ(form->ComboBox1->itemText(0), QStringLiteral("1mb"));
    EXPECT_EQ(form->ComboBox1->itemText(10), QStringLiteral("1gb"));
    EXPECT_EQ(form->ComboBox1->itemText(16), QStringLiteral("64gb"));
    EXPECT_FALSE(form->ComboBox1->isEditable());
    EXPECT_EQ(SelectedKind(), form->RadioButton1);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->RadioButton3->text(), QStringLiteral("File"));
    EXPECT_TRUE(form->SelectedFileName.isEmpty());

    const engine::BenchmarkSettings settings = form->CurrentSettings();
    EXPECT_EQ(settings.DriveLetter, QStringLiteral("c"));
    EXPECT_EQ(settings.DriveFolder, drive.Path().toStdString());
    EXPECT_EQ(settings.SizeIndex, 4);
    EXPECT_EQ(settings.SizeText, QStringLiteral("16mb"));
    EXPECT_EQ(settings.DataKind, engine::TestDataKind::Zeroes);
    EXPECT_FALSE(settings.CdTest);
    EXPECT_TRUE(settings.SelectedFileName.isEmpty());
    EXPECT_EQ(form->ComboBox2->currentText(), QStringLiteral("Classic"));
    EXPECT_TRUE(settings.Profile.IsClassic());
    EXPECT_EQ(form->ComboBox3->currentText(), QStringLiteral("5 s"));
    EXPECT_EQ(settings.SettleSeconds, 5);

    EXPECT_EQ(form->VersionLine(), QStringLiteral("v" CORVANE_VERSION "   31-Mar-1996"));
    EXPECT_EQ(form->NoticeLine(), QStringLiteral("Copyright (c) The Corvane Authors"));
    EXPECT_TRUE(chooser.calls.empty());
}

// A profile and a pause given on the command line are chosen in the two
// drop-downs, and a run takes them from there; a custom profile and a pause
// the list lacks get items of their own.
TEST_F(SetupWindow, ProfileAndPauseFromTheCommandLineAreChosen)
{
    engine::TransferProfile custom{engine::Preset::Custom, {65536, 4, 2}, {65536, 4, 2}};
    const struct {
        engine::TransferProfile profile;
        int settle;
        const char* transfers;
        const char* pause;
    } cases[] = {
        {engine::PresetOf(engine::Preset::SsdThreads)->Profile, 0, "SSD, many threads", "0 s"},
        {custom, 7, "Custom", "7 s"},
        {engine::PresetOf(engine::Preset::Classic)->Profile, 60, "Classic", "60 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transfers);
        engine::BenchmarkSettings given;
        given.Profile = c.profile;
        given.SettleSeconds = c.settle;
        form->Preset(given);
        EXPECT_EQ(form->ComboBox2->currentText(), QLatin1String(c.transfers));
        EXPECT_EQ(form->ComboBox3->currentText(), QLatin1String(c.pause));
        const engine::BenchmarkSettings taken = form->CurrentSettings();
        EXPECT_EQ(taken.Profile.Sequential, c.profile.Sequential);
        EXPECT_EQ(taken.Profile.Random, c.profile.Random);
        EXPECT_EQ(taken.SettleSeconds, c.settle);
    }
    EXPECT_EQ(form->ComboBox3->itemText(4), QStringLiteral("7 s")) << "in order among the others";
}

TEST_F(SetupWindow, HintsAreOnWithTheirLineBreaks)
{
    EXPECT_TRUE(platform::TApplication::Instance()->ShowHint());
    EXPECT_EQ(form->DriveCombo->toolTip(),
              QStringLiteral("Let's you select the drive on which\nyou want to perform the testing."));
    EXPECT_EQ(
        form->ComboBox1->toolTip(),
        QStringLiteral("Let's you select the size of the test-file\nwhich is used for the test.\n\nThe size of the "
                       "test-file should be at least\nthe same as the RAM size of your computer."));
    EXPECT_EQ(form->RadioButton3->toolTip(),
              QStringLiteral("Let's you select a file whose data is written\nto the test-file. This enables you to "
                             "make a\nreal-word test on compressed drives."));
    EXPECT_EQ(form->Button1->toolTip(), QStringLiteral("Closes KORVA."));
    EXPECT_EQ(form->CheckBox1->toolTip(), QStringLiteral("Tests the read-performance for reading a specific file."));
    for (QLabel* label : form->findChildren<QLabel*>())
        EXPECT_TRUE(label->toolTip().isEmpty()) << label->text().toStdString();
}

TEST_F(SetupWindow, DriveListFollowsTheDriveProperty)
{
    form->DriveCombo->SetDrive("D");
    EXPECT_EQ(form->DriveCombo->Drive(), "d");
    EXPECT_EQ(form->CurrentSettings().DriveLetter, QStringLiteral("d"));
    EXPECT_EQ(form->CurrentSettings().DriveFolder, otherDrive.path().toStdString());
    EXPECT_TRUE(form->DriveCombo->currentText().startsWith(QStringLiteral("d:  ") + otherDrive.path()));

    form->DriveCombo->SetDrive("x"); // no such drive
    EXPECT_EQ(form->DriveCombo->Drive(), "d");

    // A user's pick by keyboard.
    ShowActive();
    QTest::keyClick(form->DriveCombo, Qt::Key_Up);
    EXPECT_EQ(form->DriveCombo->Drive(), "c");
    EXPECT_EQ(form->CurrentSettings().DriveLetter, QStringLiteral("c"));
}

TEST_F(SetupWindow, EntryNamesLetterFolderFilesystemAndFreeSpace)
{
    using platform::TDriveComboBox;
    const platform::Drive root{"e", "/", "ext4", "/dev/sda1"};
    // Until the mount has answered: what the mount table says.
    EXPECT_EQ(TDriveComboBox::EntryText(root), QStringLiteral("e:  /   [ext4]"));
    EXPECT_EQ(TDriveComboBox::EntryText(root, std::nullopt, true), QStringLiteral("e:  /   [ext4, unavailable]"));
    platform::DriveAnswer answer;
    answer.FreeBytes = std::int64_t(3) << 30;
    EXPECT_EQ(TDriveComboBox::EntryText(root, answer),
              QStringLiteral("e:  /   [ext4, %1 free]")
                  .arg(QLocale().formattedDataSize(answer.FreeBytes.value(), 1, QLocale::DataSizeTraditionalFormat)));
    // Drive c stands for a folder: its answer names the filesystem.
    const platform::Drive home{"c", drive.Path().toStdString()};
    EXPECT_TRUE(TDriveComboBox::EntryText(home).endsWith(QStringLiteral("[?]")));
    const QString answered = TDriveComboBox::EntryText(home, platform::AnswerOf(home));
    EXPECT_FALSE(answered.contains(QStringLiteral("[?"))) << answered.toStdString();
    EXPECT_TRUE(answered.contains(QStringLiteral(" free]"))) << answered.toStdString();
    // The window's own entries answer soon after it is made.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Answered(form->DriveCombo, "c") && Answered(form->DriveCombo, "d"); }));
}

TEST_F(SetupWindow, FileOpensTheChooserOnlyWhenItBecomesSelected)
{
    const QString first = drive.File(QStringLiteral("data.bin"));
    chooser.answers = {first};
    Click(form->RadioButton3);
    ASSERT_EQ(chooser.calls.size(), 1u);
    const platform::ChooserRequest& request = chooser.calls[0].request;
    EXPECT_EQ(request.kind, platform::ChooserRequest::Open);
    EXPECT_EQ(request.filter, QStringLiteral("All Files|*.*"));
    EXPECT_TRUE(request.fileMustExist);
    EXPECT_TRUE(request.pathMustExist);
    EXPECT_TRUE(request.title.isEmpty());
    EXPECT_TRUE(request.fileName.isEmpty());
    EXPECT_TRUE(chooser.calls[0].fileSelected);
    EXPECT_FALSE(chooser.calls[0].zeroesSelected);
    EXPECT_EQ(form->SelectedFileName, first);
    EXPECT_EQ(form->RadioButton3->text(), QStringLiteral("File data.bin"));

    // Already selected: nothing opens.
    Click(form->RadioButton3);
    form->RadioButton3->setChecked(true);
    EXPECT_EQ(chooser.calls.size(), 1u);

    // Another kind keeps the file; "File" again offers it, and a cancel keeps it.
    Click(form->RadioButton2);
    EXPECT_EQ(form->SelectedFileName, first);
    EXPECT_EQ(form->RadioButton3->text(), QStringLiteral("File data.bin"));
    EXPECT_EQ(form->CurrentSettings().DataKind, engine::TestDataKind::Random);
    Click(form->RadioButton3);
    ASSERT_EQ(chooser.calls.size(), 2u);
    EXPECT_EQ(chooser.calls[1].request.fileName, first);
    EXPECT_EQ(SelectedKind(), form->RadioButton3);
    EXPECT_EQ(form->SelectedFileName, first);
    EXPECT_EQ(form->RadioButton3->text(), QStringLiteral("File data.bin"));

    // An arrow key that moves the selection onto "File" is a selection too.
    const QString second = drive.File(QStringLiteral("other.dat"));
    chooser.answers = {second};
    ShowActive();
    form->RadioButton2->setChecked(true);
    form->RadioButton2->setFocus();
    QTest::keyClick(form->RadioButton2, Qt::Key_Down);
    ASSERT_EQ(chooser.calls.size(), 3u);
    EXPECT_EQ(chooser.calls[2].request.fileName, first);
    EXPECT_EQ(form->SelectedFileName, second);
    EXPECT_EQ(form->CurrentSettings().SelectedFileName, second);
    EXPECT_EQ(form->CurrentSettings().DataKind, engine::TestDataKind::File);
}

TEST_F(SetupWindow, TickingCdTestSelectsFileAndOpensTheChooserInsideTheTick)
{
    const QString file = drive.File(QStringLiteral("movie.avi"));
    chooser.answers = {file};
    Click(form->CheckBox1);
    ASSERT_EQ(chooser.calls.size(), 1u);
    // The chooser ran while the tick was being handled: ticked, "File" selected, "Zeroes" not.
    EXPECT_TRUE(chooser.calls[0].cdTestTicked);
    EXPECT_TRUE(chooser.calls[0].fileSelected);
    EXPECT_FALSE(chooser.calls[0].zeroesSelected);
    EXPECT_EQ(form->SelectedFileName, file);
    EXPECT_TRUE(form->CurrentSettings().CdTest);

    Click(form->CheckBox1); // unticked: "File" stays
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(SelectedKind(), form->RadioButton3);
    Click(form->CheckBox1); // "File" already selected: nothing opens
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(chooser.calls.size(), 1u);
    EXPECT_EQ(form->SelectedFileName, file);
    EXPECT_EQ(form->RadioButton3->text(), QStringLiteral("File movie.avi"));
}

TEST_F(SetupWindow, CaptionShowsTheNamePartAsItIs)
{
    struct Case {
        QString path;
        QString caption;
    };
    // Only "/" separates; a backslash or a colon is part of the name.
    const Case cases[] = {
        {QStringLiteral("/home/user/data/movie.avi"), QStringLiteral("File movie.avi")},
        {QStringLiteral("/home/user/take 12:30.wav"), QStringLiteral("File take 12:30.wav")},
        {QStringLiteral("/home/user/a\\b.bin"), QStringLiteral("File a\\b.bin")},
        {QStringLiteral("/odd\\dir:x/last.dat"), QStringLiteral("File last.dat")},
        {QStringLiteral("plain"), QStringLiteral("File plain")},
        {QStringLiteral("/tmp/R&D <i>x.dat"), QStringLiteral("File R&D <i>x.dat")},
    };
    for (const Case& c : cases) {
        chooser.answers = {c.path};
        ChooseFileAgain();
        EXPECT_EQ(form->SelectedFileName, c.path);
        EXPECT_EQ(form->RadioButton3->text(), Shown(c.caption)) << c.path.toStdString();
    }
    // A "&" in a file name is no accelerator: Alt+D still reaches the drive list.
    ShowActive();
    QTest::keyClick(form.get(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->DriveCombo);
    EXPECT_EQ(SelectedKind(), form->RadioButton3);
}

TEST_F(SetupWindow, KeyboardReachesEveryControlInTabOrder)
{
    ShowActive();
    EXPECT_EQ(QApplication::focusWidget(), form->DriveCombo);
    form->RadioButton2->setChecked(true);
    // Only the selected radio button is a stop.
    const QWidget* order[] = {form->DriveCombo, form->ComboBox1, form->ComboBox2, form->RadioButton2, form->ComboBox3,
                              form->CheckBox1,  form->Button2,   form->Button3,   form->Button1,      form->DriveCombo};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "stop " << i;
    }

    struct Accelerator {
        Qt::Key key;
        QWidget* target;
    };
    for (const Accelerator& a : {Accelerator{Qt::Key_S, form->ComboBox1}, Accelerator{Qt::Key_D, form->DriveCombo},
                                 Accelerator{Qt::Key_T, form->RadioButton2}, Accelerator{Qt::Key_R, form->ComboBox2},
                                 Accelerator{Qt::Key_P, form->ComboBox3}}) {
        QTest::keyClick(QApplication::focusWidget(), a.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), a.target) << char(a.key);
    }
    // Alt+T leaves the selection as it is, so no chooser opens on "File".
    chooser.answers = {drive.File(QStringLiteral("data.bin"))};
    form->RadioButton3->setChecked(true);
    form->DriveCombo->setFocus();
    QTest::keyClick(form->DriveCombo, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->RadioButton3);
    EXPECT_EQ(SelectedKind(), form->RadioButton3);
    EXPECT_EQ(chooser.calls.size(), 1u);
    for (QLabel* label : {form->Label1, form->Label2, form->Label9})
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST_F(SetupWindow, RadioButtonsTakeTheirWholeBoxAndTheArrowKeysWrap)
{
    ShowActive();
    QRadioButton* const r1 = form->RadioButton1;
    QRadioButton* const r2 = form->RadioButton2;
    QRadioButton* const r3 = form->RadioButton3;
    // Each landing on "File" selects it, so its chooser opens: a file is
    // chosen the first time, which the later cancels keep.
    chooser.answers = {drive.File(QStringLiteral("data.bin"))};
    struct Step {
        Qt::Key key;
        QRadioButton* to;
    };
    const Step steps[] = {{Qt::Key_Down, r2}, {Qt::Key_Right, r3}, {Qt::Key_Down, r1}, {Qt::Key_Up, r3},
                          {Qt::Key_Left, r2}, {Qt::Key_Up, r1},    {Qt::Key_Left, r3}, {Qt::Key_Right, r1}};
    r1->setFocus();
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), step.to) << step.to->text().toStdString();
        EXPECT_EQ(SelectedKind(), step.to);
    }
    EXPECT_EQ(chooser.calls.size(), 3u);

    // A click in the empty part of the box, right of the caption.
    const auto farRight = [](QWidget* w) { return QPoint(w->width() - 2, w->height() / 2); };
    QTest::mouseClick(r2, Qt::LeftButton, {}, farRight(r2));
    EXPECT_EQ(SelectedKind(), r2);
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton, {}, farRight(form->CheckBox1));
    EXPECT_TRUE(form->CheckBox1->isChecked());
}

// Closing the main window ends the message loop, which returns 0.
TEST_F(SetupWindow, EscCloseAndTheCloseBoxEndTheProgram)
{
    ASSERT_EQ(platform::TApplication::Instance()->MainForm(), form.get());
    const std::function<void(TfMain&)> ways[] = {
        [](TfMain& f) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f, Qt::Key_Escape);
        },
        [](TfMain& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); },
        [](TfMain& f) { f.close(); },
    };
    for (const auto& way : ways) {
        QTimer::singleShot(0, form.get(), [&] {
            if (QTest::qWaitForWindowActive(form.get()))
                way(*form);
        });
        EXPECT_EQ(platform::TApplication::Instance()->Run(), 0);
        EXPECT_FALSE(form->isVisible());
    }
}

class SetupWithResults : public SetupWindow {
protected:
    void SetUp() override
    {
        SetupWindow::SetUp();
        // Owned by the setup window, as the program makes them.
        testing_.reset(platform::TApplication::Instance()->CreateForm<shell::TfTesting>(*form, form.get()));
        explain_.reset(platform::TApplication::Instance()->CreateForm<shell::TfExplain>(form.get()));
        shell::fTesting = testing_.get();
        shell::fExplain = explain_.get();
    }

    // Every choice of the setup window, to compare before and after.
    struct Choices {
        std::string drive;
        int size;
        QRadioButton* kind;
        bool cdTest;
        QString file;
        QString caption;
        bool operator==(const Choices&) const = default;
    };
    Choices Now() const
    {
        return {form->DriveCombo->Drive(),    form->ComboBox1->currentIndex(), SelectedKind(),
                form->CheckBox1->isChecked(), form->SelectedFileName,          form->RadioButton3->text()};
    }

    std::unique_ptr<shell::TfTesting> testing_;
    std::unique_ptr<shell::TfExplain> explain_;
    ModalWatcher watcher;
};

TEST_F(SetupWithResults, EnterStartsACdTestOfTheChosenFile)
{
    const QString file = WriteFile(drive.File(QStringLiteral("Disc.ISO")), QByteArray(65536, 'x'));
    chooser.answers = {file};
    Click(form->CheckBox1);
    form->DriveCombo->SetDrive("d");
    form->ComboBox1->setCurrentIndex(0);
    ShowActive();
    form->ComboBox1->setFocus();
    // A marker: the setup window's activation must not run again on the way back.
    form->Panel1->resize(form->Panel1->width(), 7);
    const Choices before = Now();

    bool blockedWhileShown = false;
    WhileModal closer([&] {
        if (!testing_->isVisible() || testing_->Label16->text().startsWith(QStringLiteral("Drive C: -")))
            return;
        if (testing_->Button1->text() != QStringLiteral("Close"))
            return;
        blockedWhileShown = QApplication::activeModalWidget() == testing_.get();
        QTest::mouseClick(testing_->Button1, Qt::LeftButton);
    });
    QTest::keyClick(form->ComboBox1, Qt::Key_Return);

    EXPECT_TRUE(blockedWhileShown);
    EXPECT_FALSE(testing_->isVisible());
    EXPECT_EQ(testing_->Label16->text(), QStringLiteral("Read testfile (CD-Test): 65536 bytes"));
    EXPECT_EQ(testing_->Label17->text(), QStringLiteral("Test-data: ") + file);
    EXPECT_TRUE(watcher.boxes.isEmpty());
    EXPECT_TRUE(Now() == before);
    EXPECT_EQ(form->Panel1->height(), 7);
    EXPECT_EQ(form->Panel2->height(), 2);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }));
}

// "File" before any file was chosen, and the system's chooser cancelled by
// Esc: the data chosen before comes back (and the CD test goes, which needs
// a file too), so that Enter then starts a run that has its data.
TEST_F(SetupWithResults, CancellingTheFirstChooserReturnsToTheDataChosenBefore)
{
    platform::SetChooserBackend({});
    form->ComboBox1->setCurrentIndex(0);
    ShowActive();
    struct Case {
        const char* way;
        QRadioButton* before;
        std::function<void()> chooseFile;
        QWidget* focusAfter;
        QString dataLine;
    };
    const Case cases[] = {
        {"a click", form->RadioButton1, [&] { Click(form->RadioButton3); }, form->RadioButton1,
         QStringLiteral("Test-data: Zeroes")},
        {"an arrow key", form->RadioButton2,
         [&] {
             form->RadioButton2->setFocus();
             QTest::keyClick(form->RadioButton2, Qt::Key_Down);
         },
         form->RadioButton2, QStringLiteral("Test-data: Random")},
        {"the CD-test tick", form->RadioButton2, [&] { Click(form->CheckBox1); }, form->CheckBox1,
         QStringLiteral("Test-data: Random")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        c.before->setChecked(true);
        ChooserDriver user({[](QFileDialog& dialog) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && focused->window() == &dialog ? focused : &dialog, Qt::Key_Escape);
        }});
        c.chooseFile();
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(SelectedKind(), c.before);
        EXPECT_FALSE(form->CheckBox1->isChecked());
        EXPECT_TRUE(form->SelectedFileName.isEmpty());
        EXPECT_EQ(form->RadioButton3->text(), QStringLiteral("File"));
        // The offscreen platform hands no activation back when the chooser closes.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        EXPECT_EQ(QApplication::focusWidget(), c.focusAfter);

        // Aborted at once: the run's data line is what this is about.
        AbortAtOnce aborter(*testing_);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(aborter.aborted) << "a run began";
        EXPECT_EQ(testing_->Label17->text(), c.dataLine);
        EXPECT_TRUE(watcher.boxes.isEmpty());
    }
}

TEST_F(SetupWithResults, StartRunsWithTheChosenDriveSizeAndData)
{
    form->ComboBox1->setCurrentIndex(0);
    Click(form->RadioButton2);
    ShowActive();
    const Choices before = Now();

    // Abort at once: the run's first lines are what this is about.
    AbortAtOnce aborter(*testing_);
    QTest::mouseClick(form->Button2, Qt::LeftButton);

    EXPECT_TRUE(aborter.aborted);
    EXPECT_EQ(testing_->Label16->text(), QStringLiteral("Drive C:   1mb Test-File"));
    EXPECT_EQ(testing_->Label17->text(), QStringLiteral("Test-data: Random"));
    EXPECT_TRUE(Now() == before);
    EXPECT_EQ(form->Panel1->height(), 2);
    EXPECT_EQ(form->Panel2->height(), 2);
}

TEST_F(SetupWithResults, InformationShowsThePageModallyAndReturns)
{
    chooser.answers = {drive.File(QStringLiteral("x.bin"))};
    Click(form->RadioButton3);
    ShowActive();
    form->Panel2->resize(form->Panel2->width(), 7);
    const Choices before = Now();

    int showings = 0;
    WhileModal closer([&] {
        if (!explain_->isVisible() || explain_->Panel2->height() != 2)
            return;
        EXPECT_EQ(QApplication::activeModalWidget(), explain_.get());
        ++showings;
        explain_->Panel2->resize(explain_->Panel2->width(), 5); // the next showing lays it at 2 again
        QTest::keyClick(explain_.get(), Qt::Key_Escape);
    });
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }));
    }

    EXPECT_EQ(showings, 2);
    EXPECT_FALSE(explain_->isVisible());
    EXPECT_TRUE(Now() == before);
    EXPECT_EQ(form->Panel2->height(), 7);
}

TEST_F(SetupWithResults, ResultsAndInformationAreDialogsOverTheSetupWindow)
{
    ShowActive();
    // A normal window, which task bars list; the other two belong to it.
    EXPECT_EQ(form->windowType(), Qt::Window);
    for (platform::TForm* w : std::initializer_list<platform::TForm*>{testing_.get(), explain_.get()}) {
        EXPECT_EQ(w->windowType(), Qt::Dialog);
        EXPECT_TRUE(w->isWindow());
        w->winId();
        ASSERT_NE(w->windowHandle(), nullptr);
        EXPECT_EQ(w->windowHandle()->transientParent(), form->windowHandle());
    }
    for (platform::TForm* w : std::initializer_list<platform::TForm*>{form.get(), testing_.get(), explain_.get()}) {
        const Qt::WindowFlags flags = w->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
    }
}

// "Other folder...": the chosen folder becomes a drive of its own, and a run
// there puts its test file into it.
TEST_F(SetupWithResults, OtherFolderBecomesADriveOfItsOwn)
{
    QTemporaryDir folder(TestFolderRoot() + QStringLiteral("/other-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    ShowActive();
    platform::TDriveComboBox* const combo = form->DriveCombo;

    // Cancelled: the drive chosen before stays.
    combo->SetDrive("d");
    ChooseOtherFolder(combo);
    ASSERT_EQ(chooser.calls.size(), 1u);
    EXPECT_EQ(chooser.calls[0].request.kind, platform::ChooserRequest::Folder);
    EXPECT_EQ(combo->Drive(), "d");
    EXPECT_TRUE(combo->currentText().startsWith(QStringLiteral("d:  ")));

    // Chosen: the next free letter (after the mounts that opening the list
    // found), selected.
    chooser.answers = {folder.path()};
    ChooseOtherFolder(combo);
    const std::string letter = combo->Drive();
    EXPECT_EQ(LetterOf(folder.path()), letter);
    EXPECT_EQ(HighestLetter(), letter);
    EXPECT_TRUE(
        combo->currentText().startsWith(QStringLiteral("%1:  ").arg(QString::fromStdString(letter)) + folder.path()));
    EXPECT_EQ(combo->itemText(combo->count() - 1), QStringLiteral("Other folder..."));

    // No folder to write in: told so, and the drive stays; the chooser
    // offers the folder chosen last.
    chooser.answers = {folder.filePath(QStringLiteral("missing"))};
    ChooseOtherFolder(combo);
    ASSERT_EQ(chooser.calls.size(), 3u);
    EXPECT_EQ(chooser.calls[2].request.fileName, folder.path());
    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(watcher.boxes[0].text.contains(folder.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(combo->Drive(), letter);

    form->ComboBox1->setCurrentIndex(0);
    const QString testFile = folder.filePath(QStringLiteral("KORVA.$$$"));
    bool fileThere = false;
    WhileModal closer([&] {
        if (!testing_->isVisible())
            return;
        if (testing_->Run.Running && !testing_->Run.AbortRequested && QFile::exists(testFile)) {
            fileThere = true;
            QTest::mouseClick(testing_->Button1, Qt::LeftButton);
        } else if (fileThere && !testing_->Run.Running && testing_->Button1->text() == QStringLiteral("Close")) {
            // Only after the run: the button reads "Close" before it begins too.
            QTest::mouseClick(testing_->Button1, Qt::LeftButton);
        }
    });
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_TRUE(fileThere);
    EXPECT_EQ(testing_->Label16->text(),
              QStringLiteral("Drive %1:   1mb Test-File").arg(QString::fromStdString(letter).toUpper()));
    EXPECT_FALSE(QFile::exists(testFile));
    EXPECT_EQ(watcher.boxes.size(), 1);
}

// A name outside UTF-8 in the drive's folder, which Qt can neither name nor
// remove: the chooser shows it as Qt decodes it.
class UnnamedByQt {
public:
    UnnamedByQt(const TempDrive& drive, const char* name, bool folder)
        : path_(QFile::encodeName(drive.Path()).toStdString() + "/" + name), folder_(folder)
    {
        if (folder)
            ::mkdir(path_.c_str(), 0700);
        else
            ::close(::open(path_.c_str(), O_WRONLY | O_CREAT, 0600));
    }
    ~UnnamedByQt() { folder_ ? ::rmdir(path_.c_str()) : ::unlink(path_.c_str()); }
    QString Shown() const { return QFile::decodeName(QByteArray::fromStdString(path_)); }

private:
    std::string path_;
    bool folder_;
};

// A chooser's answer that a run could not use is refused with a box that
// says why, and changes nothing: a FIFO, a device or a file of /proc as
// the data, a name that Qt cannot carry.
TEST_F(SetupWithResults, TheDataChooserRefusesWhatARunCouldNotRead)
{
    const QString kept = WriteFile(drive.File(QStringLiteral("data.bin")), QByteArray(10, 'x'));
    chooser.answers = {kept};
    Click(form->RadioButton3);
    ASSERT_EQ(form->SelectedFileName, kept);
    const Choices before = Now();

    const QString fifo = drive.File(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const UnnamedByQt latin1(drive, "caf\xE9.bin", false);
    const struct {
        QString answer;
        QString box;
    } cases[] = {
        {fifo, fifo + QStringLiteral(" is not a regular file.")},
        {QStringLiteral("/dev/urandom"), QStringLiteral("/dev/urandom is not a regular file.")},
        {QStringLiteral("/proc/self/status"), QStringLiteral("/proc/self/status is not a regular file.")},
        {latin1.Shown(), drive.Path() + QStringLiteral("/caf\\xE9.bin: the name is not valid UTF-8.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        const qsizetype boxes = watcher.boxes.size();
        chooser.answers = {c.answer};
        ChooseFileAgain();
        ASSERT_EQ(watcher.boxes.size(), boxes + 1);
        EXPECT_EQ(watcher.boxes.last().title, QStringLiteral("Error"));
        EXPECT_EQ(watcher.boxes.last().text, c.box);
        EXPECT_EQ(Now(), before);
    }
}

TEST_F(SetupWithResults, OtherFolderRefusesWhatNoBenchmarkCanWriteTo)
{
    ShowActive();
    platform::TDriveComboBox* const combo = form->DriveCombo;
    combo->SetDrive("d");
    const UnnamedByQt folder(drive, "d\xFE", true);
    const struct {
        QString answer;
        QString box;
    } cases[] = {
        {QStringLiteral("/proc"), QStringLiteral("/proc is not a folder a benchmark can write to.")},
        {QStringLiteral("/sys/kernel"), QStringLiteral("/sys/kernel is not a folder a benchmark can write to.")},
        {folder.Shown(), drive.Path() + QStringLiteral("/d\\xFE: the name is not valid UTF-8.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        const qsizetype boxes = watcher.boxes.size();
        chooser.answers = {c.answer};
        ChooseOtherFolder(combo);
        ASSERT_EQ(watcher.boxes.size(), boxes + 1);
        EXPECT_EQ(watcher.boxes.last().text, c.box);
        EXPECT_EQ(combo->Drive(), "d");
    }
    EXPECT_EQ(LetterOf(QStringLiteral("/proc")), "");
}

// Opening the list reads the drives again: gone ones leave it once they
// have answered so, new ones come under labels never used before.
TEST_F(SetupWithResults, OpeningTheListReadsTheDrivesAgain)
{
    QTemporaryDir folder(TestFolderRoot() + QStringLiteral("/other-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    ShowActive();
    platform::TDriveComboBox* const combo = form->DriveCombo;
    chooser.answers = {folder.path()};
    ChooseOtherFolder(combo);
    const std::string added = combo->Drive();
    ASSERT_EQ(LetterOf(folder.path()), added);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Answered(combo, added); }));

    ASSERT_TRUE(folder.remove());
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->Drive() == "c"; }));
    EXPECT_TRUE(combo->currentText().startsWith(QStringLiteral("c:  ")));
    EXPECT_EQ(combo->findText(QString::fromStdString(added) + QStringLiteral(":"), Qt::MatchStartsWith), -1);
    combo->hidePopup();

    QTemporaryDir base(TestFolderRoot() + QStringLiteral("/mount-XXXXXX"));
    TestMount mount(base.filePath(QStringLiteral("stick")));
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Reason();
    QTest::mouseClick(combo, Qt::LeftButton);
    const std::string letter = LetterOf(base.filePath(QStringLiteral("stick")));
    EXPECT_GT(std::pair(letter.size(), letter), std::pair(added.size(), added));
    EXPECT_GE(combo->findText(QString::fromStdString(letter) + QStringLiteral(":  "), Qt::MatchStartsWith), 0);
    combo->hidePopup();
}

// A mount unmounted after the list was read: the run stops at its first
// open with "Invalid drive.", and nothing lands in the bare mount point.
TEST_F(SetupWithResults, ARunOnADriveUnmountedSinceIsRefused)
{
    QTemporaryDir base(TestFolderRoot() + QStringLiteral("/moved-XXXXXX"));
    const QString point = base.filePath(QStringLiteral("mnt"));
    TestMount mount(point);
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Reason();
    ShowActive();
    QTest::mouseClick(form->DriveCombo, Qt::LeftButton);
    form->DriveCombo->hidePopup();
    const std::string letter = LetterOf(point);
    ASSERT_FALSE(letter.empty());
    form->DriveCombo->SetDrive(letter);
    // Once it has answered (in place then): the answer of a look after the
    // unmount would take it out of the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Answered(form->DriveCombo, letter); }));
    mount.Unmount();

    form->ComboBox1->setCurrentIndex(0);
    // Closed once the error was shown; a run that went ahead is closed when
    // over (it starts once the window is active, when its button reads "Close" too).
    bool ran = false;
    WhileModal closer([&] {
        if (QApplication::activeModalWidget() != testing_.get())
            return;
        ran = ran || testing_->Run.Running;
        if (!watcher.boxes.isEmpty() || (ran && testing_->Button1->text() == QStringLiteral("Close")))
            testing_->close();
    });
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ASSERT_EQ(watcher.boxes.size(), 1);
    ExpectErrorBox(watcher.boxes[0], QStringLiteral("Invalid drive."));
    EXPECT_TRUE(QDir(point).isEmpty());
}

} // namespace
