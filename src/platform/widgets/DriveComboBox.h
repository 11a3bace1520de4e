#pragma once

#include "platform/widgets/Dialogs.h"
#include "platform/files/Drives.h"

#include <QComboBox>
#include <QString>

namespace platform {

// The drive drop-down list: one entry per drive of the drive table, and
// "Other folder..." last, which makes a folder the user chooses a drive of
// its own. An entry names the letter, the folder it stands for, its
// filesystem and free space; the closed list shows letter and folder.
class TDriveComboBox : public QComboBox {
public:
    explicit TDriveComboBox(QWidget* parent);

    // The current drive's letter, in lower case.
    char Drive() const { return drive_; }
    // Selects the entry of that letter (either case); a letter without a
    // drive changes nothing.
    void SetDrive(char letter);

    static QString EntryText(const platform::Drive& drive);
    static QString ShortText(const platform::Drive& drive);

    // Offers the folder chosen last.
    TFolderDialog FolderDialog;

    // Mounts come and go and free space changes with every run: the table
    // is read anew for each opening.
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Scrolling through the list must not open the folder chooser.
    void wheelEvent(QWheelEvent* event) override;

private:
    void Rebuild();
    void ChooseFolder();

    char drive_ = 'c';
};

} // namespace platform
