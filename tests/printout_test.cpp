// The printed report, through Qt's real PDF engine, read back with poppler:
// into a PDF file, and on a cups-pdf queue of the suite's own CUPS scheduler.

#include "shell/windows/TfTesting.h"
#include "corvane/Version.h"
#include "output/ResultsPrintout.h"
#include "platform/widgets/Application.h"
#include "platform/process/Exceptions.h"
#include "platform/print/Printer.h"

#include "support/AnotherUser.h"
#include "support/CupsServer.h"
#include "support/ModalWatcher.h"
#include "support/PrintDialogDriver.h"
#include "support/PrintServers.h"
#include "support/QtPrinters.h"
#include "support/Results.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using platform::Printer;

namespace {

// Qt's PDF engine works at this resolution in high-resolution mode.
constexpr int kDpi = 1200;
// pdftotext prints points with six decimals: one unit of the last, in pixels.
constexpr double kPrintedUnit = 1e-6 * kDpi / 72.0;
// poppler tops a word by the font's own ascent, Qt by its 26.6 fixed-point
// ascent: they part by at most half of 1/64 pixel.
constexpr double kAscentRounding = 1.0 / 128;

// The suite's own scheduler, set up before any test asks Qt or libcups for
// a printer, so that no printer of the machine is ever seen; started by
// the cases that print on it.
CupsServer* cups = nullptr;

class CupsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { cups = new CupsServer; }
    void TearDown() override
    {
        delete cups;
        cups = nullptr;
    }
};
::testing::Environment* const cupsEnvironment = ::testing::AddGlobalTestEnvironment(new CupsEnvironment);

struct Word {
    QString text;
    double left, top, right; // device pixels of the printable area
};

QFont DeviceFont(int points, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(int(std::lround(points * kDpi / 72.0)));
    font.setBold(bold);
    return font;
}

// The page of the PDF-file printer: Qt's own for printing to a file.
QPageLayout PdfFileLayout()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    return printer.pageLayout();
}

// A page laid out as the program's is, to measure against: its printable
// area on the sheet, and text measured at the printer's resolution.
struct Reference {
    explicit Reference(const QPageLayout& layout = PdfFileLayout())
    {
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setPageLayout(layout);
        area = layout.paintRectPixels(kDpi);
    }
    int Width(const QString& text, int points, bool bold) const
    {
        return QFontMetrics(DeviceFont(points, bold), &device).horizontalAdvance(text);
    }
    // Where poppler puts the top of a word whose character cell starts at y:
    // Qt lays the baseline a whole-pixel ascent below the cell's top.
    double WordTop(int y, int points, bool bold) const
    {
        const QFont font = DeviceFont(points, bold);
        return y + QFontMetrics(font, &device).ascent() - QFontMetricsF(font, &device).ascent();
    }
    // The line unit: the cell height of 24-point bold.
    int U() const { return QFontMetrics(DeviceFont(24, true), &device).height(); }

    mutable QPrinter device{QPrinter::HighResolution};
    QRect area;
};

QString PdfInfo(const QString& pdf, const QString& field)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(process.waitForFinished(60000));
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

// The words of the page, placed relative to the printable area's corner.
std::vector<Word> ReadWords(const QString& pdf, const Reference& reference = Reference())
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(60000)) << "pdftotext (poppler-utils) is needed";
    EXPECT_EQ(process.exitCode(), 0);
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"[-0-9.]+\">([^<]*)</word>"));
    const QPoint origin = reference.area.topLeft();
    const double scale = kDpi / 72.0;
    std::vector<Word> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(4);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.push_back({text, m.captured(1).toDouble() * scale - origin.x(),
                         m.captured(2).toDouble() * scale - origin.y(), m.captured(3).toDouble() * scale - origin.x()});
    }
    return words;
}

enum class Place { Centred, Caption, CachedColumn, NonCachedColumn };

struct Piece {
    int line; // in line units
    int points;
    bool bold;
    QString text;
    Place place;
};

// Every word of the page belongs to one piece, in its order, and each piece
// starts where the report puts it: so nothing lies above 1U or on 5U and 9U.
void ExpectPage(const QString& pdf, const std::vector<Piece>& pieces, const Reference& reference = Reference())
{
    const int U = reference.U();
    const int W = reference.area.width();
    EXPECT_EQ(Printer().PageWidth(), W);
    const output::TableColumns columns = output::TableColumnsFor(W);

    const std::vector<Word> words = ReadWords(pdf, reference);
    std::size_t next = 0;
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.text.toStdString());
        const int w = reference.Width(piece.text, piece.points, piece.bold);
        int x = 0;
        switch (piece.place) {
        case Place::Centred:
            x = (W - w) / 2;
            break;
        case Place::Caption:
            x = columns.Caption;
            break;
        case Place::CachedColumn:
            x = columns.Cached - w / 2;
            break;
        case Place::NonCachedColumn:
            x = columns.NonCached - w / 2;
            break;
        }
        const double top = reference.WordTop(piece.line * U, piece.points, piece.bold);
        const QStringList tokens = piece.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_LE(next + tokens.size(), words.size()) << "the page ends early";
        for (int i = 0; i < tokens.size(); ++i) {
            const Word& word = words[next + i];
            EXPECT_EQ(word.text, tokens[i]);
            EXPECT_NEAR(word.top, top, kAscentRounding + kPrintedUnit);
        }
        EXPECT_NEAR(words[next].left, x, kPrintedUnit);
        // The measured width is the drawn one, to Qt's whole-pixel rounding
        // and the PDF's glyph widths in whole thousandths of an em.
        EXPECT_NEAR(words[next + tokens.size() - 1].right - words[next].left, w,
                    0.5 + DeviceFont(piece.points, piece.bold).pixelSize() / 1000.0 + kPrintedUnit);
        next += tokens.size();
    }
    EXPECT_EQ(next, words.size()) << "more on the page than expected";
}

class PrintoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        pdf = dir_.filePath(QStringLiteral("page.pdf"));
        Printer().SetOutputFile(pdf);
    }
    void TearDown() override
    {
        Printer().SetOutputFile(QString());
        Printer().SetPrinterName(QString());
    }

    QString pdf;

private:
    QTemporaryDir dir_;
};

engine::RunResult SampleResult()
{
    engine::RunResult result;
    result.Settings.DataKind = engine::TestDataKind::File;
    result.Settings.SelectedFileName = QStringLiteral("c:\\data\\big.bin");
    result.Described = true;
    result.Cells = {Figure(11111), Figure(2222),
                    Figure(333),   Without(engine::NoFigure::Aborted),
                    Figure(55555), Without(engine::NoFigure::DirectIoRefused),
                    Figure(7),     Figure(88888888)};
    return result;
}

std::vector<Piece> SamplePage(const QString& version, const QString& notice)
{
    std::vector<Piece> page{
        {1, 24, true, QStringLiteral("Corvane"), Place::Centred},
        {2, 18, true, QStringLiteral("for Windows 95"), Place::Centred},
        {3, 10, false, version, Place::Centred},
        {4, 10, false, notice, Place::Centred},
        {6, 18, true, QStringLiteral("Benchmark Results"), Place::Centred},
        {7, 12, false, QStringLiteral("Drive C:   16mb Test-File"), Place::Centred},
        {8, 12, false, QStringLiteral("Test-data: c:\\data\\big.bin"), Place::Centred},
        {10, 12, false, QStringLiteral("Cached"), Place::CachedColumn},
        {10, 12, false, QStringLiteral("Non-Cached"), Place::NonCachedColumn},
    };
    const QString captions[4] = {QStringLiteral("Sequential Write:"), QStringLiteral("Sequential Read:"),
                                 QStringLiteral("Random Write:"), QStringLiteral("Random Read:")};
    const QString cached[4] = {QStringLiteral("11111 kb/sec"), QStringLiteral("2222 kb/sec"),
                               QStringLiteral("333 kb/sec"), QStringLiteral("Aborted")};
    const QString nonCached[4] = {QStringLiteral("55555 kb/sec"), QStringLiteral("N/A"), QStringLiteral("7 kb/sec"),
                                  QStringLiteral("88888888 kb/sec")};
    for (int row = 0; row < 4; ++row) {
        page.push_back({11 + row, 12, false, captions[row], Place::Caption});
        page.push_back({11 + row, 12, false, cached[row], Place::CachedColumn});
        page.push_back({11 + row, 12, false, nonCached[row], Place::NonCachedColumn});
    }
    return page;
}

} // namespace

// The products are those of the x87 extended format, computed in integers:
// the same columns on every machine, and on pages wider than 32767 pixels.
TEST(TableColumns, HalvesGoToEvenOnTheExtendedProduct)
{
    struct Case {
        int width;
        int caption, cached, nonCached;
    };
    const Case cases[] = {
        {190, 29, 95, 142}, // 190 x 0.15 lies just above 28.5; 142.5 goes to even
        {2400, 360, 1200, 1800},
        {2402, 360, 1201, 1802},
        {2550, 382, 1275, 1912}, // 382.5 and 1912.5 go to even
        {10, 2, 5, 8},           // the product of 1.5 is a tie of its own: even
        {70, 10, 35, 52},        // 10.5 just above the half; 52.5 to even
        {130, 20, 65, 98},       // 19.5 just above; 97.5 to even
        {0, 0, 0, 0},
        {32770, 4916, 16385, 24578}, // past 16 bits: 4915.5 and 24577.5 to even
        {40800, 6120, 20400, 30600}, // a Letter page at 4800 dpi
        {40830, 6124, 20415, 30622},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const output::TableColumns columns = output::TableColumnsFor(c.width);
        EXPECT_EQ(columns.Caption, c.caption);
        EXPECT_EQ(columns.Cached, c.cached);
        EXPECT_EQ(columns.NonCached, c.nonCached);
    }
}

// Where long double is the x87 format, every width agrees with the product
// itself.
TEST(TableColumns, AgreeWithTheExtendedFormatWhereThereIsOne)
{
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the x87 extended format here";
    } else {
        const auto check = [](int W) {
            const long double w = W;
            const output::TableColumns columns = output::TableColumnsFor(W);
            ASSERT_EQ(columns.Caption, int(std::nearbyint(w * 0.15L))) << W;
            ASSERT_EQ(columns.Cached, int(std::nearbyint(w * 0.5L))) << W;
            ASSERT_EQ(columns.NonCached, int(std::nearbyint(w * 0.75L))) << W;
        };
        for (int W = -70000; W <= 70000; ++W)
            check(W);
        // Ties far out, where the excess meets wider units.
        for (int W = 10; W > 0 && W < std::numeric_limits<int>::max() / 3; W = W * 3 + 20)
            check(W);
    }
}

TEST_F(PrintoutTest, ReportPlacesEveryLineOnItsLineUnit)
{
    const QString version = QStringLiteral("v" CORVANE_VERSION "   31-Mar-1996");
    const QString notice = QStringLiteral("Copyright (c) The Corvane Authors");
    output::PrintResults(Printer(), SampleResult(), version, notice);

    EXPECT_FALSE(Printer().Printing());
    ExpectPage(pdf, SamplePage(version, notice));
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("Corvane for Windows 95"));
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    const QStringList size = PdfInfo(pdf, QStringLiteral("Page size")).split(QLatin1Char(' '));
    ASSERT_GE(size.size(), 3);
    EXPECT_LT(size[0].toDouble(), size[2].toDouble()) << "portrait";
}

// A test-data line with a long path, and a word wider than the page: each
// is shortened in the middle so that its start and its end are on the page.
TEST_F(PrintoutTest, LineWiderThanThePageKeepsItsStartAndItsEnd)
{
    const QString folder = QStringLiteral("/srv/") + QString(227, QLatin1Char('d'));
    const QString path = folder + QStringLiteral("/big.bin");
    ASSERT_EQ(path.size(), 240);
    struct Case {
        QString text;
        int points;
        bool bold;
        QString start, end;
    };
    const Case cases[] = {
        {QStringLiteral("Test-data: ") + path, 12, false, QStringLiteral("Test-data: /srv/ddd"),
         QStringLiteral("ddd/big.bin")},
        {QString(80, QLatin1Char('W')) + QStringLiteral("iii"), 24, true, QStringLiteral("WWW"),
         QStringLiteral("Wiii")},
    };
    Reference reference;
    const int W = reference.area.width();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_GT(reference.Width(c.text, c.points, c.bold), W);
        platform::TPrinter& printer = Printer();
        printer.SetOrientation(platform::poPortrait);
        printer.BeginDoc();
        printer.Canvas().Font = {QStringLiteral("Arial"), c.points, c.bold ? platform::fsBold : platform::fsRegular,
                                 platform::clBlack};
        output::PrintCentered(printer, 1000, c.text);
        printer.EndDoc();

        const std::vector<Word> words = ReadWords(pdf);
        ASSERT_FALSE(words.empty());
        QStringList printed;
        for (const Word& word : words)
            printed << word.text;
        const QString line = printed.join(QLatin1Char(' '));
        EXPECT_TRUE(line.startsWith(c.start)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(c.end)) << line.toStdString();
        EXPECT_TRUE(line.contains(QChar(0x2026))) << line.toStdString();
        // On the page, and no shorter than it needs to be: centred in what is
        // left, which is less than a few letters.
        EXPECT_GE(words.front().left, 0.0);
        EXPECT_LE(words.back().right, W + kPrintedUnit);
        EXPECT_LT(words.front().left, reference.Width(QStringLiteral("WW"), c.points, c.bold));
        EXPECT_NEAR(words.front().top, reference.WordTop(1000, c.points, c.bold), kAscentRounding + kPrintedUnit);
    }
}

TEST_F(PrintoutTest, AbandonedDocumentLeavesNothingAndTheNextOnePrints)
{
    platform::TPrinter& printer = Printer();
    printer.SetOrientation(platform::poPortrait);
    printer.BeginDoc();
    printer.Canvas().TextOut(100, 100, QStringLiteral("half"));
    try {
        printer.SetOrientation(platform::poPortrait);
        ADD_FAILURE() << "a second document began during the first";
    } catch (const platform::EPrinter& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Printing in progress"));
    }
    EXPECT_TRUE(printer.Printing());
    printer.Abort();
    EXPECT_FALSE(printer.Printing());
    EXPECT_FALSE(QFile::exists(pdf));

    printer.SetOrientation(platform::poPortrait);
    printer.Title = QStringLiteral("Corvane for Windows 95 - a longer document name");
    printer.BeginDoc();
    printer.Canvas().TextOut(100, 100, QStringLiteral("whole"));
    printer.EndDoc();
    const std::vector<Word> words = ReadWords(pdf);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, QStringLiteral("whole"));
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("Corvane for Windows 95 - a long"));
}

// The results window's Print button, with the window's own texts, through
// the print dialog as the user answers it.
class PrintButtonTest : public PrintoutTest {
protected:
    void SetUp() override
    {
        PrintoutTest::SetUp();
        settings.Version = QStringLiteral("v" CORVANE_VERSION "   31-Mar-1996");
        settings.Notice = QStringLiteral("Freeware by the Corvane Authors");
        window = std::make_unique<shell::TfTesting>(settings);
        window->Run.Result = SampleResult();
        // Hidden: showing the window would start a run.
        dialog.answer = PrintDialogDriver::Answer::PrintToFile;
        dialog.file = pdf;
    }

    void Print() { window->Button3->click(); }

    bool NormalCursor() const { return window->cursor().shape() == Qt::ArrowCursor; }

    static QString Printed(const QString& destination)
    {
        return QStringLiteral("The test results have been printed.\r\n\r\n") + destination;
    }

    engine::FixedSettings settings;
    std::unique_ptr<shell::TfTesting> window;
    ModalWatcher watcher;
    PrintDialogDriver dialog;
};

// With no printer to offer, whether the scheduler has none or there is no
// scheduler at all, the dialog still offers the PDF file, and Enter prints
// the page into it.
TEST_F(PrintButtonTest, DialogWithoutPrintersPrintsThePageIntoAPdfFile)
{
    struct Case {
        const char* what;
        QByteArray server; // empty: the suite's own scheduler
    };
    const QTemporaryDir nowhere;
    const Case cases[] = {
        {"a scheduler without printers", {}},
        {"no scheduler", QFile::encodeName(nowhere.filePath(QStringLiteral("no.sock")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<PrintServerAt> server;
        if (!c.server.isEmpty())
            server.emplace(c.server);
        else
            cups->Start(); // where it cannot run, this case is the next one
        QFile::remove(pdf);
        bool hourglass = false;
        QTimer during;
        during.setInterval(0);
        QObject::connect(&during, &QTimer::timeout, window.get(), [&] {
            if (Printer().Printing())
                hourglass = window->cursor().shape() == Qt::WaitCursor;
        });
        during.start();
        const qsizetype before = watcher.boxes.size();
        Print();
        during.stop();

        ASSERT_EQ(dialog.dialogs.size(), 1);
        EXPECT_EQ(dialog.dialogs[0].offered, QStringList{PrintDialogDriver::kPrintToFile});
        EXPECT_EQ(dialog.dialogs[0].chosen, PrintDialogDriver::kPrintToFile);
        EXPECT_FALSE(dialog.dialogs[0].pageSettings) << "the page is the program's";
        dialog.dialogs.clear();
        ExpectPage(pdf, SamplePage(settings.Version, settings.Notice));
        const QStringList size = PdfInfo(pdf, QStringLiteral("Page size")).split(QLatin1Char(' '));
        ASSERT_GE(size.size(), 3);
        EXPECT_LT(size[0].toDouble(), size[2].toDouble()) << "portrait";
        ASSERT_EQ(watcher.boxes.size(), before + 1);
        EXPECT_EQ(watcher.boxes.back().title, QStringLiteral("Information"));
        EXPECT_EQ(watcher.boxes.back().text, Printed(pdf));
        EXPECT_EQ(watcher.boxes.back().icon, QMessageBox::Information);
        EXPECT_TRUE(hourglass) << "the hourglass shows while the page is handed over";
        EXPECT_TRUE(NormalCursor());
    }
}

TEST_F(PrintButtonTest, CancelPrintsNothingAndShowsNoBox)
{
    dialog.answer = PrintDialogDriver::Answer::Cancel;
    Print();
    ASSERT_EQ(dialog.dialogs.size(), 1);
    EXPECT_TRUE(watcher.boxes.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(Printer().InUse());
    EXPECT_TRUE(NormalCursor());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "back to the results window";

    // Nothing of the cancelled dialog stays with the printer object.
    dialog.answer = PrintDialogDriver::Answer::PrintToFile;
    Print();
    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].text, Printed(pdf));
    ExpectPage(pdf, SamplePage(settings.Version, settings.Notice));
}

TEST_F(PrintButtonTest, SecondPrintDuringThePrintoutFailsAndTheFirstFinishes)
{
    bool clicked = false;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, window.get(), [&] {
        if (Printer().Printing() && !clicked) {
            clicked = true;
            Print();
        }
    });
    during.start();
    Print();
    during.stop();

    ASSERT_TRUE(clicked) << "no window message was processed during the printout";
    EXPECT_EQ(dialog.dialogs.size(), 1) << "no second dialog";
    ASSERT_EQ(watcher.boxes.size(), 2);
    ExpectErrorBox(watcher.boxes[0], QStringLiteral("Printing in progress."));
    EXPECT_EQ(watcher.boxes[1].text, Printed(pdf));
    ExpectPage(pdf, SamplePage(settings.Version, settings.Notice));
    EXPECT_TRUE(NormalCursor());
}

// The dialog itself refuses a file it cannot write, so these are chosen
// past it, as the printer object's own failures reaching the error box.
TEST_F(PrintButtonTest, FileThatCannotBeOpenedIsNotValid)
{
    const auto print = [this] {
        platform::Application->Guard(
            [this] { output::PrintResults(Printer(), window->Run.Result, settings.Version, settings.Notice); });
    };
    const QString missing = pdf + QStringLiteral(".missing/page.pdf");
    Printer().SetOutputFile(missing);
    print();
    ASSERT_EQ(watcher.boxes.size(), 1);
    ExpectErrorBox(watcher.boxes[0], QStringLiteral("Printer selected is not valid.\r\n") + missing +
                                         QStringLiteral(": No such file or directory"));
    EXPECT_FALSE(Printer().InUse());

    // Nothing of the failure stays with the printer object.
    Printer().SetOutputFile(pdf);
    print();
    EXPECT_EQ(watcher.boxes.size(), 1);
    ExpectPage(pdf, SamplePage(settings.Version, settings.Notice));
}

// The PDF file is written as Save writes a report: made private, and never
// through another user's link to a file of someone else, nor through a
// second name of such a file.
TEST_F(PrintButtonTest, PdfFileIsWrittenAsAReportIs)
{
    const auto print = [this] {
        platform::Application->Guard(
            [this] { output::PrintResults(Printer(), window->Run.Result, settings.Version, settings.Notice); });
    };
    const mode_t oldMask = ::umask(0);
    Printer().SetOutputFile(pdf);
    print();
    ::umask(oldMask);
    EXPECT_TRUE(watcher.boxes.isEmpty());
    EXPECT_EQ(QFileInfo(pdf).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    if (root.isEmpty())
        GTEST_SKIP() << reason;
    QTemporaryDir shared(root + QStringLiteral("/pdf-XXXXXX"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    ASSERT_TRUE(another_user::CanReach(shared.path()));
    const QString precious = shared.filePath(QStringLiteral("precious"));
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("root's own");
    file.close();
    const QByteArray target = QFile::encodeName(precious);
    const QByteArray link = QFile::encodeName(shared.filePath(QStringLiteral("page.pdf")));
    ASSERT_EQ(another_user::Run([&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }), 0);
    Printer().SetOutputFile(QFile::decodeName(link));
    print();
    ASSERT_EQ(watcher.boxes.size(), 1);
    ExpectErrorBox(watcher.boxes[0], QStringLiteral("Printer selected is not valid.\r\n") + QFile::decodeName(link) +
                                         QStringLiteral(": Permission denied"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("root's own"));
    file.close();

    // A second name of root's file at the PDF's name: not written through,
    // and the box says why.
    const QString second = shared.filePath(QStringLiteral("second.pdf"));
    ASSERT_EQ(::link(target.constData(), QFile::encodeName(second).constData()), 0);
    Printer().SetOutputFile(second);
    print();
    ASSERT_EQ(watcher.boxes.size(), 2);
    ExpectErrorBox(watcher.boxes[1], QStringLiteral("Printer selected is not valid.\r\n") + second +
                                         QStringLiteral(" has other names (hard links): not replaced."));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("root's own"));
}

TEST_F(PrintButtonTest, PageThatCannotBeWrittenFails)
{
    const QString full = QStringLiteral("/dev/full");
    if (!QFileInfo(full).isWritable())
        GTEST_SKIP() << "no " << full.toStdString() << " to write to here";
    Printer().SetOutputFile(full);
    platform::Application->Guard(
        [this] { output::PrintResults(Printer(), window->Run.Result, settings.Version, settings.Notice); });
    ASSERT_EQ(watcher.boxes.size(), 1);
    ExpectErrorBox(watcher.boxes[0],
                   QStringLiteral("Printer selected is not valid.\r\n/dev/full: No space left on device"));
    EXPECT_FALSE(Printer().InUse());
    EXPECT_TRUE(QFileInfo::exists(full)) << "the device is left alone";
}

// The default printer is a cups-pdf queue of the suite's scheduler. The page
// is read back twice: the document the spooler received, word by word, and
// the sheet that cups-pdf made of it at the end of the filters.
class SpooledPrintTest : public PrintButtonTest {
protected:
    void SetUp() override
    {
        if (!cups->Start())
            GTEST_SKIP() << "no CUPS scheduler of our own: " << cups->Problem().toStdString();
        PrintButtonTest::SetUp();
        dialog.answer = PrintDialogDriver::Answer::PrintAsChosen;
        ForgetEarlierJobs();
    }
    void TearDown() override
    {
        cups->RemoveQueues();
        PrintButtonTest::TearDown();
    }

    // From now on Jobs() leaves out the jobs made so far.
    void ForgetEarlierJobs()
    {
        for (const CupsServer::Job& job : cups->Jobs(QString()))
            earlierJobs_ = std::max(earlierJobs_, job.id);
    }
    // The jobs on the queue since then.
    std::vector<CupsServer::Job> Jobs() const
    {
        std::vector<CupsServer::Job> jobs = cups->Jobs(kQueue);
        std::erase_if(jobs, [this](const CupsServer::Job& job) { return job.id <= earlierJobs_; });
        return jobs;
    }

    const QString kQueue = QStringLiteral("corvane");

private:
    int earlierJobs_ = 0;
};

// The job's copies as the scheduler holds them.
int JobCopies(int jobId)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    ipp_attribute_t* copies = ippFindAttribute(response, "copies", IPP_TAG_INTEGER);
    const int count = copies ? ippGetInteger(copies, 0) : 1;
    ippDelete(response);
    return count;
}

// A page as the printer puts it on paper, at a resolution where a shift or a
// turn shows and the glyphs' rendering does not.
struct Sheet {
    QSize size; // pixels at kSheetDpi
    QRect ink;  // the box around all that is drawn
};
constexpr int kSheetDpi = 100;

Sheet Rasterised(const QString& pdf)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("sheet"));
    QProcess process;
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"),
                                               QString::number(kSheetDpi), QStringLiteral("-singlefile"), pdf, image});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage sheet(image + QStringLiteral(".pgm"));
    QRect ink;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            if (qGray(sheet.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return {sheet.size(), ink};
}

TEST_F(SpooledPrintTest, PageIsThePrintersPaperInPortraitInItsPrintableArea)
{
    // cups-pdf prints to the edges; the second queue's A4 keeps margins of
    // 18 pt left, 36 pt top, 15 pt right and 24 pt bottom.
    QFile stock(CupsServer::CupsPdfPpd());
    ASSERT_TRUE(stock.open(QIODevice::ReadOnly));
    QByteArray withMargins = stock.readAll();
    const QByteArray fullA4 = "*ImageableArea A4/A4: \"0 0 595 842\"";
    ASSERT_TRUE(withMargins.contains(fullA4));
    withMargins.replace(fullA4, "*ImageableArea A4/A4: \"18 24 580 806\"");

    struct Case {
        const char* what;
        QString ppd;
        QString pageSize; // the queue's default
        QPageSize::PageSizeId paper;
        QMarginsF margins; // points: left, top, right, bottom
    };
    const Case cases[] = {
        {"Letter to the edges", CupsServer::CupsPdfPpd(), QStringLiteral("Letter"), QPageSize::Letter, {}},
        {"A4 within margins", cups->WriteFile(QStringLiteral("margins.ppd"), withMargins), QStringLiteral("A4"),
         QPageSize::A4, QMarginsF(18, 36, 15, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetEarlierJobs();
        // A landscape default would turn a page sent without an orientation.
        cups->AddQueue(kQueue, c.ppd,
                       {QStringLiteral("PageSize=") + c.pageSize, QStringLiteral("orientation-requested-default=4")});
        const qsizetype before = watcher.boxes.size();
        Print();
        ASSERT_FALSE(dialog.dialogs.isEmpty());
        EXPECT_EQ(dialog.dialogs.back().offered, (QStringList{kQueue, PrintDialogDriver::kPrintToFile}));
        EXPECT_EQ(dialog.dialogs.back().chosen, kQueue) << "the default printer";
        EXPECT_FALSE(dialog.dialogs.back().pageSettings) << "the page is the printer's own";
        ASSERT_EQ(watcher.boxes.size(), before + 1);
        EXPECT_EQ(watcher.boxes.back().text, Printed(kQueue));
        const std::vector<CupsServer::Job> jobs = Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].name, QStringLiteral("Corvane for Windows 95"));

        // The document: the paper, and the report in its printable area.
        const QString document = cups->DocumentOf(jobs[0].id);
        const QPageLayout layout(QPageSize(c.paper), QPageLayout::Portrait, c.margins);
        ExpectPage(document, SamplePage(settings.Version, settings.Notice), Reference(layout));
        EXPECT_EQ(PdfInfo(document, QStringLiteral("Title")), QStringLiteral("Corvane for Windows 95"));

        // The sheet: that paper, upright, with the page on it as sent.
        const QString printed = cups->OutputOf(jobs[0].id);
        ASSERT_FALSE(printed.isEmpty());
        const Sheet sent = Rasterised(document);
        const Sheet sheet = Rasterised(printed);
        const QSizeF paper = QPageSize(c.paper).size(QPageSize::Inch) * kSheetDpi;
        for (const QSize size : {sent.size, sheet.size}) {
            EXPECT_NEAR(size.width(), paper.width(), 1);
            EXPECT_NEAR(size.height(), paper.height(), 1);
        }
        EXPECT_EQ(PdfInfo(printed, QStringLiteral("Page rot")), QStringLiteral("0"));
        EXPECT_FALSE(sheet.ink.isEmpty());
        EXPECT_NEAR(sheet.ink.left(), sent.ink.left(), 1);
        EXPECT_NEAR(sheet.ink.top(), sent.ink.top(), 1);
        EXPECT_NEAR(sheet.ink.right(), sent.ink.right(), 1);
        EXPECT_NEAR(sheet.ink.bottom(), sent.ink.bottom(), 1);
    }
}

TEST_F(SpooledPrintTest, RefusedJobShowsTheErrorBoxAndNoConfirmation)
{
    cups->AddQueue(kQueue, CupsServer::CupsPdfPpd(), {});
    cups->Run(QStringLiteral("cupsreject"), {kQueue});
    Print();
    ASSERT_EQ(watcher.boxes.size(), 1);
    // The spooler's own reason below.
    ExpectErrorBox(
        watcher.boxes[0],
        QStringLiteral("Printer selected is not valid.\r\nDestination \"%1\" is not accepting jobs.").arg(kQueue));
    EXPECT_TRUE(Jobs().empty());
    EXPECT_TRUE(NormalCursor());
    EXPECT_FALSE(Printer().Printing());

    // Once the queue takes jobs again, so does the printer object.
    cups->Run(QStringLiteral("cupsaccept"), {kQueue});
    Print();
    ASSERT_EQ(watcher.boxes.size(), 2);
    EXPECT_EQ(watcher.boxes[1].text, Printed(kQueue));
    EXPECT_EQ(Jobs().size(), 1u);
}

TEST_F(SpooledPrintTest, StoppedQueueHoldsTheJobAndConfirms)
{
    cups->AddQueue(kQueue, CupsServer::CupsPdfPpd(), {});
    cups->Run(QStringLiteral("cupsdisable"), {kQueue});
    Print();
    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].text, Printed(kQueue));
    const std::vector<CupsServer::Job> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_PENDING);
    EXPECT_EQ(JobCopies(jobs[0].id), 1);
}

TEST_F(SpooledPrintTest, CopiesChosenInTheDialogGoWithTheJob)
{
    cups->AddQueue(kQueue, CupsServer::CupsPdfPpd(), {});
    // Held, so that the copies are not printed.
    cups->Run(QStringLiteral("cupsdisable"), {kQueue});
    dialog.copies = 3;
    Print();
    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].text, Printed(kQueue));
    const std::vector<CupsServer::Job> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(JobCopies(jobs[0].id), 3);
}

TEST_F(SpooledPrintTest, PdfFileChosenBesideThePrinterMakesNoJob)
{
    cups->AddQueue(kQueue, CupsServer::CupsPdfPpd(), {});
    dialog.answer = PrintDialogDriver::Answer::PrintToFile;
    Print();
    ASSERT_EQ(dialog.dialogs.size(), 1);
    EXPECT_EQ(dialog.dialogs[0].chosen, kQueue);
    ASSERT_EQ(watcher.boxes.size(), 1);
    EXPECT_EQ(watcher.boxes[0].text, Printed(pdf));
    ExpectPage(pdf, SamplePage(settings.Version, settings.Notice));
    EXPECT_TRUE(Jobs().empty());
}

// cups-pdf's settings are in the scheduler's own /etc/cups: the machine's
// holds none that name the server's folder.
TEST_F(SpooledPrintTest, SettingsStayOutOfTheMachinesCupsFolder)
{
    QFile config(cups->SchedulerView(QStringLiteral("/etc/cups/cups-pdf.conf")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly)) << config.fileName().toStdString();
    const QByteArray folder = QFile::encodeName(cups->Folder());
    EXPECT_TRUE(config.readAll().contains("Out " + folder + "/pdf"));

    const QDir machines(QStringLiteral("/etc/cups"));
    for (const QString& name : machines.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(machines.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(folder)) << name.toStdString();
        }
    }
}
