#pragma once

#include "output/Picture.h"

#include <QByteArray>

class QPainter;

namespace output {

// Paints the picture with its top left at the painter's origin, in logical
// pixels: the painter's device scales it.
void PaintPicture(QPainter& painter, const Picture& picture);

// The picture as a PNG file's bytes, `pixelRatio` device pixels to a
// logical one. Needs a QGuiApplication (fonts), not a display.
QByteArray PngOf(const Picture& picture, double pixelRatio = 1);

} // namespace output
