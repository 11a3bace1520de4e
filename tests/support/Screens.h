#pragma once

#include <QFont>

// Qt's offscreen platform with one screen of this size (logical pixels) and
// resolution, `dpr` device pixels to a logical one (1: no device-pixel
// scaling at all), for a test program whose screen is its point: to be
// called before the application object exists. False when the
// configuration could not be written.
bool UseOffscreenScreen(const char* name, int width, int height, int dpi, int dpr = 1);

// Stands in for the desktop's font settings, which reach Qt as the
// application font from the platform theme.
class DesktopFont {
public:
    explicit DesktopFont(const QFont& font);
    ~DesktopFont();
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

private:
    QFont saved_;
};

// A sans-serif font of that many points.
QFont PointFont(double points);
