#pragma once

#include "engine/BenchmarkSettings.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

namespace platform {
class TDriveComboBox;
}

namespace shell {

class TfExplain;
class TfTesting;

// The setup window, the program's main window. Its controls are the settings
// of the next run: nothing is copied out of them until a run reads them.
class TfMain : public platform::TForm, public engine::SettingsSource {
public:
    explicit TfMain(QWidget* parent = nullptr);

    QPushButton* Button1; // Close
    platform::TDriveComboBox* DriveCombo;
    QLabel* Label1;
    QFrame* Panel1;
    QLabel* Label2;
    QComboBox* ComboBox1;
    QPushButton* Button2; // Start
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7; // notice line
    QLabel* Label8; // version line
    QFrame* Panel2;
    QPushButton* Button3; // Information...
    QLabel* Label9;
    platform::TRadioButton* RadioButton1;
    platform::TRadioButton* RadioButton2;
    platform::TRadioButton* RadioButton3;
    QFrame* Panel3;
    platform::TOpenDialog OpenDialog1;
    QCheckBox* CheckBox1;
    QLabel* Label10;      // "Transfers:"
    QComboBox* ComboBox2; // the transfer profile: the presets, and a custom one from the command line
    QLabel* Label11;      // "Pause:"
    QComboBox* ComboBox3; // seconds of each pause before a cached read

    // The data file last accepted by OpenDialog1.
    QString SelectedFileName;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void RadioButton3Click();
    void CheckBox1Click();

    // Settings given on the command line in place of the start-up defaults;
    // the File data chosen this way opens no chooser.
    void Preset(const engine::BenchmarkSettings& settings);
    // Start is pressed once, as soon as the window has first appeared.
    void StartWhenShown() { startWhenShown_ = true; }

    engine::BenchmarkSettings CurrentSettings() const override;
    QString VersionLine() const override;
    QString NoticeLine() const override;

    // "File " and the name part of a path: what follows its last "/".
    static QString FileCaption(const QString& path);

protected:
    void FormCreate() override;
    void FormActivate() override;

private:
    void ShowSelectedFile();
    // The pause's item for `seconds`, added where the list has none.
    int SettleItem(int seconds);

    bool startWhenShown_ = false;
    // Zeroes or Random, whichever was selected last: "File" returns to it
    // when its chooser is cancelled before any file was chosen.
    QRadioButton* kindBeforeFile_ = nullptr;
    engine::TransferProfile customProfile_; // the command line's, when it gave one
};

// The program's three windows, as CreateForm made them.
extern TfMain* fMain;
extern TfTesting* fTesting;
extern TfExplain* fExplain;

} // namespace shell
