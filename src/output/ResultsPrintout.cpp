#include "ResultsPrintout.h"

#include "engine/Product.h"
#include "engine/ResultTexts.h"

#include <bit>

namespace output {
namespace {

// Nearest integer to n / d (n >= 0, d > 0), an exact half to the even one.
long long HalfToEven(long long n, long long d)
{
    const long long q = n / d;
    const long long twice = 2 * (n % d);
    return q + ((twice > d || (twice == d && q % 2 != 0)) ? 1 : 0);
}

// W x 0.15 rounded as on the x87 extended format, in integers, so that every
// machine places the captions alike. That format holds 0.15 as
// 0.15 + 0.4 x 2^-66 (its 64-bit significand rounded up) and rounds the
// product to 64 bits again. The excess is far too small to carry a product
// across a half, except where the exact product 3W/20 is a half, k + 1/2:
// there the product's rounding keeps it when it is more than half the
// format's unit at that value, which with b the bit width of 2k + 1 is
// 2^b x 2^-66. Kept, the product lies above the half and rounds up;
// otherwise it is the half itself, which goes to even (W = 2550 gives 382,
// W = 190 gives 29).
int FifteenPercent(int W)
{
    const long long w = W < 0 ? -static_cast<long long>(W) : W;
    const long long exact = 3 * w; // twenty times the product
    const long long k = exact / 20;
    long long rounded = HalfToEven(exact, 20);
    if (exact % 20 == 10 && 2 * w > (5LL << std::bit_width(static_cast<unsigned long long>(2 * k + 1))))
        rounded = k + 1;
    // Both roundings treat a negative product as its positive twin.
    return static_cast<int>(W < 0 ? -rounded : rounded);
}

int Times(int W, long long numerator, long long denominator)
{
    const long long w = W < 0 ? -static_cast<long long>(W) : W;
    const long long rounded = HalfToEven(w * numerator, denominator);
    return static_cast<int>(W < 0 ? -rounded : rounded);
}

// The text, or where it is wider than `width` its longest form that fits
// with "…" in the middle: as many characters of its start as of its end.
QString FittingText(const platform::TCanvas& canvas, const QString& text, int width)
{
    if (canvas.TextWidth(text) <= width)
        return text;
    const QString dots = QStringLiteral("\u2026");
    const auto shortened = [&](qsizetype kept) {
        qsizetype head = kept - kept / 2;
        qsizetype tail = kept / 2;
        // Never half of a character outside the Basic Multilingual Plane.
        if (head > 0 && text[head - 1].isHighSurrogate())
            --head;
        if (tail > 0 && text[text.size() - tail].isLowSurrogate())
            --tail;
        return text.left(head) + dots + text.right(tail);
    };
    qsizetype low = 0;
    qsizetype high = text.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (canvas.TextWidth(shortened(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    return shortened(low);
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

TableColumns TableColumnsFor(int pageWidth)
{
    return {FifteenPercent(pageWidth), Times(pageWidth, 1, 2), Times(pageWidth, 3, 4)};
}

void PrintCentered(platform::TPrinter& printer, int Y, const QString& Text)
{
    platform::TCanvas& canvas = printer.Canvas();
    const int W = printer.PageWidth();
    const QString shown = FittingText(canvas, Text, W);
    const int w = canvas.TextWidth(shown);
    canvas.TextOut((W - w) / 2, Y, shown);
}

void PrintTableRow(platform::TPrinter& printer, int Y, const QString& Caption, const QString& CachedText,
                   const QString& NonCachedText)
{
    platform::TCanvas& canvas = printer.Canvas();
    const TableColumns columns = TableColumnsFor(printer.PageWidth());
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
    const int U = canvas.TextHeight(QStringLiteral("Yy"));
    const auto line = [U](int n) { return n * U; };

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
