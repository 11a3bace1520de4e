#pragma once

#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QBuffer;
class QFile;
class QPdfWriter;

namespace platform {

class TPrinter;

using TColor = QRgb;
inline constexpr TColor clBlack = 0xff000000u;

enum TFontStyle { fsRegular, fsBold };

// The font of the drawing surface; the size is in points, turned into pixels
// at the device's vertical resolution when text is measured or drawn.
struct TFont {
    QString Name = QStringLiteral("Arial");
    int Size = 10;
    TFontStyle Style = fsRegular;
    TColor Color = clBlack;
};

// The drawing surface of the printer, in device pixels of the printable area.
class TCanvas {
public:
    TFont Font;

    int TextWidth(const QString& text) const;
    // The height of the character cell, whatever the text.
    int TextHeight(const QString& text) const;
    // Draws text with the top-left corner of its cell at (x, y).
    void TextOut(int x, int y, const QString& text);

private:
    friend class TPrinter;
    explicit TCanvas(TPrinter& printer) : printer_(printer) {}
    QFont DeviceFont() const;

    TPrinter& printer_;
};

enum TPrinterOrientation { poPortrait, poLandscape };

class SpoolJob;

// The program's one printer, bound to the system's default printer (or, for
// tests, to a PDF file). Its failures are EPrinter errors.
//
// A document's page is composed in memory, made into a PDF at EndDoc and
// only then handed to the spooler's job or the file: an abandoned document
// leaves nothing half-printed.
class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The spooler's document name; at most 31 characters of it are passed on.
    QString Title;

    // Fetches the printer's device settings anew: its default paper, its
    // printable area on it and its resolution.
    void SetOrientation(TPrinterOrientation orientation);
    // Opens the device and starts the job and its first page.
    void BeginDoc();
    // Ends the page and the job; window messages are processed meanwhile.
    // Fails when the spooler does not take the job.
    void EndDoc();
    // Drops the document begun: nothing of its page is printed.
    void Abort() noexcept;
    bool Printing() const { return printing_; }

    // The width of the printable area in device pixels.
    int PageWidth();
    TCanvas& Canvas() { return canvas_; }

    // Prints into this PDF file instead of the default printer; an empty
    // name returns to the default printer.
    void SetOutputFile(const QString& pdfPath);
    QString OutputFile() const { return outputFile_; }

private:
    friend class TCanvas;
    struct DrawnText {
        QFont font;
        QColor color;
        QPoint baseline;
        QString text;
    };

    // What pages are laid out for: the paper with the printable area as its
    // margins, and the resolution.
    struct PageSetup {
        QString destination; // the CUPS destination; empty for the PDF file
        QPageLayout layout;
        int resolution = 0;
    };

    const PageSetup& Setup();
    // The PDF of the page in the making; it also measures the text.
    QPdfWriter& Device();
    void EndOutput() noexcept;
    void ReleaseDevice() noexcept;

    TCanvas canvas_;
    std::optional<PageSetup> setup_;
    std::unique_ptr<QBuffer> pdf_;
    std::unique_ptr<QPdfWriter> device_;
    std::unique_ptr<SpoolJob> job_;
    std::unique_ptr<QFile> file_;
    std::vector<DrawnText> page_;
    QString outputFile_;
    TPrinterOrientation orientation_ = poPortrait;
    bool printing_ = false;
};

// The one printer object of the program.
TPrinter& Printer();

} // namespace platform
