#include "TempDrive.h"

#include "platform/Drives.h"

#include <QFile>

TempDrive::TempDrive() : dir_(QStringLiteral(CORVANE_TEST_DISK_DIR "/drive-XXXXXX"))
{
    platform::InstallDriveTable({{'c', dir_.path().toStdString(), "test", "test"}});
}

TempDrive::~TempDrive()
{
    platform::InstallDriveTable({});
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}
