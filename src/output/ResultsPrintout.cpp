#include "ResultsPrintout.h"

#include "engine/Product.h"
#include "engine/ResultTexts.h"

#include <cmath>
#include <limits>

namespace output {
namespace {

// The column positions are defined on the x87 extended format: 0.15 carries a
// 64-bit significand, which decides the halves (W = 190 gives 29, not 28).
static_assert(std::numeric_limits<long double>::digits == 64, "the column arithmetic needs x86 extended precision");

// Nearest integer, an exact half to the even one (the default rounding mode).
std::int16_t Rounded(long double value)
{
    return std::int16_t(std::nearbyint(value));
}

// Ends the document, or abandons it when a step before the end fails.
class Document {
public:
    explicit Document(platform::TPrinter& printer) : printer_(printer) { printer_.BeginDoc(); }
    ~Document()
    {
        if (!ended_)
            printer_.Abort();
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void End()
    {
        printer_.EndDoc();
        ended_ = true;
    }

private:
    platform::TPrinter& printer_;
    bool ended_ = false;
};

void SetFont(platform::TCanvas& canvas, int size, platform::TFontStyle style)
{
    canvas.Font.Size = size;
    canvas.Font.Style = style;
}

} // namespace

TableColumns TableColumnsFor(std::int16_t pageWidth)
{
    const long double w = pageWidth;
    return {Rounded(w * 0.15L), Rounded(w * 0.5L), Rounded(w * 0.75L)};
}

void PrintCentered(platform::TPrinter& printer, std::int16_t Y, const QString& Text)
{
    platform::TCanvas& canvas = printer.Canvas();
    // Widths stay in full int: a long line in a large font may pass 32767.
    const int w = canvas.TextWidth(Text);
    const int W = printer.PageWidth();
    canvas.TextOut((W - w) / 2, Y, Text);
}

void PrintTableRow(platform::TPrinter& printer, std::int16_t Y, const QString& Caption, const QString& CachedText,
                   const QString& NonCachedText)
{
    platform::TCanvas& canvas = printer.Canvas();
    const TableColumns columns = TableColumnsFor(std::int16_t(printer.PageWidth()));
    canvas.TextOut(columns.Caption, Y, Caption);
    canvas.TextOut(columns.Cached - canvas.TextWidth(CachedText) / 2, Y, CachedText);
    canvas.TextOut(columns.NonCached - canvas.TextWidth(NonCachedText) / 2, Y, NonCachedText);
}

void PrintResults(platform::TPrinter& printer, const engine::RunResult& result, const QString& versionLine,
                  const QString& noticeLine)
{
    printer.SetOrientation(platform::poPortrait);
    printer.Title = QString::fromLatin1(engine::kTitle);
    Document document(printer);

    platform::TCanvas& canvas = printer.Canvas();
    canvas.Font.Name = QStringLiteral("Arial");
    canvas.Font.Size = 24;
    canvas.Font.Style = platform::fsBold;
    canvas.Font.Color = platform::clBlack;
    // Every line sits on a multiple of this unit, whatever its own font.
    const std::int16_t U = std::int16_t(canvas.TextHeight(QStringLiteral("Yy")));
    const auto line = [U](int n) { return std::int16_t(n * U); };

    PrintCentered(printer, line(1), QStringLiteral("Corvane"));
    SetFont(canvas, 18, platform::fsBold);
    PrintCentered(printer, line(2), QStringLiteral("for Windows 95"));
    SetFont(canvas, 10, platform::fsRegular);
    PrintCentered(printer, line(3), versionLine);
    PrintCentered(printer, line(4), noticeLine);
    SetFont(canvas, 18, platform::fsBold);
    PrintCentered(printer, line(6), QStringLiteral("Benchmark Results"));
    SetFont(canvas, 12, platform::fsRegular);
    PrintCentered(printer, line(7), engine::DriveLine(result));
    PrintCentered(printer, line(8), engine::DataLine(result.Settings));

    using engine::kColumns;
    PrintTableRow(printer, line(10), QString(), QString::fromLatin1(kColumns[0].caption),
                  QString::fromLatin1(kColumns[1].caption));
    for (int row = 0; row < engine::kRowCount; ++row)
        PrintTableRow(
            printer, line(11 + row), QString::fromLatin1(engine::kRows[std::size_t(row)].caption) + QLatin1Char(':'),
            engine::CellText(result[engine::CellAt(0, row)]), engine::CellText(result[engine::CellAt(1, row)]));

    document.End();
}

} // namespace output
