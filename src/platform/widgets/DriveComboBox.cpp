#include "platform/widgets/DriveComboBox.h"

#include "platform/files/FileNames.h"

#include <QLocale>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

#include <cctype>

namespace platform {
namespace {

constexpr int kLetterRole = Qt::UserRole; // 0 on "Other folder..."
constexpr int kShortTextRole = Qt::UserRole + 1;

const QString kOtherFolder = QStringLiteral("Other folder...");

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    FolderDialog.Title = QStringLiteral("Select the folder to test");
    Rebuild();
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int letter = index >= 0 ? itemData(index, kLetterRole).toInt() : 0;
        if (letter)
            drive_ = char(letter);
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && itemData(index, kLetterRole).toInt() == 0)
            ChooseFolder();
    });
    SetDrive('c');
}

void TDriveComboBox::SetDrive(char letter)
{
    const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
    const int index = lower ? findData(QVariant::fromValue(int(lower)), kLetterRole) : -1;
    if (index < 0)
        return;
    drive_ = lower;
    setCurrentIndex(index);
}

QString TDriveComboBox::ShortText(const platform::Drive& drive)
{
    return QStringLiteral("%1:  %2").arg(QChar::fromLatin1(drive.Letter), QString::fromStdString(drive.Root));
}

QString TDriveComboBox::EntryText(const platform::Drive& drive)
{
    const QStorageInfo storage(QString::fromStdString(drive.Root));
    QString type = QString::fromStdString(drive.FsType);
    if (type.isEmpty() && storage.isValid())
        type = QString::fromLatin1(storage.fileSystemType());
    QString details = type.isEmpty() ? QStringLiteral("?") : type;
    if (storage.isValid() && storage.isReady())
        details +=
            QStringLiteral(", %1 free")
                .arg(QLocale().formattedDataSize(storage.bytesAvailable(), 1, QLocale::DataSizeTraditionalFormat));
    return QStringLiteral("%1   [%2]").arg(ShortText(drive), details);
}

// The entries of the drive table, the current drive kept where it still is
// (else drive c, else the first).
void TDriveComboBox::Rebuild()
{
    const QSignalBlocker quiet(this);
    clear();
    for (const platform::Drive& drive : DriveTable()) {
        addItem(EntryText(drive), QVariant::fromValue(int(drive.Letter)));
        setItemData(count() - 1, ShortText(drive), kShortTextRole);
    }
    addItem(kOtherFolder, QVariant::fromValue(0));
    setItemData(count() - 1, kOtherFolder, kShortTextRole);

    int index = findData(QVariant::fromValue(int(drive_)), kLetterRole);
    if (index < 0)
        index = findData(QVariant::fromValue(int('c')), kLetterRole);
    setCurrentIndex(index < 0 ? 0 : index);
    if (const int letter = itemData(currentIndex(), kLetterRole).toInt())
        drive_ = char(letter);
}

void TDriveComboBox::ChooseFolder()
{
    const char previous = drive_;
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
    const char letter = refusal.isEmpty() ? AddFolderDrive(bytes) : 0;
    if (!letter) {
        MessageDlg(MsgKind::Error,
                   refusal.isEmpty() ? QStringLiteral("There is no drive letter left for another folder.") : refusal);
        SetDrive(previous);
        return;
    }
    Rebuild();
    SetDrive(letter);
}

void TDriveComboBox::showPopup()
{
    RefreshDriveTable();
    Rebuild();
    QComboBox::showPopup();
}

void TDriveComboBox::wheelEvent(QWheelEvent* event)
{
    const bool towardsEnd = event->angleDelta().y() < 0;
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
    option.currentText = option.fontMetrics.elidedText(text, Qt::ElideMiddle, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace platform
