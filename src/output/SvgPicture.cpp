/*
 * Turns a picture into a standalone SVG document in UTF-8, tells a picture's format from its path
 * and saves finished bytes. SvgOf writes the root element, title and description, then passes each
 * shape to the Write overload for its type, which appends one element to the shared byte array.
 * Coordinates, colours and the picture's own texts go through Number, Colour and Escaped, which
 * keep them valid inside the markup. Encoding and saving are separate steps, so SavePicture takes
 * bytes of either format.
 */
#include "output/SvgPicture.h"

#include "platform/files/FileNames.h"
#include "platform/files/SaveFile.h"

#include <cmath>
#include <type_traits>

namespace output {
namespace {

QByteArray Number(double v)
{
    // Two decimals are a hundredth of a pixel; no "-0".
    QByteArray text = QByteArray::number(std::round(v * 100) / 100 + 0.0, 'f', 2);
    // Two decimals are always there at first, so the trimming stops at the point at the latest:
    // "12.50" becomes "12.5", and "100.00" becomes "100." and then "100", its own zeros kept.
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

QByteArray Colour(Rgb rgb)
{
    // The added bit puts a 1 before the six digits so that leading zeros survive, and mid(1) drops
    // it again: 0x00ff80 gives "100ff80", then "#00ff80". This needs a colour of no more than 24
    // bits.
    return '#' + QByteArray::number(rgb | 0x1000000u, 16).mid(1);
}

// Text as XML 1.0 takes it: its five special characters escaped, and what
// it cannot hold at all (most control characters, lone surrogates, which a
// file name may bring) as U+FFFD.
QByteArray Escaped(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        // A surrogate that gets this far has no partner, since whole pairs were copied above. Tab
        // and line feed stay; a carriage return is replaced.
        const bool allowed = (u >= 0x20 && !c.isSurrogate() && u != 0xfffe && u != 0xffff) || u == 0x9 || u == 0xa;
        clean += allowed ? c : QChar(QChar::ReplacementCharacter);
    }
    return clean.toHtmlEscaped().toUtf8();
}

QByteArray Points(const std::vector<Point>& points)
{
    QByteArray text;
    for (const Point& p : points) {
        if (!text.isEmpty())
            text += ' ';
        text += Number(p.x) + ',' + Number(p.y);
    }
    return text;
}

QByteArray Dashes(Stroke stroke, double width)
{
    if (stroke == Stroke::Solid)
        return {};
    // Dash and gap grow with the line: at width 2 a dashed line has 8 on and 4 off, the remaining
    // style 2 on and 4 off.
    const double on = stroke == Stroke::Dashed ? 4 * width : width;
    return " stroke-dasharray=\"" + Number(on) + ' ' + Number(2 * width) + '"';
}

void Write(QByteArray& svg, const Box& b)
{
    svg += "<rect x=\"" + Number(b.x) + "\" y=\"" + Number(b.y) + "\" width=\"" + Number(b.width) + "\" height=\"" +
           Number(b.height) + "\" fill=\"" + Colour(b.fill) + "\"/>\n";
}

void Write(QByteArray& svg, const Path& p)
{
    if (p.points.empty())
        return;
    const QByteArray stroke = " stroke=\"" + Colour(p.colour) + "\" stroke-width=\"" + Number(p.width) + '"' +
                              Dashes(p.stroke, p.width) + " stroke-linejoin=\"round\"";
    // A polygon closes itself, and its opacity applies to the inside only, so the outline stays
    // solid. The open line needs fill="none", because SVG would otherwise fill it with black.
    if (p.fill)
        svg += "<polygon points=\"" + Points(p.points) + "\" fill=\"" + Colour(p.colour) + "\" fill-opacity=\"" +
               Number(p.fillOpacity) + '"' + stroke + "/>\n";
    else
        svg += "<polyline points=\"" + Points(p.points) + "\" fill=\"none\"" + stroke + "/>\n";
}

void Write(QByteArray& svg, const Marker& m)
{
    const double r = m.size / 2;
    const double x = m.at.x, y = m.at.y;
    switch (m.shape) {
    case MarkerShape::Circle:
        svg += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"" + Number(r) + "\" fill=\"" +
               Colour(m.colour) + "\"/>\n";
        break;
    case MarkerShape::Triangle:
        // SVG's y grows downwards, so y - r is the tip. Size 10 at (50, 50) gives the corners
        // (50,45), (55,54) and (45,54).
        svg += "<polygon points=\"" + Points({{x, y - r}, {x + r, y + r * 0.8}, {x - r, y + r * 0.8}}) + "\" fill=\"" +
               Colour(m.colour) + "\"/>\n";
        break;
    case MarkerShape::Cross:
        svg += "<path d=\"M" + Number(x - r) + ',' + Number(y - r) + 'L' + Number(x + r) + ',' + Number(y + r) + 'M' +
               Number(x - r) + ',' + Number(y + r) + 'L' + Number(x + r) + ',' + Number(y - r) + "\" stroke=\"" +
               Colour(m.colour) + "\" stroke-width=\"" + Number(m.size / 4) + "\" fill=\"none\"/>\n";
        break;
    }
}

void Write(QByteArray& svg, const Label& l)
{
    // Indexed by the enumerator's value: the order here must follow that of the anchor type, and a
    // new enumerator needs an entry.
    static const char* const anchors[] = {"start", "middle", "end"};
    svg += "<text x=\"" + Number(l.at.x) + "\" y=\"" + Number(l.at.y) + "\" font-size=\"" + Number(l.size) +
           "\" text-anchor=\"" + anchors[int(l.anchor)] + "\" fill=\"" + Colour(l.colour) + '"' +
           (l.bold ? " font-weight=\"bold\"" : "") + ">" + Escaped(l.text) + "</text>\n";
}

} // namespace

QByteArray SvgOf(const Picture& picture)
{
    // The viewBox repeats width and height, so a shape's coordinates are pixels of the picture at
    // its nominal size.
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
                     Number(picture.width) + "\" height=\"" + Number(picture.height) + "\" viewBox=\"0 0 " +
                     Number(picture.width) + ' ' + Number(picture.height) +
                     // Blanks in the texts count, as in "Drive C:   16mb".
                     "\" font-family=\"" + QByteArray(kPictureFont) + "\" xml:space=\"preserve\">\n";
    // Where the font is missing, one of the same widths: the attribute
    // above is for Qt's renderer, which takes no list of families.
    svg += "<style>text { font-family: \"" + QByteArray(kPictureFont) + "\", Arial, Helvetica, sans-serif }</style>\n";
    svg += "<title>" + Escaped(picture.title) + "</title>\n";
    svg += "<desc>" + Escaped(picture.description) + "</desc>\n";
    // Later shapes are painted over earlier ones, so the list's order matters. A new kind of shape
    // needs its own Write overload.
    for (const Shape& shape : picture.shapes)
        std::visit([&svg](const auto& s) { Write(svg, s); }, shape);
    svg += "</svg>\n";
    return svg;
}

void SavePicture(const QByteArray& bytes, const QString& path)
{
    platform::SaveWholeFile(platform::NameBytes(path), bytes.constData(), std::size_t(bytes.size()));
}

PictureKind PictureKindOf(const QString& path)
{
    // Only the end of the path counts, in upper or lower case: "a.svg.PNG" is a PNG, and a path
    // without either ending is Unknown.
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return PictureKind::Png;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return PictureKind::Svg;
    return PictureKind::Unknown;
}

} // namespace output
