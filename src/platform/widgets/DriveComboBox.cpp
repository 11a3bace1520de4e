/*
 * Lets the user pick a drive, or a folder that becomes one, and shows what is known of each drive.
 * Rebuild fills the list from the drive table and the answers kept so far, AskDrives sends out
 * questions, and Answered updates or removes an entry as its reply comes in; a timer marks those
 * still pending. The current choice is held as a label, not an index, because entries come and go.
 * Picking the last entry opens the folder chooser instead, and a refusal or cancel there returns
 * to the drive before.
 */
#include "platform/widgets/DriveComboBox.h"

#include "platform/files/FileNames.h"

#include <QLocale>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

namespace platform {
namespace {

constexpr int kLetterRole = Qt::UserRole; // empty on "Other folder..."
// The text of the closed box, which has less room than the list and leaves out the details in
// brackets.
constexpr int kShortTextRole = Qt::UserRole + 1;

const QString kOtherFolder = QStringLiteral("Other folder...");

QString LabelOf(const platform::Drive& drive)
{
    return QString::fromStdString(drive.Letter);
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    FolderDialog.Title = QStringLiteral("Select the folder to test");
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { ShowUnanswered(); });
    Rebuild();
    AskDrives();
    // The current drive follows the selection, except onto "Other folder...": its empty label
    // leaves drive_ at the last real drive, which ChooseFolder falls back on.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString label = index >= 0 ? itemData(index, kLetterRole).toString() : QString();
        if (!label.isEmpty())
            drive_ = label.toStdString();
    });
    // Qt sends activated only for a choice by the user, so selecting an entry from code does not
    // open the chooser.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && itemData(index, kLetterRole).toString().isEmpty())
            ChooseFolder();
    });
    SetDrive("c");
}

// Looked up at each call; empty when the table no longer holds the current drive.
std::string TDriveComboBox::Folder() const
{
    const platform::Drive* drive = FindDrive(drive_);
    return drive ? drive->Root : std::string();
}

int TDriveComboBox::IndexOf(std::string_view label) const
{
    // An empty label would match "Other folder...", whose letter is empty, so it is turned away
    // first.
    return label.empty() ? -1 : findData(QString::fromStdString(std::string(label)), kLetterRole);
}

void TDriveComboBox::SetDrive(std::string_view label)
{
    const platform::Drive* drive = FindDrive(label);
    const int index = drive ? IndexOf(drive->Letter) : -1;
    // An unknown drive, or one left out of the list, changes nothing.
    if (index < 0)
        return;
    // Set here as well as in the signal handler, because no signal comes when the index is already
    // the current one.
    drive_ = drive->Letter;
    setCurrentIndex(index);
}

QString TDriveComboBox::ShortText(const platform::Drive& drive)
{
    // Both values go into one arg call, so a "%1" or "%2" within a folder's name is not taken for
    // a placeholder.
    return QStringLiteral("%1:  %2").arg(LabelOf(drive), QString::fromStdString(drive.Root));
}

QString TDriveComboBox::EntryText(const platform::Drive& drive, const std::optional<DriveAnswer>& answer,
                                  bool unavailable)
{
    // The table's type comes first, then the one from the answer, then "?". A drive d at /data
    // with ext4 and 12884901888 bytes free reads "d:  /data   [ext4, 12.0 GB free]" in an English
    // locale, as the traditional format counts in steps of 1024. An unavailable drive shows that
    // word in place of the size.
    QString type = QString::fromStdString(drive.FsType);
    if (type.isEmpty() && answer)
        type = QString::fromStdString(answer->Mount.Type);
    QString details = type.isEmpty() ? QStringLiteral("?") : type;
    if (unavailable)
        details += QStringLiteral(", unavailable");
    else if (answer && answer->FreeBytes)
        details += QStringLiteral(", %1 free")
                       .arg(QLocale().formattedDataSize(*answer->FreeBytes, 1, QLocale::DataSizeTraditionalFormat));
    return QStringLiteral("%1   [%2]").arg(ShortText(drive), details);
}

// The entries of the drive table, the current drive kept where it still is
// (else drive c, else the first). A drive that has said it is gone, or not
// the user's to write in, is left out.
void TDriveComboBox::Rebuild()
{
    // Clearing and refilling move the current index; without the block the handler would overwrite
    // drive_ with the first entry before it is looked up again below.
    const QSignalBlocker quiet(this);
    clear();
    for (const platform::Drive& drive : DriveTable()) {
        const auto known = answers_.find(drive.Letter);
        const std::optional<DriveAnswer> answer = known != answers_.end() ? std::optional(known->second) : std::nullopt;
        // Without an answer a drive is still listed, and c stays whatever it answered, as the one
        // to fall back on.
        if (answer && !answer->Usable && drive.Letter != "c")
            continue;
        // The data given to addItem is stored under Qt::UserRole, which is kLetterRole.
        addItem(EntryText(drive, answer, unanswered_.contains(drive.Letter)), LabelOf(drive));
        setItemData(count() - 1, ShortText(drive), kShortTextRole);
    }
    addItem(kOtherFolder, QString());
    setItemData(count() - 1, kOtherFolder, kShortTextRole);

    int index = IndexOf(drive_);
    if (index < 0)
        index = IndexOf("c");
    // With no drives at all, entry 0 is "Other folder..."; its label is empty, so drive_ then
    // keeps its value.
    setCurrentIndex(index < 0 ? 0 : index);
    if (const QString label = itemData(currentIndex(), kLetterRole).toString(); !label.isEmpty())
        drive_ = label.toStdString();
}

// Each drive once at a time: one that never answers is not asked again
// until it has.
void TDriveComboBox::AskDrives()
{
    DriveList asked;
    for (const platform::Drive& drive : DriveTable())
        if (asking_.insert(drive.Letter).second)
            asked.push_back(drive);
    if (asked.empty())
        return;
    questions_.Ask(std::move(asked),
                   [this](const platform::Drive& drive, const DriveAnswer& answer) { Answered(drive, answer); });
    // Starting a running timer begins its time anew, so drives pending from an earlier round also
    // get the new deadline.
    deadline_.start(kDriveAnswerDeadline);
}

void TDriveComboBox::Answered(const platform::Drive& drive, const DriveAnswer& answer)
{
    asking_.erase(drive.Letter);
    unanswered_.erase(drive.Letter);
    // Kept before the list is searched, so that a drive without an entry now is shown or left out
    // rightly at the next Rebuild. One that has become usable again returns then, not here.
    answers_[drive.Letter] = answer;
    const int index = IndexOf(drive.Letter);
    if (index < 0)
        return;
    if (answer.Usable || drive.Letter == "c") {
        setItemText(index, EntryText(drive, answer));
    } else {
        // Gone, or not the user's to write in: the list leaves it, and the
        // current drive becomes c where it was that one.
        const bool current = drive.Letter == drive_;
        {
            // Removing the current entry makes the combo box select another by itself; that
            // passing choice must not reach drive_ or any listener before c is selected below.
            const QSignalBlocker quiet(this);
            removeItem(index);
        }
        if (current) {
            const int home = IndexOf("c");
            setCurrentIndex(home < 0 ? 0 : home);
            if (const QString label = itemData(currentIndex(), kLetterRole).toString(); !label.isEmpty())
                drive_ = label.toStdString();
        }
    }
    update();
}

void TDriveComboBox::ShowUnanswered()
{
    // The labels stay in asking_, so these drives are not asked again, and a late answer still
    // arrives in Answered, which clears the mark. Until then the entry keeps the last known type.
    for (const std::string& label : asking_) {
        unanswered_.insert(label);
        const platform::Drive* drive = FindDrive(label);
        const auto known = answers_.find(label);
        if (const int index = IndexOf(label); drive && index >= 0)
            setItemText(index,
                        EntryText(*drive, known != answers_.end() ? std::optional(known->second) : std::nullopt, true));
    }
    update();
}

void TDriveComboBox::ChooseFolder()
{
    // The selection already stands on "Other folder...", but drive_ still names the drive before
    // it; SetDrive goes back there on each failure below.
    const std::string previous = drive_;
    if (!FolderDialog.Execute(window())) {
        SetDrive(previous);
        return;
    }
    const QString folder = FolderDialog.Folder;
    // The chooser gives only names that Qt carries: these are its bytes.
    const std::string bytes = NameBytes(folder);
    QString refusal;
    switch (CheckFolder(bytes)) {
    case FolderProblem::None:
        break;
    case FolderProblem::NotAFolder:
    case FolderProblem::NotWritable:
        refusal =
            QStringLiteral("You may not create files in the folder\r\n%1\r\n\r\nPlease select a different folder.")
                .arg(ShownName(folder));
        break;
    case FolderProblem::NotForBenchmarks:
        refusal = QStringLiteral("%1 is not a folder a benchmark can write to.").arg(ShownName(folder));
        break;
    }
    // A refused folder is not added, so an empty letter means either a refusal or no letter left;
    // the message tells which by whether refusal is empty.
    const std::string letter = refusal.isEmpty() ? AddFolderDrive(bytes) : std::string();
    if (letter.empty()) {
        MessageDlg(MsgKind::Error,
                   refusal.isEmpty() ? QStringLiteral("There is no drive letter left for another folder.") : refusal);
        SetDrive(previous);
        return;
    }
    // Set first, because Rebuild selects the entry of drive_ and would otherwise return to the
    // previous drive.
    drive_ = letter;
    Rebuild();
    AskDrives();
    SetDrive(letter);
}

void TDriveComboBox::showPopup()
{
    // The table is read anew before the list is built from it. The popup opens without waiting for
    // the answers, which change its entries as they arrive.
    RefreshDriveTable();
    Rebuild();
    AskDrives();
    QComboBox::showPopup();
}

void TDriveComboBox::wheelEvent(QWheelEvent* event)
{
    const bool towardsEnd = event->angleDelta().y() < 0;
    // The last entry is "Other folder...", and the wheel also sends activated, so one step too far
    // would open the chooser. With five entries the wheel stops at index 3, the last drive.
    if (towardsEnd && currentIndex() >= count() - 2) {
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TDriveComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QString text = currentIndex() >= 0 ? itemData(currentIndex(), kShortTextRole).toString() : QString();
    // The style draws the option's text as it stands, so the short text replaces the long entry
    // text here, cut in the middle to the width of the field.
    option.currentText = option.fontMetrics.elidedText(text, Qt::ElideMiddle, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace platform
