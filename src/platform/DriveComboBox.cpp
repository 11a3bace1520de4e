/*
 * Shows the drive table as a drop-down list with a long text per entry and a short one when
 * closed. The constructor fills the list once; each item carries its letter as an int, the key by
 * which SetDrive and UpdateTexts find it again. Opening the list renews the long texts, while
 * painting takes the stored short text.
 */
#include "DriveComboBox.h"

#include <QLocale>
#include <QStorageInfo>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <cctype>

namespace platform {
namespace {

// addItem stores its user data under Qt::UserRole, so this value has to stay equal to that role.
constexpr int kLetterRole = Qt::UserRole;
constexpr int kShortTextRole = Qt::UserRole + 1;

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    for (const platform::Drive& drive : DriveTable()) {
        addItem(EntryText(drive), QVariant::fromValue(int(drive.Letter)));
        setItemData(count() - 1, ShortText(drive), kShortTextRole);
    }
    // Connected after the filling, so that the first item becoming current does not pass through
    // here.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            drive_ = char(itemData(index, kLetterRole).toInt());
    });
    SetDrive('c');
}

void TDriveComboBox::SetDrive(char letter)
{
    const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
    const int index = findData(QVariant::fromValue(int(lower)), kLetterRole);
    if (index < 0)
        return;
    // Set directly as well, because Qt sends no change signal when the index is already current.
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
    // Drive c and folder drives carry no type in the table, so the mounted filesystem is asked.
    if (type.isEmpty() && storage.isValid())
        type = QString::fromLatin1(storage.fileSystemType());
    QString details = type.isEmpty() ? QStringLiteral("?") : type;
    if (storage.isValid() && storage.isReady())
        details +=
            QStringLiteral(", %1 free")
                .arg(QLocale().formattedDataSize(storage.bytesAvailable(), 1, QLocale::DataSizeTraditionalFormat));
    // Both values go in by one arg call, so a "%2" within a folder name stays as it is.
    return QStringLiteral("%1   [%2]").arg(ShortText(drive), details);
}

void TDriveComboBox::UpdateTexts()
{
    for (const platform::Drive& drive : DriveTable()) {
        const int index = findData(QVariant::fromValue(int(drive.Letter)), kLetterRole);
        // A drive added to the table after construction has no entry here and is passed over.
        if (index >= 0)
            setItemText(index, EntryText(drive));
    }
}

void TDriveComboBox::showPopup()
{
    UpdateTexts();
    QComboBox::showPopup();
}

void TDriveComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QString text = currentIndex() >= 0 ? itemData(currentIndex(), kShortTextRole).toString() : QString();
    // Eliding in the middle keeps the drive letter and the end of the path visible.
    option.currentText = option.fontMetrics.elidedText(text, Qt::ElideMiddle, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace platform
