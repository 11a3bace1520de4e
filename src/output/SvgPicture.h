#pragma once

#include "output/Picture.h"

#include <QByteArray>
#include <QString>

namespace output {

// The picture as an SVG 1.1 document in UTF-8, which browsers, Inkscape
// and Qt's own SVG renderer read.
QByteArray SvgOf(const Picture& picture);

// Writes the picture at path as platform::SaveWholeFile writes a file:
// never through another user's link, a new file 0600. Raises EInOutError.
void SavePicture(const QByteArray& bytes, const QString& path);

// What a picture's name asks for by its extension, in any case.
enum class PictureKind { Unknown, Png, Svg };
PictureKind PictureKindOf(const QString& path);

} // namespace output
