#include "shell/windows/WindowIcon.h"

#include <QDirIterator>
#include <QImageReader>
#include <QPixmap>

namespace shell {

QIcon WindowIcon()
{
    QIcon icon;
    for (QDirIterator it(QStringLiteral(":/icon"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        // Read as PNG, which Qt reads itself: left to find the format, Qt
        // would load every image plugin installed (SVG, JPEG, ...) to ask it.
        QImageReader reader(it.next(), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace shell
