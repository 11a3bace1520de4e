// The picture of a run's passes: a device's stall where it happened, the
// chart's points true to the series, PNG and SVG files that Qt reads back,
// and --plot from the built programs.

#include "engine/Passes.h"
#include "output/PicturePainter.h"
#include "output/ResultsChart.h"
#include "output/SvgPicture.h"
#include "platform/files/FileNames.h"
#include "platform/process/Ticks.h"

#include "support/Child.h"
#include "support/FuseMount.h"
#include "support/TempDrive.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>

using namespace engine;

namespace {

// A pass as a steady transfer every `stepUs`, for `transfers` transfers.
CellResult SteadyPass(std::int64_t transfers, std::int64_t stepUs, std::int64_t bytes = 32768)
{
    CellResult cell;
    cell.Clear();
    cell.Reason = NoFigure::None;
    for (std::int64_t t = 1; t <= transfers; ++t) {
        cell.Series.Add(t * stepUs, bytes);
        cell.Latencies.Add(std::uint64_t(stepUs * 1000 - (t % 7) * 100));
    }
    cell.Bytes = transfers * bytes;
    cell.Transfers = transfers;
    cell.ElapsedUs = transfers * stepUs + 3;
    cell.Latency = cell.Latencies.Summary();
    return cell;
}

// Where each point's stretch of time begins and ends, from the points'
// middles: the first begins at the pass's start.
std::vector<std::pair<double, double>> Stretches(const std::vector<output::RatePoint>& points)
{
    std::vector<std::pair<double, double>> stretches;
    double begin = 0;
    for (const output::RatePoint& p : points) {
        stretches.push_back({begin, 2 * p.us - begin});
        begin = 2 * p.us - begin;
    }
    return stretches;
}

off_t SizeOf(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? info.st_size : -1;
}

} // namespace

// A FUSE folder whose daemon stops for 300 ms once a quarter of the test
// file is written: the cached sequential write, whose every write waits for
// the daemon, shows no bytes over that time and the quarter before it, in
// the series and in the chart's points alike.
TEST(Picture, AStallOfTheDeviceShowsWhereItHappened)
{
    FuseMount folder;
    if (!folder.Mounted()) {
        if (!folder.Missing())
            FAIL() << folder.Reason().toStdString();
        GTEST_SKIP() << folder.Reason().toStdString();
    }

    constexpr std::int32_t kSize = 64 * 1048576;
    constexpr std::int64_t kStallUs = 300000;
    RunFields run;
    run.NameTestFile(folder.Point() + QStringLiteral("/KORVA.$$$"));
    run.TestFileSize = kSize;
    run.Cached = true;

    const QByteArray written = QFile::encodeName(folder.Source() + QStringLiteral("/KORVA.$$$"));
    std::atomic<std::int64_t> stoppedAt{0}, resumedAt{0}, sizeAtStop{-1};
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SizeOf(written) < kSize / 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        stoppedAt = platform::MonotonicMicroseconds();
        ::kill(folder.Daemon(), SIGSTOP);
        // What the daemon wrote before it stopped, once it surely has.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sizeAtStop = SizeOf(written);
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(kStallUs - 5000));
        resumedAt = platform::MonotonicMicroseconds();
        ::kill(folder.Daemon(), SIGCONT);
    });
    SequentialWritePass(run);
    stopper.join();
    const CellResult& pass = run.PassResult;
    ASSERT_EQ(pass.Reason, NoFigure::None);
    ASSERT_EQ(pass.Series.Total(), kSize);
    ASSERT_LT(sizeAtStop.load(), kSize) << "the pass was over before the stall";

    // The longest stretch of empty intervals.
    const auto bytes = pass.Series.Bytes();
    const std::int64_t width = pass.Series.IntervalUs();
    std::size_t bestFirst = 0, bestCount = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] == 0)
            ++j;
        if (j - i > bestCount)
            bestFirst = i, bestCount = j - i;
        i = j + 1;
    }
    const std::int64_t stallBegin = stoppedAt - run.StartTicks, stallEnd = resumedAt - run.StartTicks;
    const double stallFrom = double(stallBegin), stallTo = double(stallEnd), intervalUs = double(width);
    SCOPED_TRACE(testing::Message() << "stall " << stallBegin << " to " << stallEnd << " us, intervals of " << width
                                    << " us");
    const std::int64_t emptyBegin = std::int64_t(bestFirst) * width;
    const std::int64_t emptyEnd = emptyBegin + std::int64_t(bestCount) * width;
    // At the stall's place in time, as long as it: give or take an interval
    // each side. Its end may come later: a busy machine (the suite's other
    // cases) takes its moments to run the daemon and the pass again once the
    // daemon is resumed, but nothing moves before.
    EXPECT_LE(std::abs(emptyBegin - stallBegin), 2 * width + 10000);
    EXPECT_GE(emptyEnd, stallEnd - 2 * width - 10000);
    EXPECT_LE(emptyEnd, stallEnd + 2 * width + 100000);
    // ... and at its place in the file: what the daemon had written then,
    // give or take the transfer under way.
    std::int64_t before = 0;
    for (std::size_t i = 0; i < bestFirst; ++i)
        before += bytes[i];
    EXPECT_LE(std::abs(before - sizeAtStop), 2 * 32768);

    // The chart draws the stall as no throughput over the same time.
    const std::vector<output::RatePoint> points = output::ThroughputPoints(pass, 300);
    double drawnEmpty = 0;
    for (const auto& [begin, end] : Stretches(points))
        if (begin >= stallFrom && end <= stallTo + intervalUs)
            drawnEmpty += end - begin;
    const double stretch = Stretches(points).front().second;
    EXPECT_GE(drawnEmpty, stallTo - stallFrom - 2 * stretch);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto [begin, end] = Stretches(points)[i];
        if (begin >= stallFrom + intervalUs && end <= stallTo) {
            EXPECT_EQ(points[i].bytesPerSec, 0) << "at " << points[i].us << " us";
        }
    }
}

// The chart's points hold every byte of the series over the pass's whole
// time, no more of them than asked, each of several transfers.
TEST(Picture, ChartPointsAreTrueToTheSeries)
{
    const struct {
        const char* what;
        std::int64_t transfers, stepUs;
        int mostPoints;
    } cases[] = {
        {"a cached 1mb pass: few transfers, one point each would be noise", 32, 9, 300},
        {"a 1gb pass of eight seconds", 32768, 250, 300},
        {"twenty minutes, in a narrow chart", 24000, 50000, 40},
        {"a pass that ends early in its last interval", 1000, 1025, 300},
        {"one transfer", 1, 17, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CellResult pass = SteadyPass(c.transfers, c.stepUs);
        const std::vector<output::RatePoint> points = output::ThroughputPoints(pass, c.mostPoints);
        ASSERT_FALSE(points.empty());
        EXPECT_LE(int(points.size()), c.mostPoints);
        EXPECT_GE(c.transfers / std::int64_t(points.size()), std::min<std::int64_t>(c.transfers, 8));
        double moved = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto [begin, end] = Stretches(points)[i];
            EXPECT_GT(end, begin);
            moved += points[i].bytesPerSec * (end - begin) / 1e6;
        }
        EXPECT_NEAR(moved, double(pass.Bytes), 1e-6 * double(pass.Bytes));
        const double end = double(std::min<std::int64_t>(pass.ElapsedUs, std::int64_t(pass.Series.Bytes().size()) *
                                                                             pass.Series.IntervalUs()));
        EXPECT_NEAR(Stretches(points).back().second, end, 1e-6);
        // A steady pass draws steady: no last stretch too short to hold its share.
        for (const output::RatePoint& p : points)
            EXPECT_NEAR(p.bytesPerSec, 32768e6 / double(c.stepUs), 32768e6 / double(c.stepUs) * 0.5) << p.us;
    }
    EXPECT_TRUE(output::ThroughputPoints(CellResult{}, 300).empty());
}

// SVG and PNG, on a light and a dark ground, from a run whose data file's
// name holds what XML and a painter must not choke on; read back with Qt,
// they show the passes' colours on their ground.
TEST(Picture, PicturesAreFilesThatQtReadsBack)
{
    RunResult result;
    result.Described = true;
    result.TestFileBytes = 1048576;
    result.Settings.DataKind = TestDataKind::File;
    result.Settings.SelectedFileName =
        QStringLiteral("/tmp/R&D <b>\"x\"\x01") + platform::TextOfName("\xff.bin") + QStringLiteral("\u00e9\U0001F600");
    for (int cell = 0; cell < kCellCount; ++cell)
        result.Cells[std::size_t(cell)] = SteadyPass(32, 100 * (cell + 1));
    result[Cell::DirectRandomRead] = CellResult{NoFigure::DirectIoRefused};

    for (const output::ChartColours& colours : {output::LightChartColours(), output::DarkChartColours()}) {
        const output::Picture picture = output::ResultsChart(result, 960, 720, colours);
        const QColor ground = QColor::fromRgb(QRgb(0xff000000u | colours.background));
        const auto showsThePasses = [&](const QImage& image) {
            EXPECT_EQ(image.pixelColor(2, 2), ground);
            for (const output::Rgb row : colours.rows) {
                int seen = 0;
                for (int y = 0; y < image.height(); y += 2)
                    for (int x = 0; x < image.width(); x += 2)
                        seen += image.pixelColor(x, y) == QColor::fromRgb(QRgb(0xff000000u | row));
                EXPECT_GT(seen, 20) << std::hex << row;
            }
        };

        const QByteArray svg = output::SvgOf(picture);
        QXmlStreamReader xml(svg);
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), QSize(960, 720));
        QImage drawn(960, 720, QImage::Format_RGB32);
        drawn.fill(Qt::magenta);
        {
            QPainter painter(&drawn);
            renderer.render(&painter);
        }
        showsThePasses(drawn);

        // 2x, as on a HiDPI screen: twice the pixels, the same picture.
        QImage png = QImage::fromData(output::PngOf(picture, 2), "PNG");
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.size(), QSize(1920, 1440));
        EXPECT_EQ(png.text(QStringLiteral("Title")), picture.title);
        showsThePasses(png);
    }
}

namespace {

struct Ran {
    int status = -1;
    QByteArray out, err;
};

// The built program with a home of its own and no display, nor a runtime
// folder: Qt's remark about that must not reach stderr.
Ran RunProgram(const char* program, const QStringList& arguments, const QString& home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(environment);
    DieWithTest(process);
    process.start(QString::fromLatin1(program), arguments);
    if (!process.waitForFinished(120000))
        ADD_FAILURE() << program << " did not end within 120 s";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace

// corvane-cli draws SVG, corvane PNG too, without a display; each a new
// file of the user's alone beside the report on stdout. A name they cannot
// draw is a usage error before anything runs.
TEST(Picture, PlotFromTheBuiltPrograms)
{
    std::string noDisk;
    const QString disk = DiskRoot(noDisk);
    if (disk.isEmpty())
        GTEST_SKIP() << noDisk;
    QTemporaryDir drive(disk + QStringLiteral("/plot-XXXXXX"));
    const QString home = drive.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const struct {
        const char* program;
        const char* name;
        const char* format;
    } plots[] = {{CORVANE_CLI_BINARY, "passes.svg", "svg"}, {CORVANE_BINARY, "passes.PNG", "png"}};
    for (const auto& p : plots) {
        SCOPED_TRACE(p.name);
        const QString file = drive.filePath(QString::fromLatin1(p.name));
        const Ran ran =
            RunProgram(p.program, {"--run", "--drive", drive.path(), "--size", "1mb", "--plot", file}, home);
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        EXPECT_EQ(ran.err, QByteArray());
        EXPECT_TRUE(ran.out.startsWith("Corvane for Windows 95  -  Test Results\r\n"));
        struct stat made {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
        if (QByteArray(p.format) == "svg") {
            QSvgRenderer renderer(file);
            EXPECT_TRUE(renderer.isValid());
            EXPECT_EQ(renderer.defaultSize(), QSize(960, 720));
        } else {
            QImageReader reader(file);
            EXPECT_EQ(reader.format(), QByteArray("png"));
            EXPECT_EQ(reader.read().size(), QSize(960, 720));
        }
    }

    const QString svg = drive.filePath(QStringLiteral("x.svg"));
    const struct {
        const char* program;
        QStringList arguments;
        const char* reason;
    } refused[] = {
        {CORVANE_CLI_BINARY,
         {"--run", "--plot", drive.filePath(QStringLiteral("x.png"))},
         "corvane-cli: corvane-cli draws SVG pictures only: give --plot FILE.svg, or run corvane --run --plot "
         "FILE.png\n"},
        {CORVANE_BINARY,
         {"--run", "--plot", drive.filePath(QStringLiteral("x.jpg"))},
         "corvane: --plot: the name of the picture ends in .png or .svg: "},
        {CORVANE_BINARY,
         {"--run", "--repeat", "2", "--plot", svg},
         "corvane: --plot draws one run's passes: it does not go with --repeat 2\n"},
        {CORVANE_BINARY, {"--plot", svg}, "corvane: --plot goes with --run\n"},
        {CORVANE_BINARY,
         {"--run", "--plot", drive.filePath(QStringLiteral("missing/x.svg"))},
         "corvane: --plot: there is no folder "},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.arguments.join(QLatin1Char(' ')).toStdString());
        const Ran ran = RunProgram(r.program, r.arguments, home);
        EXPECT_EQ(ran.status, 2);
        EXPECT_TRUE(ran.err.startsWith(r.reason)) << ran.err.toStdString();
        EXPECT_TRUE(ran.out.isEmpty());
    }
    EXPECT_EQ(QDir(drive.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("passes.PNG"), QStringLiteral("passes.svg")}));
}
