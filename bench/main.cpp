// Measures the timed passes against bare system-call loops over the same
// files, counts the allocations of a pass's loop, shows what a default run
// times, and times the data fills. It reports figures against their targets
// and exits 0 whatever they are.
//
//   corvane-bench [--dir FOLDER] [--reps N] [--direct-reps N] [--direct-mb N] [--length-mb N] [--samples]
//                 [--fio-reps N] [--fio-only] [--cached-only]
//
// The queued passes are compared with fio's io_uring engine where fio is
// installed (`make bench` installs it; the tests do not need it).
//
// As root it also makes ext4, xfs and btrfs on loop devices over sparse
// images in FOLDER (mkfs.xfs, mkfs.btrfs: xfsprogs, btrfs-progs) for the
// random write with the file's length set first; without root those rows
// say so.
//
// The windows paint on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise: under xvfb-run with QT_QPA_PLATFORM=xcb they paint through an
// X server, as on a desktop, which costs a paint several times more.

#include "BareLoops.h"
#include "BenchWindows.h"
#include "Sections.h"

#include "engine/BenchmarkSettings.h"
#include "engine/Product.h"
#include "platform/widgets/Application.h"
#include "platform/process/Exceptions.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace {

[[noreturn]] void Refuse(const QString& reason)
{
    std::fprintf(stderr, "corvane-bench: %s\nTry 'corvane-bench --help' for more information.\n", qPrintable(reason));
    std::exit(2);
}

// A whole number within its range, or the usage error that says so.
int Whole(const QCommandLineParser& parser, const QCommandLineOption& option, int lowest, int highest)
{
    const QString text = parser.value(option);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        Refuse(QStringLiteral("--%1 takes a whole number from %2 to %3, not '%4'")
                   .arg(option.names().constFirst())
                   .arg(lowest)
                   .arg(highest)
                   .arg(text));
    return value;
}

bench::Options ParseOptions(const QStringList& arguments)
{
    const bench::Options defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The speed and allocation figures of Corvane's passes."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption folder(QStringLiteral("dir"), QStringLiteral("The folder to measure in."),
                                    QStringLiteral("FOLDER"), QString::fromStdString(defaults.Folder));
    const QCommandLineOption cachedReps(QStringLiteral("reps"), QStringLiteral("Repetitions of the cached passes."),
                                        QStringLiteral("N"), QString::number(defaults.CachedReps));
    const QCommandLineOption directReps(QStringLiteral("direct-reps"),
                                        QStringLiteral("Repetitions of the non-cached passes."), QStringLiteral("N"),
                                        QString::number(defaults.DirectReps));
    const QCommandLineOption directSize(QStringLiteral("direct-mb"),
                                        QStringLiteral("Megabytes of the non-cached passes' file."),
                                        QStringLiteral("N"), QString::number(defaults.DirectMegabytes));
    const QCommandLineOption lengthSize(
        QStringLiteral("length-mb"),
        QStringLiteral("Megabytes of the random writes with and without the length set first."), QStringLiteral("N"),
        QString::number(defaults.LengthMegabytes));
    const QCommandLineOption samples(QStringLiteral("samples"),
                                     QStringLiteral("Every repetition's times, in run order."));
    const QCommandLineOption fioReps(QStringLiteral("fio-reps"),
                                     QStringLiteral("Repetitions of each queued job against fio."), QStringLiteral("N"),
                                     QString::number(defaults.FioReps));
    const QCommandLineOption fioOnly(QStringLiteral("fio-only"), QStringLiteral("Only the queued passes against fio."));
    const QCommandLineOption cachedOnly(QStringLiteral("cached-only"),
                                        QStringLiteral("Only the cached passes against their bare loops."));
    parser.addOptions({folder, cachedReps, directReps, directSize, lengthSize, samples, fioReps, fioOnly, cachedOnly});
    if (!parser.parse(arguments))
        Refuse(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty())
        Refuse(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    if (parser.value(folder).isEmpty())
        Refuse(QStringLiteral("--dir needs a folder"));

    bench::Options options;
    options.Folder = parser.value(folder).toStdString();
    options.CachedReps = Whole(parser, cachedReps, 1, 1000);
    options.DirectReps = Whole(parser, directReps, 1, 1000);
    options.DirectMegabytes = Whole(parser, directSize, 1, 1024);
    options.LengthMegabytes = Whole(parser, lengthSize, 1, 256);
    options.Samples = parser.isSet(samples);
    options.FioReps = Whole(parser, fioReps, 1, 100);
    options.FioOnly = parser.isSet(fioOnly);
    options.CachedOnly = parser.isSet(cachedOnly);
    return options;
}

int RunBench(bench::BenchWindow& window, const bench::Options& options)
{
    if (::mkdir(options.Folder.c_str(), 0700) == 0)
        bench::NoteCreatedFolder(options.Folder);
    else if (errno != EEXIST)
        bench::Fail("mkdir " + options.Folder);

    bench::Bench b(window, options);
    bench::Introduce(b);
    if (options.FioOnly) {
        bench::AgainstFio(b);
        bench::RemoveCreated();
        bench::PrintRows(b.Rows);
        return 0;
    }
    bench::CachedReads(b);
    bench::CachedWrites(b);
    bench::Sampling(b);
    bench::Latencies(b);
    if (options.CachedOnly) {
        bench::RemoveCreated();
        bench::PrintRows(b.Rows);
        return 0;
    }
    const bench::Series nonCachedRead = bench::NonCachedPasses(b);
    bench::AgainstFio(b);
    bench::LengthFirst(b);
    bench::SettledWrites(b);
    bench::LongPass(b, nonCachedRead);
    bench::RunDrive(b);
    bench::FirstPass(b);
    bench::DefaultRun(b);
    bench::Programs(b);
    bench::Startup(b);
    bench::FillsAndDispatch(b);
    bench::DetailsWindow(b);
    const bench::UpdateCost update = bench::ProgressUpdate(b);
    bench::LoopAllocations(b, update);
    bench::DriveList(b);
    b.Run.View = nullptr;

    bench::RemoveCreated();
    bench::PrintRows(b.Rows);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Options options = ParseOptions(app.arguments());
    platform::TApplication application(app);
    application.Title = QString::fromLatin1(engine::kTitle);

    const engine::FixedSettings settings;
    auto* window = application.CreateForm<bench::BenchWindow>(settings);
    window->show();
    // Let the window appear and paint before anything is timed.
    for (const double until = bench::Now() + 0.2; bench::Now() < until;)
        application.ProcessMessages();

    int result = 1;
    try {
        result = RunBench(*window, options);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "corvane-bench: %s\n", e.what());
        bench::RemoveCreated();
    }
    delete window;
    return result;
}
