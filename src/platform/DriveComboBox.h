#pragma once

#include "Drives.h"

#include <QComboBox>
#include <QString>

namespace platform {

// The drive drop-down list: one entry per drive of the drive table. An entry
// names the letter, the folder it stands for, its filesystem and free space;
// the closed list shows letter and folder.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    // Free space changes with every run: read it anew for each opening.
    void showPopup() override;

private:
    void UpdateTexts();

    char drive_ = 'c';
};

} // namespace platform
