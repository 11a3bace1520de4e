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
class QPdfWriter;
class QWidget;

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

// The program's one printer, bound to the system's default printer until
// the print dialog binds it to another printer or to a PDF file. Its
// failures are EPrinter errors.
//
// A document's page is composed in memory, made into a PDF at EndDoc and
// only then handed to the spooler as one job, or to the file: an abandoned
// document leaves nothing half-printed.
//
// Qt's print support asks the print server synchronously and with no
// deadline of ours, so before it is asked for a printer's settings the
// server is probed with one (see Spooler.h). While the printer object waits
// for the server, window messages are processed and it counts as in use.
class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The spooler's document name; at most 31 characters of it are passed on.
    QString Title;
    // How many the printer makes of the page; a PDF file holds it once.
    int Copies = 1;

    // Fetches the printer's device settings anew: its default paper, its
    // printable area on it and its resolution.
    void SetOrientation(TPrinterOrientation orientation);
    // Begins the page: the printer's job, or the PDF file, is made when the
    // page is complete.
    void BeginDoc();
    // Ends the page and hands the job over, or writes the PDF file as Save
    // writes a report (no link of another user followed, owners kept);
    // window messages are processed meanwhile. Fails when the spooler does
    // not take the job, with its reason as the error's detail, or the file
    // cannot be written.
    void EndDoc();
    // Drops the document begun: nothing of its page is printed.
    void Abort() noexcept;
    bool Printing() const { return printing_; }
    // A document, a print dialog or a wait for the print server is in progress.
    bool InUse() const { return printing_ || engaged_ > 0; }

    // The width of the printable area in device pixels.
    int PageWidth();
    TCanvas& Canvas() { return canvas_; }

    // Prints into this PDF file instead of a printer; an empty name returns
    // to the printer.
    void SetOutputFile(const QString& pdfPath);
    QString OutputFile() const { return outputFile_; }
    // Prints on this printer ("queue" or "queue/instance"); an empty name
    // is the system's default printer.
    void SetPrinterName(const QString& name);
    // Where the page goes, as the confirmation names it: the PDF file's
    // path, or the printer's name once its settings have been fetched.
    QString Destination() const;

private:
    friend class TCanvas;
    friend class TPrintDialog;

    // Counts the printer object in use for its lifetime.
    class Engaged {
    public:
        explicit Engaged(TPrinter& printer) : printer_(printer) { ++printer_.engaged_; }
        ~Engaged() { --printer_.engaged_; }
        Engaged(const Engaged&) = delete;
        Engaged& operator=(const Engaged&) = delete;

    private:
        TPrinter& printer_;
    };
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
    // Throws "Printing in progress" while the printer object is in use.
    void RequireIdle() const;
    // Probes the print server; false when there is none at all. Throws when
    // it does not answer.
    bool ServerAnswers();

    TCanvas canvas_;
    std::optional<PageSetup> setup_;
    std::unique_ptr<QBuffer> pdf_;
    std::unique_ptr<QPdfWriter> device_;
    std::vector<DrawnText> page_;
    QString outputFile_;
    QString printerName_;
    QString title_; // of the document in progress
    TPrinterOrientation orientation_ = poPortrait;
    bool printing_ = false;
    int engaged_ = 0;
};

// The desktop's print dialog for the program's one printer: the default
// printer chosen, the other printers and "Print to File (PDF)" offered. The
// page stays the program's own (portrait, on the printer's own paper and
// printable area), so the dialog offers no page settings. Of its options
// only the copies mean something for one page of black text.
class TPrintDialog {
public:
    // Probes the print server first: the dialog asks it for its printers
    // synchronously. Binds Printer() to the printer or the PDF file chosen;
    // false when the user cancelled (or the program is ending).
    bool Execute(QWidget* parent);
};

// The one printer object of the program.
TPrinter& Printer();

} // namespace platform
