#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

// Before the application object exists: Qt's offscreen platform with one
// screen of `width` by `height` logical pixels, `logicalDpi` and `dpr`
// device pixels to a logical one. The file is this process's own: the
// cases run at once, each in a process. False when it could not be made.
inline bool UseOffscreenScreen(int width, int height, int logicalDpi, int dpr)
{
    static QTemporaryFile config(QDir::tempPath() + QStringLiteral("/offscreen-screen-XXXXXX.json"));
    const QByteArray screen = QStringLiteral(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": %1, )"
                                             R"("height": %2, "logicalDpi": %3, "logicalBaseDpi": 96, "dpr": %4}]})")
                                  .arg(width)
                                  .arg(height)
                                  .arg(logicalDpi)
                                  .arg(dpr)
                                  .toLatin1();
    if (!config.open() || config.write(screen) != screen.size() || !config.flush())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    return true;
}
