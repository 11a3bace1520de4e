#pragma once

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace output {

// A drawing as a list of shapes in logical pixels, made on QtCore alone so
// that the command line can write it as SVG text; the windows paint the
// same list with QPainter (on the screen and into a PNG).

using Rgb = std::uint32_t; // 0xRRGGBB

struct Point {
    double x = 0, y = 0;
};

enum class Stroke { Solid, Dashed, Dotted };

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    Rgb fill = 0;
};

// An open line, or with `fill` a closed shape filled at `fillOpacity`.
struct Path {
    std::vector<Point> points;
    Rgb colour = 0;
    double width = 1;
    Stroke stroke = Stroke::Solid;
    bool fill = false;
    double fillOpacity = 1;
};

enum class MarkerShape { Circle, Triangle, Cross };

struct Marker {
    Point at;
    MarkerShape shape = MarkerShape::Circle;
    double size = 6; // across
    Rgb colour = 0;
};

enum class Anchor { Start, Middle, End };

// One line of text; `at` is on its baseline.
struct Label {
    Point at;
    QString text;
    double size = 12; // pixels
    bool bold = false;
    Anchor anchor = Anchor::Start;
    Rgb colour = 0;
};

using Shape = std::variant<Box, Path, Marker, Label>;

struct Picture {
    double width = 0, height = 0;
    QString title;       // what it shows, in a line
    QString description; // the same for those who cannot see it
    std::vector<Shape> shapes;
};

// The family the texts are set in and measured by: Liberation Sans, which
// the program depends on, has Arial's and Helvetica's widths.
inline constexpr char kPictureFont[] = "Liberation Sans";

} // namespace output
