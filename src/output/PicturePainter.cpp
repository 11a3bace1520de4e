/*
 * Paints a picture's shapes with QPainter, either on a painter the caller brings or into an image
 * that is encoded as PNG. PaintPicture walks the list in order and picks the Paint overload by
 * each shape's type, so later shapes cover earlier ones. Each overload sets the pen, brush or font
 * it depends on, since the shape before may have left others.
 */
#include "output/PicturePainter.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <type_traits>

namespace output {
namespace {

QColor ColourOf(Rgb rgb, double opacity = 1)
{
    QColor colour = QColor::fromRgb(QRgb(0xff000000u | rgb));
    colour.setAlphaF(float(opacity));
    return colour;
}

QPolygonF PolygonOf(const std::vector<Point>& points)
{
    QPolygonF polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const Point& p : points)
        polygon << QPointF(p.x, p.y);
    return polygon;
}

QPen PenOf(Rgb colour, double width, Stroke stroke)
{
    QPen pen(ColourOf(colour), width);
    // Flat caps keep dashes at their stated length; square or round ones would reach into the
    // gaps. Qt counts a dash pattern in pen widths, so the pattern grows with the line.
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    // As the SVG has them: dashes of 4 widths, dots of one, gaps of 2.
    if (stroke != Stroke::Solid)
        pen.setDashPattern({stroke == Stroke::Dashed ? 4.0 : 1.0, 2.0});
    return pen;
}

void Paint(QPainter& p, const Box& b)
{
    p.fillRect(QRectF(b.x, b.y, b.width, b.height), ColourOf(b.fill));
}

void Paint(QPainter& p, const Path& path)
{
    p.setPen(PenOf(path.colour, path.width, path.stroke));
    if (path.fill) {
        // The opacity applies to the inside alone; the outline is drawn with the opaque pen set
        // above.
        p.setBrush(ColourOf(path.colour, path.fillOpacity));
        p.drawPolygon(PolygonOf(path.points));
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(PolygonOf(path.points));
    }
}

void Paint(QPainter& p, const Marker& m)
{
    // Half the size, so that the marker is centred on its point. At size 8 a triangle's tip is 4
    // above the point and its base 3.2 below.
    const double r = m.size / 2;
    const QPointF at(m.at.x, m.at.y);
    switch (m.shape) {
    case MarkerShape::Circle:
        p.setPen(Qt::NoPen);
        p.setBrush(ColourOf(m.colour));
        p.drawEllipse(at, r, r);
        break;
    case MarkerShape::Triangle:
        p.setPen(Qt::NoPen);
        p.setBrush(ColourOf(m.colour));
        p.drawPolygon(
            PolygonOf({{m.at.x, m.at.y - r}, {m.at.x + r, m.at.y + r * 0.8}, {m.at.x - r, m.at.y + r * 0.8}}));
        break;
    case MarkerShape::Cross:
        p.setPen(PenOf(m.colour, m.size / 4, Stroke::Solid));
        p.drawLine(at + QPointF(-r, -r), at + QPointF(r, r));
        p.drawLine(at + QPointF(-r, r), at + QPointF(r, -r));
        break;
    }
}

void Paint(QPainter& p, const Label& l)
{
    QFont font(QString::fromLatin1(kPictureFont));
    // Qt takes whole pixel sizes above zero, so 12.4 becomes 12 and anything smaller than 1
    // becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(l.size))));
    font.setBold(l.bold);
    p.setFont(font);
    p.setPen(ColourOf(l.colour));
    // Measured for the painter's own device, so that centred and right-aligned texts fit the font
    // as it is drawn there.
    const double width = QFontMetricsF(font, p.device()).horizontalAdvance(l.text);
    const double x = l.anchor == Anchor::Start    ? l.at.x
                     : l.anchor == Anchor::Middle ? l.at.x - width / 2
                                                  : l.at.x - width;
    p.drawText(QPointF(x, l.at.y), l.text);
}

} // namespace

void PaintPicture(QPainter& painter, const Picture& picture)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Shape& shape : picture.shapes)
        std::visit([&painter](const auto& s) { Paint(painter, s); }, shape);
    painter.restore();
}

QByteArray PngOf(const Picture& picture, double pixelRatio)
{
    // Rounded up, so that a fraction of a pixel at the right or bottom edge still has room.
    QImage image(int(std::ceil(picture.width * pixelRatio)), int(std::ceil(picture.height * pixelRatio)),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(pixelRatio);
    // 96 dpi at 1x, so that a viewer that goes by it shows the logical size.
    image.setDotsPerMeterX(int(std::lround(pixelRatio * 96 / 0.0254)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    image.setText(QStringLiteral("Title"), picture.title);
    image.setText(QStringLiteral("Description"), picture.description);
    // A new QImage holds undefined pixels, so it is filled before anything is painted.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        PaintPicture(painter, picture);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace output
