#include "platform/print/Printer.h"

#include "platform/process/MessagePump.h"
#include "platform/process/Exceptions.h"
#include "platform/files/SaveFile.h"
#include "platform/print/Spooler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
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
    // The PDF writer must not outlive the application object.
    qAddPostRoutine([] { Printer().ReleaseDevice(); });
}

TPrinter::~TPrinter()
{
    ReleaseDevice();
}

const TPrinter::PageSetup& TPrinter::Setup()
{
    if (setup_)
        return *setup_;
    const QPageLayout::Orientation orientation =
        orientation_ == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape;
    PageSetup setup;
    if (outputFile_.isEmpty()) {
        // Qt asks the server below, synchronously and without a deadline of
        // ours: it must have answered just now, also after a dialog that
        // stayed open a while.
        ServerAnswers();
        // Without the printer Qt would quietly fall back to a PDF file.
        const QPrinterInfo info =
            printerName_.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName_);
        if (info.isNull())
            throw EPrinter(kNotSupported);
        // Only asked for what it knows of the printer; the job goes out by SubmitJob.
        QPrinter printer(info, QPrinter::HighResolution);
        if (printer.outputFormat() != QPrinter::NativeFormat)
            throw EPrinter(kNotSupported);
        printer.setPageOrientation(orientation);
        // QPrinter starts on A4 whatever paper the printer has.
        printer.setPageSize(info.defaultPageSize());
        setup.destination = info.printerName();
        setup.layout = printer.pageLayout();
        // Its printable area, not Qt's default margins.
        setup.layout.setMargins(setup.layout.minimumMargins());
        setup.resolution = printer.resolution();
    } else {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageOrientation(orientation);
        setup.layout = printer.pageLayout();
        setup.resolution = printer.resolution();
    }
    setup_ = std::move(setup);
    return *setup_;
}

QPdfWriter& TPrinter::Device()
{
    if (device_)
        return *device_;
    const PageSetup& setup = Setup();
    auto pdf = std::make_unique<QBuffer>();
    pdf->open(QIODevice::WriteOnly);
    auto device = std::make_unique<QPdfWriter>(pdf.get());
    device->setResolution(setup.resolution);
    device->setPageLayout(setup.layout);
    pdf_ = std::move(pdf);
    device_ = std::move(device);
    return *device_;
}

// Drops the document's output and its page.
void TPrinter::EndOutput() noexcept
{
    page_.clear();
    // A writer paints one document; the next gets a fresh one.
    device_.reset();
    pdf_.reset();
    printing_ = false;
}

void TPrinter::ReleaseDevice() noexcept
{
    EndOutput();
    setup_.reset();
}

void TPrinter::RequireIdle() const
{
    if (InUse())
        throw EPrinter(kInProgress);
}

bool TPrinter::ServerAnswers()
{
    Engaged engaged(*this);
    const ServerProbe probe = ProbeServer(PrintServer::OfThisThread());
    if (probe.outcome == ServerProbe::Failed)
        throw EPrinter(kNotValid, probe.error);
    return probe.outcome == ServerProbe::Answers;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation)
{
    RequireIdle();
    // The printer may have changed since the last printout.
    ReleaseDevice();
    orientation_ = orientation;
    Device();
}

void TPrinter::BeginDoc()
{
    RequireIdle();
    QPdfWriter& device = Device();
    title_ = Title.left(kDocumentNameLength);
    device.setTitle(title_);
    // The job is made at the end, in one exchange with the spooler; the PDF
    // file is written at the end too, whole, as Save writes a report.
    page_.clear();
    printing_ = true;
}

void TPrinter::EndDoc()
{
    if (!printing_)
        throw EPrinter(kNotPrinting);
    // Whatever ends it (a signal ending the program among them), the
    // document is over and its output dropped.
    struct Ending {
        TPrinter& printer;
        ~Ending() { printer.EndOutput(); }
    } ending{*this};

    // Handing the job over takes a while; the windows stay alive meanwhile.
    if (Application)
        Application->ProcessMessages();
    QPainter painter;
    bool delivered = painter.begin(device_.get());
    if (delivered) {
        for (const DrawnText& drawn : page_) {
            painter.setFont(drawn.font);
            painter.setPen(drawn.color);
            painter.drawText(drawn.baseline, drawn.text);
        }
        delivered = painter.end();
    }
    const QByteArray& pdf = pdf_->data();
    QString reason;
    if (delivered && !outputFile_.isEmpty()) {
        try {
            SaveWholeFile(outputFile_.toStdString(), pdf.constData(), std::size_t(pdf.size()));
        } catch (const EInOutError& e) {
            delivered = false;
            reason = e.Detail(); // why a file there is not replaced
        }
    } else if (delivered) {
        const SpoolOutcome outcome = SubmitJob(
            PrintServer::OfThisThread(), {setup_->destination, title_, setup_->layout.pageSize().key(), Copies, pdf});
        delivered = outcome.taken;
        reason = outcome.error;
    }
    if (!delivered)
        throw EPrinter(kNotValid, reason);
}

void TPrinter::Abort() noexcept
{
    if (!printing_)
        return;
    EndOutput();
}

int TPrinter::PageWidth()
{
    return Device().width();
}

void TPrinter::SetOutputFile(const QString& pdfPath)
{
    if (printing_)
        throw EPrinter(kInProgress);
    ReleaseDevice();
    outputFile_ = pdfPath;
}

void TPrinter::SetPrinterName(const QString& name)
{
    if (printing_)
        throw EPrinter(kInProgress);
    ReleaseDevice();
    printerName_ = name;
}

QString TPrinter::Destination() const
{
    if (!outputFile_.isEmpty())
        return outputFile_;
    return setup_ ? setup_->destination : printerName_;
}

bool TPrintDialog::Execute(QWidget* parent)
{
    TPrinter& printer = Printer();
    printer.RequireIdle();
    TPrinter::Engaged engaged(printer);
    // With no server at all Qt finds no printer at once, and the dialog
    // offers the PDF file alone.
    printer.ServerAnswers();

    // The default printer, or the PDF file when there is none.
    QPrinter chosen(QPrinter::HighResolution);
    // Names the PDF file Qt offers.
    if (Application)
        chosen.setDocName(Application->Title);
    QPrintDialog dialog(&chosen, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    dialog.setMinMax(1, 1);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (chosen.outputFormat() == QPrinter::PdfFormat) {
        printer.SetOutputFile(chosen.outputFileName());
        printer.Copies = 1;
    } else {
        printer.SetOutputFile(QString());
        printer.SetPrinterName(chosen.printerName());
        printer.Copies = chosen.copyCount();
    }
    return true;
}

TPrinter& Printer()
{
    static TPrinter printer;
    return printer;
}

} // namespace platform
