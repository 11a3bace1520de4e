#include "Printer.h"

#include "Application.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace platform {
namespace {

const QString kNotSupported = QStringLiteral("Operation not supported on selected printer");
const QString kNotValid = QStringLiteral("Printer selected is not valid");
const QString kInProgress = QStringLiteral("Printing in progress");
const QString kNotPrinting = QStringLiteral("Printing not in progress");

constexpr int kDocumentNameLength = 31;

} // namespace

QFont TCanvas::DeviceFont() const
{
    QFont font(Font.Name);
    // Points to the character height without internal leading, which is
    // what Qt calls the pixel size.
    const int dpiY = printer_.Device().logicalDpiY();
    font.setPixelSize(std::max(1, int(std::lround(double(Font.Size) * dpiY / 72.0))));
    font.setBold(Font.Style == fsBold);
    return font;
}

int TCanvas::TextWidth(const QString& text) const
{
    return QFontMetrics(DeviceFont(), &printer_.Device()).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString&) const
{
    return QFontMetrics(DeviceFont(), &printer_.Device()).height();
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    if (!printer_.printing_)
        throw EPrinter(kNotPrinting);
    const QFont font = DeviceFont();
    const int ascent = QFontMetrics(font, &printer_.Device()).ascent();
    printer_.page_.push_back({font, QColor::fromRgba(Font.Color), QPoint(x, y + ascent), text});
}

TPrinter::TPrinter() : canvas_(*this)
{
    // QPrinter must not outlive the application object.
    qAddPostRoutine([] { Printer().ReleaseDevice(); });
}

TPrinter::~TPrinter()
{
    ReleaseDevice();
}

QPrinter& TPrinter::Device()
{
    if (device_)
        return *device_;
    std::unique_ptr<QPrinter> device;
    if (outputFile_.isEmpty()) {
        // Without a default printer Qt would quietly fall back to a PDF file.
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            throw EPrinter(kNotSupported);
        device = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        if (device->outputFormat() != QPrinter::NativeFormat)
            throw EPrinter(kNotSupported);
    } else {
        device = std::make_unique<QPrinter>(QPrinter::HighResolution);
        device->setOutputFormat(QPrinter::PdfFormat);
        device->setOutputFileName(outputFile_);
    }
    device->setPageOrientation(orientation_ == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    device_ = std::move(device);
    return *device_;
}

void TPrinter::ReleaseDevice() noexcept
{
    if (painter_.isActive())
        painter_.end();
    page_.clear();
    printing_ = false;
    device_.reset();
}

void TPrinter::SetOrientation(TPrinterOrientation orientation)
{
    if (printing_)
        throw EPrinter(kInProgress);
    // The default printer may have changed since the last printout.
    device_.reset();
    orientation_ = orientation;
    Device();
}

void TPrinter::BeginDoc()
{
    if (printing_)
        throw EPrinter(kInProgress);
    QPrinter& device = Device();
    device.setDocName(Title.left(kDocumentNameLength));
    if (!painter_.begin(&device)) {
        device_.reset();
        throw EPrinter(kNotValid);
    }
    page_.clear();
    printing_ = true;
}

void TPrinter::EndDoc()
{
    if (!printing_)
        throw EPrinter(kNotPrinting);
    // Handing the job over takes a while; the windows stay alive meanwhile.
    if (Application)
        Application->ProcessMessages();
    for (const DrawnText& drawn : page_) {
        painter_.setFont(drawn.font);
        painter_.setPen(drawn.color);
        painter_.drawText(drawn.baseline, drawn.text);
    }
    painter_.end();
    page_.clear();
    printing_ = false;
}

void TPrinter::Abort() noexcept
{
    if (!printing_)
        return;
    page_.clear();
    // Qt's engines cannot withdraw a job they have opened: at worst the
    // spooler gets an empty page, never a part of this one.
    device_->abort();
    painter_.end();
    printing_ = false;
    if (!outputFile_.isEmpty())
        QFile::remove(outputFile_);
}

int TPrinter::PageWidth()
{
    return Device().width();
}

void TPrinter::SetOutputFile(const QString& pdfPath)
{
    if (printing_)
        throw EPrinter(kInProgress);
    device_.reset();
    outputFile_ = pdfPath;
}

TPrinter& Printer()
{
    static TPrinter printer;
    return printer;
}

} // namespace platform
