#pragma once

#include "platform/files/DriveQuestions.h"
#include "platform/files/Drives.h"
#include "platform/widgets/Dialogs.h"

#include <QComboBox>
#include <QString>
#include <QTimer>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace platform {

// The drive drop-down list: one entry per drive of the drive table, and
// "Other folder..." last, which makes a folder the user chooses a drive of
// its own. An entry names the label, the folder it stands for, its
// filesystem and free space; the closed list shows label and folder.
//
// The list is made from the mount table alone. What only the mounts can
// tell (free space, whether the user may write there) is asked on helper
// threads after the list is up, and filled in as each answers; a mount
// that has not answered within kDriveAnswerDeadline shows as unavailable,
// and one the user may not write in leaves the list.
class TDriveComboBox : public QComboBox {
public:
    explicit TDriveComboBox(QWidget* parent);

    // The current drive's label, in lower case ("c", "aa").
    const std::string& Drive() const { return drive_; }
    // The current drive's folder; empty where the drive has gone.
    std::string Folder() const;
    // Selects the entry of that label (either case); a label without a
    // drive changes nothing.
    void SetDrive(std::string_view label);

    // No answer yet: the filesystem alone.
    static QString EntryText(const platform::Drive& drive, const std::optional<DriveAnswer>& answer = std::nullopt,
                             bool unavailable = false);
    static QString ShortText(const platform::Drive& drive);

    // Offers the folder chosen last.
    TFolderDialog FolderDialog;

    // Mounts come and go and free space changes with every run: the table
    // is read anew for each opening, and the drives asked again.
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Scrolling through the list must not open the folder chooser.
    void wheelEvent(QWheelEvent* event) override;

private:
    void Rebuild();
    void AskDrives();
    void Answered(const platform::Drive& drive, const DriveAnswer& answer);
    void ShowUnanswered();
    int IndexOf(std::string_view label) const;
    void ChooseFolder();

    std::string drive_ = "c";
    DriveQuestions questions_{this};
    std::map<std::string, DriveAnswer> answers_; // the last answer of each label
    std::set<std::string> asking_;               // asked, not answered yet
    std::set<std::string> unanswered_;           // no answer within the deadline
    QTimer deadline_;
};

} // namespace platform
