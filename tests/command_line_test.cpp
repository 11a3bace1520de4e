// The built program run as a script would run it: no display, a folder of
// the build's disk as the drive, real signals.

#include "shell/CommandLine.h"
#include "shell/ManPage.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QRegularExpression kFigure(QStringLiteral("^(\\d+ kb/sec|N/A)$"));

enum class Display { None, Offscreen };

struct Outcome {
    int status = -1;
    bool crashed = false; // ended by a signal rather than by exit()
    QByteArray out;
    QByteArray err;
};

// The program, started at once; `inChild` runs between fork and exec.
class Corvane {
public:
    explicit Corvane(const QStringList& arguments, Display display = Display::None, std::function<void()> inChild = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display == Display::None)
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(environment);
        if (inChild)
            process_.setChildProcessModifier(inChild);
        process_.start(QStringLiteral(CORVANE_BINARY), arguments);
        EXPECT_TRUE(process_.waitForStarted());
    }

    void Signal(int signalNumber) { ::kill(pid_t(process_.processId()), signalNumber); }
    pid_t Pid() const { return pid_t(process_.processId()); }
    QProcess& Process() { return process_; }

    Outcome Finish()
    {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(300000)) {
            ADD_FAILURE() << "corvane did not end";
            process_.kill();
            process_.waitForFinished();
        }
        return {process_.exitCode(), process_.exitStatus() == QProcess::CrashExit, process_.readAllStandardOutput(),
                process_.readAllStandardError()};
    }

private:
    QProcess process_;
};

Outcome RunCorvane(const QStringList& arguments)
{
    return Corvane(arguments).Finish();
}

// Polls until `done`; false after a minute.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 12000; ++i) {
        if (done())
            return true;
        QThread::msleep(5);
    }
    return false;
}

// The ten lines of a report, CR LF ends taken off.
QStringList ReportLines(const QByteArray& report)
{
    EXPECT_TRUE(report.endsWith("\r\n"));
    QStringList lines = QString::fromUtf8(report).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// The eight cells of a report, the cached column first.
QStringList Cells(const QStringList& lines)
{
    QStringList cached, nonCached;
    for (qsizetype row = 6; row < 10 && row < lines.size(); ++row) {
        cached << lines[row].mid(17, 15).trimmed();
        nonCached << lines[row].mid(32).trimmed();
    }
    return cached + nonCached;
}

// A folder of the build's own disk: tmpfs would cache even O_DIRECT files.
class DriveFolder {
public:
    DriveFolder() : dir_(QStringLiteral(CORVANE_TEST_DISK_DIR "/cli-XXXXXX")) {}
    QString Path() const { return dir_.path(); }
    QString TestFile() const { return dir_.filePath(QStringLiteral("KORVA.$$$")); }
    QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

private:
    QTemporaryDir dir_;
};

} // namespace

// A whole run: the report on stdout, the same bytes in the --save file.
TEST(CommandLine, RunOnAFolderDrivePrintsTheReportAndLeavesNothing)
{
    DriveFolder drive;
    QTemporaryDir elsewhere;
    const QString saved = elsewhere.filePath(QStringLiteral("report.txt"));
    const Outcome run = RunCorvane({"--run", "--drive", drive.Path(), "--size", "1mb", "--save", saved});

    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QByteArray());
    const QStringList lines = ReportLines(run.out);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("Corvane for Windows 95  -  Test Results"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Drive [D-Z]:   1mb Test-File$")).match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("Test-data: Zeroes"));
    // Eight figures: microsecond timing gives even a 1 MB pass from the page cache one.
    const QRegularExpression figure(QStringLiteral("^\\d+ kb/sec$"));
    for (const QString& cell : Cells(lines))
        EXPECT_TRUE(figure.match(cell).hasMatch()) << cell.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), run.out);
    EXPECT_EQ(drive.Entries(), QStringList());
}

TEST(CommandLine, JsonReportParsesBackWithTheSameCells)
{
    DriveFolder drive;
    const Outcome run = RunCorvane({"--run", "--json", "--drive", drive.Path(), "--size", "1mb", "--data", "random"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    QJsonParseError error{};
    const QJsonObject report = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    const QJsonObject settings = report[QStringLiteral("settings")].toObject();
    EXPECT_EQ(settings[QStringLiteral("folder")].toString(), QFileInfo(drive.Path()).canonicalFilePath());
    EXPECT_EQ(settings[QStringLiteral("size")].toString(), QStringLiteral("1mb"));
    EXPECT_EQ(settings[QStringLiteral("data")].toString(), QStringLiteral("random"));
    EXPECT_TRUE(settings[QStringLiteral("data_file")].isNull());
    EXPECT_TRUE(settings[QStringLiteral("cd_test_file")].isNull());
    EXPECT_EQ(settings[QStringLiteral("test_file_bytes")].toInteger(), 1048576);
    EXPECT_EQ(report[QStringLiteral("drive_line")].toString(),
              QStringLiteral("Drive %1:   1mb Test-File").arg(settings[QStringLiteral("drive")].toString().toUpper()));
    EXPECT_EQ(report[QStringLiteral("data_line")].toString(), QStringLiteral("Test-data: Random"));
    for (const char* column : {"cached", "non_cached"})
        for (const char* pass : {"sequential_write", "sequential_read", "random_write", "random_read"}) {
            SCOPED_TRACE(std::string(column) + " " + pass);
            const QJsonObject cell = report[QLatin1String(column)].toObject()[QLatin1String(pass)].toObject();
            const QString text = cell[QStringLiteral("text")].toString();
            EXPECT_TRUE(kFigure.match(text).hasMatch()) << text.toStdString();
            if (text == QStringLiteral("N/A"))
                EXPECT_TRUE(cell[QStringLiteral("kb_per_sec")].isNull());
            else
                EXPECT_EQ(QStringLiteral("%1 kb/sec").arg(cell[QStringLiteral("kb_per_sec")].toInteger()), text);
        }
    EXPECT_EQ(drive.Entries(), QStringList());
}

TEST(CommandLine, CdTestReadsTheFileAndLeavesItAsItWas)
{
    DriveFolder drive;
    const QString path = drive.Path() + QStringLiteral("/Track01.BIN");
    QByteArray bytes(100000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const Outcome run = RunCorvane({"--run", "--cd-test", path});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = ReportLines(run.out);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[2], QStringLiteral("Read testfile (CD-Test): 100000 bytes"));
    EXPECT_EQ(lines[3], QStringLiteral("Test-data: ") + path);
    const QStringList cells = Cells(lines);
    EXPECT_TRUE(kFigure.match(cells[1]).hasMatch()) << cells[1].toStdString();
    EXPECT_TRUE(kFigure.match(cells[3]).hasMatch()) << cells[3].toStdString();
    for (int i : {0, 2, 4, 5, 6, 7})
        EXPECT_EQ(cells[i], QStringLiteral("N/A")) << i;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(drive.Entries(), QStringList(QStringLiteral("Track01.BIN")));
}

// Errors that end a run: the windows' message on stderr, no report, no test file.
TEST(CommandLine, RunErrorsExitOneWithTheMessageAndNoReport)
{
    struct Case {
        const char* what;
        QStringList arguments; // after --run --drive FOLDER
        rlim_t fileSizeLimit;  // 0: none
        QByteArray message;
    };
    const Case cases[] = {
        {"data file missing", {"--data", "no-such-file"}, 0, "corvane: File not found.\n"},
        {"CD-test file missing", {"--cd-test", "no-such-file"}, 0, "corvane: File not found.\n"},
        // Without SIGXFSZ ignored the limit would kill the program, test file and all.
        {"file-size limit", {"--size", "1mb"}, 256 * 1024, "corvane: Disk full.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveFolder drive;
        const rlim_t limit = c.fileSizeLimit;
        Corvane corvane(QStringList{"--run", "--drive", drive.Path()} + c.arguments, Display::None, [limit] {
            if (limit) {
                const rlimit size{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &size);
            }
        });
        const Outcome run = corvane.Finish();
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_EQ(drive.Entries(), QStringList());
    }
}

// The run is done when Save fails: its report still reaches stdout.
TEST(CommandLine, FailedSaveExitsOneAfterTheReport)
{
    DriveFolder drive;
    const QString path = drive.Path() + QStringLiteral("/disc.iso");
    QFile(path).open(QIODevice::WriteOnly);
    const Outcome run = RunCorvane({"--run", "--cd-test", path, "--save", "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, QByteArray("corvane: Disk full.\n"));
    EXPECT_EQ(ReportLines(run.out).size(), 10);
}

TEST(CommandLine, SizeRefusedOnASmallFilesystem)
{
    DriveFolder drive;
    const QByteArray mountPoint = QFile::encodeName(drive.Path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs CAP_SYS_ADMIN, which this run lacks";
    const Outcome run = RunCorvane({"--run", "--drive", drive.Path(), "--size", "2mb"});
    const QStringList left = drive.Entries();
    ::umount(mountPoint.constData());

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, QByteArray("corvane: You have not enough free space on the selected drive\nto run the "
                                  "benchmark.\n\nPlease reduce the size of the test-file or select a\ndifferent "
                                  "drive.\n"));
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(left, QStringList());
}

TEST(CommandLine, UsageErrorsExitTwoWithAReasonAndAPointerToHelp)
{
    DriveFolder drive;
    const QString file = drive.Path() + QStringLiteral("/data");
    QFile(file).open(QIODevice::WriteOnly);
    const struct {
        QStringList arguments;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"--run", "--size", "3mb"}, "invalid size '3mb'"},
        {{"--run", "--size", "1MB"}, "invalid size '1MB'"},
        {{"--run", "--size"}, "Missing value after '--size'."},
        {{"--run", "--cd-test"}, "Missing value after '--cd-test'."},
        {{"--run", "--data", ""}, "--data needs a file name"},
        {{"--run", "--save", ""}, "--save needs a file name"},
        {{"--run", "--save", drive.Path() + QStringLiteral("/missing/report.txt")}, "--save: there is no folder"},
        {{"--run", "extra"}, "unexpected argument 'extra'"},
        {{"--run", "--drive", drive.Path() + QStringLiteral("/missing")}, "is not a folder"},
        {{"--run", "--drive", "1"}, "is not a folder"},
        {{"--run", "--cd-test", file, "--size", "1mb"}, "--size and --data do not apply to --cd-test"},
        {{"--run", "--cd-test", file, "--data", "random"}, "--size and --data do not apply to --cd-test"},
        {{"--save", file}, "--save goes with --run"},
        {{"--json"}, "--json goes with --run"},
        {{"--run", "--drives"}, "--run and --drives exclude each other"},
        {{"--run", "--start"}, "--start goes with the windows"},
        {{"--drives", "--size", "1mb"}, "--size does not go with --drives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = RunCorvane(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, QByteArray());
        const QList<QByteArray> lines = run.err.split('\n');
        ASSERT_EQ(lines.size(), 3) << run.err.toStdString(); // two lines and the empty rest
        EXPECT_TRUE(lines[0].startsWith("corvane: ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(c.reason)) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QByteArray("Try 'corvane --help' for more information."));
    }
    EXPECT_EQ(drive.Entries(), QStringList(QStringLiteral("data")));
}

TEST(CommandLine, HelpVersionAndDriveListOnStdout)
{
    for (const char* help : {"--help", "-h"}) {
        const Outcome run = RunCorvane({help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, QByteArray());
        EXPECT_TRUE(run.out.startsWith("Usage: corvane ")) << run.out.toStdString();
        for (const QCommandLineOption& option : shell::Options())
            EXPECT_TRUE(run.out.contains("--" + option.names().constLast().toUtf8()))
                << option.names().constLast().toStdString();
        EXPECT_EQ(run.out, shell::HelpText().toUtf8());
    }

    const Outcome version = RunCorvane({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, QByteArray("Corvane " CORVANE_VERSION "\n"));

    // Drive c is the home folder; every line: letter, folder, type, free bytes.
    const Outcome drives = RunCorvane({"--drives"});
    EXPECT_EQ(drives.status, 0);
    EXPECT_EQ(drives.err, QByteArray());
    const QList<QByteArray> lines = drives.out.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("c\t" + qgetenv("HOME") + "\t")) << lines[0].toStdString();
    const QRegularExpression shape(QStringLiteral("^[c-z]\t/[^\t]*\t[^\t]+\t(\\d+|-)$"));
    for (const QByteArray& line : lines)
        EXPECT_TRUE(shape.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
}

TEST(CommandLine, WithoutADisplayTheWindowsAreNotStarted)
{
    for (const QStringList& arguments : {QStringList{}, QStringList{"--size", "1mb", "--start"}}) {
        const Outcome run = RunCorvane(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_EQ(run.err, QByteArray("corvane: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); use "
                                      "'corvane --run' for a run without windows, or see --help\n"));
    }
}

// A termination signal during a run presses Abort: the report shows the
// remaining passes "Aborted", the test file is gone, the status is 128 + N.
// Sent once the first pass has written the whole file: an abort inside it
// leaves a short file, which the random read may read past (a file error).
constexpr qint64 kFullSize = 256 << 20;

TEST(CommandLine, SignalDuringARunAbortsItAndExitsWith128PlusTheSignal)
{
    for (const auto& [signalNumber, status] :
         std::initializer_list<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signalNumber);
        DriveFolder drive;
        Corvane corvane({"--run", "--drive", drive.Path(), "--size", "256mb"});
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(drive.TestFile()).size() == kFullSize; }));
        corvane.Signal(signalNumber);
        const Outcome run = corvane.Finish();

        EXPECT_EQ(run.status, status);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.err, QByteArray());
        const QStringList cells = Cells(ReportLines(run.out));
        ASSERT_EQ(cells.size(), 8);
        // Signalled at the end of the first pass or in the wait after it.
        EXPECT_TRUE(kFigure.match(cells[0]).hasMatch() || cells[0] == QStringLiteral("Aborted"));
        EXPECT_EQ(cells.mid(1), QStringList(7, QStringLiteral("Aborted")));
        EXPECT_EQ(drive.Entries(), QStringList());
    }
}

// Progress goes to a terminal only: the pass and its state, on one line.
TEST(CommandLine, ProgressIsDrawnOnATerminal)
{
    DriveFolder drive;
    const QString path = drive.Path() + QStringLiteral("/disc.iso");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1 << 20, 'x'));
    file.close();

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    Corvane corvane({"--run", "--cd-test", path}, Display::None, [&terminal] {
        const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(fd, STDERR_FILENO);
    });
    // Read while it runs, so that a full terminal never holds it up.
    QByteArray drawn;
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            drawn.append(buffer, n);
    };
    while (!corvane.Process().waitForFinished(20))
        drain();
    drain();
    ::close(master);
    const Outcome run = corvane.Finish();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReportLines(run.out).size(), 10);
    EXPECT_TRUE(drawn.contains("\rSequential Read, Cached: Testing...\033[K")) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains("\rRandom Read, Cached: ")) << drawn.toStdString();
    EXPECT_FALSE(drawn.contains('\n'));
    EXPECT_TRUE(drawn.endsWith("\r\033[K")) << drawn.toStdString();
}

// The windows on the offscreen platform: the same signal handling.
TEST(CommandLine, SignalDuringAWindowedRunAbortsItBeforeTheProgramEnds)
{
    DriveFolder drive;
    Corvane corvane({"--drive", drive.Path(), "--size", "256mb", "--start"}, Display::Offscreen);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(drive.TestFile()).size() == kFullSize; }));
    corvane.Signal(SIGTERM);
    const Outcome run = corvane.Finish();

    EXPECT_EQ(run.status, 143);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(drive.Entries(), QStringList());
}

TEST(CommandLine, SignalOutsideARunEndsTheWindowsAtOnce)
{
    Corvane corvane({}, Display::Offscreen);
    // Once the program catches SIGHUP (the caught-signals mask of /proc).
    const QString status = QStringLiteral("/proc/%1/status").arg(corvane.Pid());
    ASSERT_TRUE(WaitUntil([&] {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGHUP - 1) & 1) != 0;
        return false;
    }));
    corvane.Signal(SIGHUP);
    const Outcome run = corvane.Finish();
    EXPECT_EQ(run.status, 129);
    EXPECT_FALSE(run.crashed);
}

// The manual page lists the options as the program's own table has them.
TEST(CommandLine, ManualPageIsUpToDateWithTheOptionTable)
{
    QFile prose(QStringLiteral(CORVANE_SOURCE_DIR "/data/corvane.1.in"));
    QFile page(QStringLiteral(CORVANE_SOURCE_DIR "/data/corvane.1"));
    ASSERT_TRUE(prose.open(QIODevice::ReadOnly));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(page.readAll()), shell::ManPage(QString::fromUtf8(prose.readAll())))
        << "data/corvane.1 is out of date: run `make man`";
}
