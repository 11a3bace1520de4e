/*
 * Sets up the screen and the font that widgets under test meet. UseOffscreenScreen writes a JSON
 * description of one screen and points Qt at it through the environment, which Qt reads while the
 * application object is built. DesktopFont swaps the application font and puts the saved one back
 * when it goes out of scope.
 */
#include "Screens.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

bool UseOffscreenScreen(const char* name, int width, int height, int dpi, int dpr)
{
    // The process's own: the cases run at once, each in a process.
    static QTemporaryFile config(QDir::tempPath() + QStringLiteral("/offscreen-screen-XXXXXX.json"));
    const QByteArray screen = QStringLiteral(R"({"screens": [{"name": "%1", "x": 0, "y": 0, "width": %2, )"
                                             R"("height": %3, "logicalDpi": %4, "logicalBaseDpi": 96, "dpr": %5}]})")
                                  .arg(QLatin1String(name))
                                  .arg(width)
                                  .arg(height)
                                  .arg(dpi)
                                  .arg(dpr)
                                  .toUtf8();
    // Qt opens this file by its name, so the bytes must have left the object's own buffer by then,
    // hence the flush.
    if (!config.open() || config.write(screen) != screen.size() || !config.flush())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    // At one device pixel a logical one: the layout's own scaling alone.
    if (dpr == 1)
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    return true;
}

DesktopFont::DesktopFont(const QFont& font) : saved_(QApplication::font())
{
    QApplication::setFont(font);
}

DesktopFont::~DesktopFont()
{
    QApplication::setFont(saved_);
}

QFont PointFont(double points)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSizeF(points);
    return font;
}
