/*
 * Turns the program's arguments into an Invocation: the mode to run in with its settings and
 * files, or UsageError with a message. ParseCommandLine splits the arguments by the table in
 * Options(), has ReadMode settle the mode and refuse options that do not go together, and then
 * lets the other Read functions fill in the rest; a failure stops the reading, so one message is
 * reported. The face and the PNG painter are state of the whole process, and the parse depends on
 * both, so SetFace and SetPngPainter belong before it. HelpText lays out the same option table.
 */
#include "shell/cli/CommandLine.h"

#include "corvane/Version.h"
#include "output/SvgPicture.h"
#include "platform/files/Drives.h"
#include "platform/files/FileNames.h"
#include "platform/files/FileServices.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace shell {
namespace {

// The upper bound of --repeat. The description in Options() states the same 100 in its own text,
// so the two have to change together.
constexpr int kMostRepeats = 100;

// Decides the program's name in messages, whether the Windows mode is accepted and whether --start
// appears in the help.
Face face = Face::WithWindows;

// Holds the one painter, built on the first call, so it exists no matter how early SetPngPainter
// runs. Until a painter is set it is empty, and ReadPlot then refuses names that end in .png.
PngPainter& PngPainterOf()
{
    static PngPainter painter;
    return painter;
}

// "1mb, 2mb, ..., 512mb" and the last after `beforeLast`.
QString SizeList(const QString& beforeLast)
{
    QStringList sizes;
    for (const char* size : engine::kSizeTexts)
        sizes << QString::fromLatin1(size);
    // takeLast also removes the text from the list, so the join covers only the others: a list of
    // 1mb, 2mb and 4mb with " or " gives "1mb, 2mb or 4mb". The table must not be empty.
    const QString last = sizes.takeLast();
    return sizes.join(QStringLiteral(", ")) + beforeLast + last;
}

// A user's file as the system will name it: absolute, so that a name such
// as "c:x" is never read as a drive letter and the report says which file
// it was; empty, with `error` set, where Qt cannot carry it.
QString UserFile(const QString& given, QString& error)
{
    // Made absolute before the test, so the message shows the full name. Callers take an empty
    // result as the sign of failure.
    const QString name = platform::AbsoluteName(given);
    if (!platform::NameIsUtf8(name)) {
        error = QStringLiteral("%1: the name is not valid UTF-8").arg(platform::ShownName(name));
        return {};
    }
    return name;
}

// The file that --data or --cd-test reads: one whose length is what it
// holds, or the run would measure what it does not hold.
QString ReadFile(const QString& given, QString& error)
{
    const QString name = UserFile(given, error);
    // An empty name already has its error from UserFile and is passed on as it is, so the message
    // below does not replace the first one.
    if (!name.isEmpty() && platform::NotARegularFile(platform::NameBytes(name))) {
        error = QStringLiteral("%1 is not a regular file").arg(platform::ShownName(name));
        return {};
    }
    return name;
}

// The --save or --plot file, judged before a run that may take long: a
// file that cannot be made there is refused now, not after the run.
QString SaveFile(const QString& option, const QString& given, QString& error)
{
    const QString name = UserFile(given, error);
    if (name.isEmpty())
        return {};
    // The part before the last slash, but at least one character, so that a file in the root keeps
    // its folder: "/r.json" has the slash at 0 and gives "/", while "/tmp/r.json" has it at 4 and
    // gives "/tmp".
    const QString folder = name.left(std::max<qsizetype>(name.lastIndexOf(QLatin1Char('/')), 1));
    const QString shownFolder = platform::ShownName(folder);
    // The result is an errno value, with 0 for a name that has no problem. The messages start with
    // the option because --save and --plot share this function.
    switch (const int problem = platform::ReportNameProblem(platform::NameBytes(name))) {
    case 0:
        return name;
    case ENOENT:
    case ENOTDIR:
        error = QStringLiteral("%1: there is no folder '%2'").arg(option, shownFolder);
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        error = QStringLiteral("%1: you may not create files in the folder '%2'").arg(option, shownFolder);
        break;
    case ENAMETOOLONG:
        error = QStringLiteral("%1: the name is too long: %2").arg(option, platform::ShownName(name));
        break;
    case EISDIR:
        error = QStringLiteral("%1: '%2' is a folder").arg(option, platform::ShownName(name));
        break;
    default:
        // All three texts go in through one arg() call. Qt then replaces the markers in a single
        // pass, and a "%3" inside a file name stays as it is.
        error = QStringLiteral("%1: %2: %3")
                    .arg(option, platform::ShownName(name), QString::fromLocal8Bit(std::strerror(problem)));
        break;
    }
    return {};
}

// A label names a drive of the table: one letter with or without its colon
// ("d", "D:"), two or more with it ("aa:"), so that a folder named "ab"
// stays a folder. Anything else is a folder to test as a drive of its own,
// named by its bytes as given: the drive table holds names as the system
// has them. False, with `error` set, where it names none.
bool ResolveDrive(const QString& argument, engine::BenchmarkSettings& settings, QString& error)
{
    // A single letter is taken as a label even without its colon, so a folder named "d" has to be
    // given as "./d".
    static const QRegularExpression label(QStringLiteral("^([A-Za-z]:?|[A-Za-z]{2,}:)$"));
    if (label.match(argument).hasMatch()) {
        // The table is searched in lower case and without the colon: "D:" and "d" both look for
        // "d", and "AA:" looks for "aa".
        const std::string lower = argument.toLower().remove(QLatin1Char(':')).toStdString();
        if (const platform::Drive* drive = platform::FindDrive(lower)) {
            settings.DriveLetter = QString::fromStdString(drive->Letter);
            settings.DriveFolder = drive->Root;
            return true;
        }
        // A label that the table does not have is an error at once; it is not tried as a folder.
        error =
            QStringLiteral("there is no drive %1: ('corvane --drives' lists them)").arg(QString::fromStdString(lower));
        return false;
    }
    const std::string folder = platform::NameBytes(argument);
    const QString shown = platform::ShownName(argument);
    // None is the one result that goes on to the settings below. The others return with a message,
    // and the settings keep the drive they had.
    switch (platform::CheckFolder(folder)) {
    case platform::FolderProblem::None:
        break;
    case platform::FolderProblem::NotAFolder:
        error = QStringLiteral("'%1' is not a folder").arg(shown);
        return false;
    case platform::FolderProblem::NotWritable:
        error = QStringLiteral("you may not create files in the folder '%1'").arg(shown);
        return false;
    case platform::FolderProblem::NotForBenchmarks:
        error = QStringLiteral("%1 is not a folder a benchmark can write to").arg(shown);
        return false;
    }
    // Its label comes when the run takes it (TakeFolderDrive).
    settings.DriveLetter.clear();
    // An empty letter with a folder set marks a folder that has no label yet. The start-up letter,
    // if it were left in place, would name a different drive than this folder.
    settings.DriveFolder = folder;
    return true;
}

// The options that choose a run's settings, as the setup window does.
constexpr const char* kSettingOptions[] = {"drive",      "size",        "data",    "cd-test", "preset",
                                           "block-size", "queue-depth", "threads", "settle"};

// A whole number from `lowest` to `highest`, or the usage error naming it.
bool ReadCount(const QCommandLineParser& parser, const char* name, int lowest, int highest, int& value, QString& error)
{
    const QString text = parser.value(QString::fromLatin1(name));
    bool number = false;
    // toInt gives 0 for a text that is no number, and 0 lies inside the range of --settle, so the
    // flag has to be tested along with the bounds. `value` is overwritten even when the function
    // returns false, so a caller may use it only after true.
    value = text.toInt(&number);
    if (number && value >= lowest && value <= highest)
        return true;
    error = QStringLiteral("invalid value '%1' for --%2: %3 to %4")
                .arg(text, QString::fromLatin1(name))
                .arg(lowest)
                .arg(highest);
    return false;
}

// --block-size: 4k to 8m in powers of two, as "4k", "32k", "1m".
bool ReadBlockSize(const QString& text, std::int32_t& bytes, QString& error)
{
    // Doubles from the smallest size and compares the text of each step, so the spelling has to
    // match exactly: "32k" is found at the fourth step (4k, 8k, 16k, 32k), while "32768" and "48k"
    // are refused. `bytes` is set only on success.
    for (std::int32_t size = engine::kSmallestBlock; size <= engine::kLargestBlock; size <<= 1)
        if (text == QLatin1String(engine::BlockSizeText(size))) {
            bytes = size;
            return true;
        }
    error = QStringLiteral("invalid block size '%1' for --block-size: 4k to 8m in powers of two (4k, 8k, ..., 1m, "
                           "..., 8m)")
                .arg(text);
    return false;
}

// --preset, then --block-size, --queue-depth and --threads over all four
// passes: a profile of those values is a custom one.
bool ReadProfile(const QCommandLineParser& parser, engine::TransferProfile& profile, QString& error)
{
    // The preset is read first because it replaces the whole profile; read after the options
    // below, it would wipe out what they set. With --preset ssd --queue-depth 4 the block sizes
    // stay those of ssd and both depths become 4.
    if (parser.isSet(QStringLiteral("preset"))) {
        const QString key = parser.value(QStringLiteral("preset"));
        const engine::PresetRow* chosen = nullptr;
        QStringList keys;
        // Runs on after a match, since it also collects the keys that the message for an unknown
        // preset lists.
        for (const engine::PresetRow& row : engine::kPresets) {
            keys << QString::fromLatin1(row.Key);
            if (key == QLatin1String(row.Key))
                chosen = &row;
        }
        if (!chosen) {
            error = QStringLiteral("invalid preset '%1': one of %2").arg(key, keys.join(QStringLiteral(", ")));
            return false;
        }
        profile = chosen->Profile;
    }
    bool custom = false;
    std::int32_t block = 0;
    if (parser.isSet(QStringLiteral("block-size"))) {
        if (!ReadBlockSize(parser.value(QStringLiteral("block-size")), block, error))
            return false;
        // One size goes to both kinds of pass, so a difference that the preset made between
        // sequential and random blocks is gone. Depth and threads below work the same way.
        profile.Sequential.BlockBytes = profile.Random.BlockBytes = block;
        custom = true;
    }
    int depth = 0;
    if (parser.isSet(QStringLiteral("queue-depth"))) {
        if (!ReadCount(parser, "queue-depth", 1, engine::kDeepestQueue, depth, error))
            return false;
        profile.Sequential.QueueDepth = profile.Random.QueueDepth = depth;
        custom = true;
    }
    int threads = 0;
    if (parser.isSet(QStringLiteral("threads"))) {
        if (!ReadCount(parser, "threads", 1, engine::kMostThreads, threads, error))
            return false;
        profile.Sequential.Threads = profile.Random.Threads = threads;
        custom = true;
    }
    // One of the three options is enough, even if it repeats the value the preset already had.
    // With --preset alone the Kind of the chosen row stays.
    if (custom)
        profile.Kind = engine::Preset::Custom;
    return true;
}

// The settings options, on top of the start-up defaults of the setup window.
bool ReadSettings(const QCommandLineParser& parser, Invocation& invocation)
{
    engine::BenchmarkSettings& settings = invocation.settings;
    const bool cdTest = parser.isSet(QStringLiteral("cd-test"));
    // Noted before the first check below, so the flag is right even when the settings are then
    // refused. The name list is shared with ReadMode, which uses it to refuse these options for
    // --drives and --compare.
    for (const char* name : kSettingOptions)
        invocation.settingsGiven = invocation.settingsGiven || parser.isSet(QString::fromLatin1(name));
    // Refused before a value is read: the CD test sets the data kind and file name itself further
    // down and would silently replace the choice made by --data.
    if (cdTest && (parser.isSet(QStringLiteral("size")) || parser.isSet(QStringLiteral("data")))) {
        invocation.error = QStringLiteral("--size and --data do not apply to --cd-test");
        return false;
    }
    // An option given with an empty text, as in --save "", still counts as set. It is caught here,
    // before ReadFile or SaveFile turns the text into an absolute name.
    for (const char* name : {"data", "cd-test", "save", "plot"})
        if (parser.isSet(QString::fromLatin1(name)) && parser.value(QString::fromLatin1(name)).isEmpty()) {
            invocation.error = QStringLiteral("--%1 needs a file name").arg(QString::fromLatin1(name));
            return false;
        }

    if (parser.isSet(QStringLiteral("size"))) {
        const QString size = parser.value(QStringLiteral("size"));
        std::size_t index = 0;
        // Searches for the exact text; an index equal to the table's size means that it was not
        // found.
        while (index < engine::kSizeTexts.size() && size != QLatin1String(engine::kSizeTexts[index]))
            ++index;
        if (index == engine::kSizeTexts.size()) {
            invocation.error = QStringLiteral("invalid size '%1': one of %2").arg(size, SizeList(QStringLiteral(", ")));
            return false;
        }
        // Index and text describe the same row and have to be set together: "2mb" is the second
        // size, so it gives index 1 and the text "2mb".
        settings.SizeIndex = std::int16_t(index);
        settings.SizeText = QString::fromLatin1(engine::kSizeTexts[index]);
    }
    if (parser.isSet(QStringLiteral("data"))) {
        const QString data = parser.value(QStringLiteral("data"));
        if (data == QLatin1String("zeroes")) {
            settings.DataKind = engine::TestDataKind::Zeroes;
        } else if (data == QLatin1String("random")) {
            settings.DataKind = engine::TestDataKind::Random;
        } else {
            // A word other than the two above is a file name. A file that is itself called
            // "random" therefore has to be given as "./random".
            settings.DataKind = engine::TestDataKind::File;
            settings.SelectedFileName = ReadFile(data, invocation.error);
            if (settings.SelectedFileName.isEmpty())
                return false;
        }
    }
    if (cdTest) {
        // As the window's check box: it selects the File data too.
        settings.CdTest = true;
        settings.DataKind = engine::TestDataKind::File;
        settings.SelectedFileName = ReadFile(parser.value(QStringLiteral("cd-test")), invocation.error);
        if (settings.SelectedFileName.isEmpty())
            return false;
    }
    // Works on the profile already in the settings, so without --preset the single options change
    // the start-up profile.
    if (!ReadProfile(parser, settings.Profile, invocation.error))
        return false;
    if (parser.isSet(QStringLiteral("settle")) &&
        !ReadCount(parser, "settle", 0, engine::kLongestSettle, settings.SettleSeconds, invocation.error))
        return false;
    // Resolved last, so a wrong size, file or profile is reported before a wrong drive.
    if (parser.isSet(QStringLiteral("drive")) &&
        !ResolveDrive(parser.value(QStringLiteral("drive")), settings, invocation.error))
        return false;
    return true;
}

// --repeat N: the runs in a row, 1 to 100, each on the same settings.
bool ReadRepeat(const QCommandLineParser& parser, Invocation& invocation)
{
    // Without the option the count keeps the value a new Invocation has.
    if (!parser.isSet(QStringLiteral("repeat")))
        return true;
    bool number = false;
    const QString value = parser.value(QStringLiteral("repeat"));
    invocation.repeat = value.toInt(&number);
    if (!number || invocation.repeat < 1 || invocation.repeat > kMostRepeats) {
        invocation.error = QStringLiteral("invalid count '%1' for --repeat: 1 to %2").arg(value).arg(kMostRepeats);
        return false;
    }
    // A saved report is one run's, as the Save button's; so is a picture.
    if (invocation.repeat > 1 && parser.isSet(QStringLiteral("save"))) {
        invocation.error =
            QStringLiteral("--save saves one run's report: it does not go with --repeat %1").arg(invocation.repeat);
        return false;
    }
    if (invocation.repeat > 1 && parser.isSet(QStringLiteral("plot"))) {
        invocation.error =
            QStringLiteral("--plot draws one run's passes: it does not go with --repeat %1").arg(invocation.repeat);
        return false;
    }
    return true;
}

// --plot FILE: a picture of the kind its extension names, where this
// program can draw that kind.
void ReadPlot(const QString& given, Invocation& invocation)
{
    // Judged from the extension alone, before SaveFile looks at the folder, so a wrong extension
    // is reported even when the folder is wrong too.
    const output::PictureKind kind = output::PictureKindOf(given);
    if (kind == output::PictureKind::Unknown)
        invocation.error =
            QStringLiteral("--plot: the name of the picture ends in .png or .svg: %1").arg(platform::ShownName(given));
    else if (kind == output::PictureKind::Png && !PngPainterOf())
        invocation.error = QStringLiteral("%1 draws SVG pictures only: give --plot FILE.svg, or run "
                                          "corvane --run --plot FILE.png")
                               .arg(ProgramName());
    else
        invocation.plotFile = SaveFile(QStringLiteral("--plot"), given, invocation.error);
    // The first two branches leave plotFile empty, and SaveFile returns an empty name when it
    // fails, so this one test turns each of the three errors into UsageError.
    if (invocation.plotFile.isEmpty())
        invocation.mode = Invocation::Mode::UsageError;
}

// Finds the mode and refuses options that do not belong to it. --help and --version return before
// the checks, so a conflict among the other options does not hide the help. The order of the
// checks decides which message a command line with several mistakes gets. Mostly it matters here
// whether an option is set; the values of the settings are read later, by ReadSettings.
Invocation::Mode ReadMode(const QCommandLineParser& parser, Invocation& invocation)
{
    using Mode = Invocation::Mode;
    if (parser.isSet(QStringLiteral("help")))
        return Mode::Help;
    if (parser.isSet(QStringLiteral("version")))
        return Mode::Version;
    const bool run = parser.isSet(QStringLiteral("run"));
    const bool drives = parser.isSet(QStringLiteral("drives"));
    const bool compare = parser.isSet(QStringLiteral("compare"));
    // --compare's NEW is the one argument that is no option's.
    const QStringList positional = parser.positionalArguments();
    // The parser gives --compare one value, which is OLD, and NEW is left over as a plain
    // argument. An empty list therefore means that only one file was given.
    if (compare && positional.isEmpty()) {
        invocation.error = QStringLiteral("--compare needs two files: OLD NEW");
        return Mode::UsageError;
    }
    // `--compare a b c` leaves b and c here, and the message names c, the second. Without
    // --compare the first plain argument is already one too many.
    if (positional.size() > (compare ? 1 : 0)) {
        invocation.error = QStringLiteral("unexpected argument '%1'").arg(positional.at(compare ? 1 : 0));
        return Mode::UsageError;
    }
    // Counts the modes that were asked for. When --compare is among them its message is used,
    // whichever of the other two came with it.
    if (int(run) + int(drives) + int(compare) > 1) {
        invocation.error = compare ? QStringLiteral("--compare goes with neither --run nor --drives")
                                   : QStringLiteral("--run and --drives exclude each other");
        return Mode::UsageError;
    }
    // At most one mode is set from here on, so `run` being false means --drives, --compare or the
    // windows.
    for (const char* name : {"save", "repeat", "label", "plot"})
        if (!run && parser.isSet(QString::fromLatin1(name))) {
            invocation.error = QStringLiteral("--%1 goes with --run").arg(QString::fromLatin1(name));
            return Mode::UsageError;
        }
    for (const char* name : {"json", "format"})
        if (!run && !drives && !compare && parser.isSet(QString::fromLatin1(name))) {
            invocation.error = QStringLiteral("--%1 goes with --run, --drives or --compare").arg(QLatin1String(name));
            return Mode::UsageError;
        }
    // With none of the three set this says "compare", but both uses below stand behind a test that
    // a mode was given.
    const QString mode = run ? QStringLiteral("run") : drives ? QStringLiteral("drives") : QStringLiteral("compare");
    if ((run || drives || compare) && parser.isSet(QStringLiteral("start"))) {
        invocation.error = QStringLiteral("--start goes with the windows, not with --%1").arg(mode);
        return Mode::UsageError;
    }
    if (drives || compare) {
        // Neither mode measures a disk, so an option that sets up a run is refused instead of
        // being ignored.
        for (const char* name : kSettingOptions)
            if (parser.isSet(QString::fromLatin1(name))) {
                invocation.error = QStringLiteral("--%1 does not go with --%2").arg(QString::fromLatin1(name), mode);
                return Mode::UsageError;
            }
        if (compare) {
            // Both names are passed on as given; unlike the --save file, they are not checked
            // here.
            invocation.compareOld = parser.value(QStringLiteral("compare"));
            invocation.compareNew = positional.constFirst();
            return Mode::Compare;
        }
        return Mode::Drives;
    }
    // No mode option at all means the windows. ParseCommandLine turns that into a usage error for
    // the program that has none.
    return run ? Mode::Run : Mode::Windows;
}

// --label TEXT: any text of the user's, but some.
bool ReadLabel(const QCommandLineParser& parser, Invocation& invocation)
{
    if (!parser.isSet(QStringLiteral("label")))
        return true;
    invocation.label = parser.value(QStringLiteral("label"));
    if (invocation.label.isEmpty())
        invocation.error = QStringLiteral("--label needs a text");
    else if (!platform::NameIsUtf8(invocation.label))
        invocation.error =
            QStringLiteral("--label %1: the text is not valid UTF-8").arg(platform::ShownName(invocation.label));
    // Stands for the label's own result only because `error` is still empty when ParseCommandLine
    // calls this. ReadFormat ends the same way and needs the same.
    return invocation.error.isEmpty();
}

// --format NAME, or --json for --format json.
bool ReadFormat(const QCommandLineParser& parser, Invocation& invocation)
{
    // --json sets the format and --format may repeat it but not change it: --json --format json
    // passes, while --json --format csv is refused.
    const bool json = parser.isSet(QStringLiteral("json"));
    invocation.format = json ? OutputFormat::Json : OutputFormat::Text;
    if (!parser.isSet(QStringLiteral("format")))
        return true;
    const QString name = parser.value(QStringLiteral("format"));
    const std::optional<OutputFormat> format = FormatNamed(name);
    if (!format)
        invocation.error = QStringLiteral("invalid format '%1': text, json or csv").arg(name);
    else if (json && *format != OutputFormat::Json)
        invocation.error = QStringLiteral("--json is --format json: it does not go with --format %1").arg(name);
    else
        invocation.format = *format;
    return invocation.error.isEmpty();
}

} // namespace

QString ProgramName()
{
    return face == Face::WithWindows ? QStringLiteral("corvane") : QStringLiteral("corvane-cli");
}

void SetFace(Face newFace)
{
    face = newFace;
}

void SetPngPainter(PngPainter painter)
{
    PngPainterOf() = std::move(painter);
}

// Refers to the one stored painter, so a reference taken early also shows a painter that is set
// later.
const PngPainter& ThePngPainter()
{
    return PngPainterOf();
}

// argv[0] is kept, because QCommandLineParser::parse takes the first entry for the program's name
// and skips it.
QStringList ArgumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << platform::TextOfName(argv[i]);
    return arguments;
}

// The one table of options, built on the first call and shared by the parser and the help. The
// names have to match the strings that the Read functions pass to isSet and value. An entry with a
// third part, the name of its value, takes a value; one without it is a flag. HelpText prints the
// entries in the order they have here.
const QList<QCommandLineOption>& Options()
{
    static const QList<QCommandLineOption> options{
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Print this help and exit.")},
        {QStringLiteral("version"), QStringLiteral("Print the version and exit.")},
        {QStringLiteral("drives"),
         QStringLiteral("List the drives, one a line: letter, folder, filesystem type and free bytes, "
                        "separated by tabs. With --json one JSON object a line; with --format csv a CSV table.")},
        {QStringLiteral("compare"),
         QStringLiteral("Compare the runs of two files of --json records (OLD, then NEW): for each host and folder "
                        "both figures of every cell and the change in %, marked with * where it is larger than the "
                        "spread (CV) that --repeat measured. With --json one JSON object a line; with --format csv "
                        "a CSV table."),
         QStringLiteral("OLD NEW")},
        {QStringLiteral("run"),
         QStringLiteral("Run one benchmark without windows and print its ten-line report on standard output, or "
                        "what --format asks for.")},
        {QStringLiteral("drive"),
         QStringLiteral("The drive to test (default c), by its letter (past z two letters with a colon: aa:) or "
                        "its folder. A folder is tested as a drive of its own, under the next free letter."),
         QStringLiteral("LETTER|FOLDER")},
        {QStringLiteral("size"),
         QStringLiteral("The size of the test file: %1 (default %2).")
             .arg(SizeList(QStringLiteral(" or ")), engine::BenchmarkSettings().SizeText),
         QStringLiteral("SIZE")},
        {QStringLiteral("data"),
         QStringLiteral("What the write passes write: zeroes (the default), random bytes, or the bytes of FILE."),
         QStringLiteral("zeroes|random|FILE")},
        {QStringLiteral("cd-test"),
         QStringLiteral("The CD test: read FILE, sequentially and at random blocks, through the cache only; "
                        "nothing is written. --size and --data do not apply."),
         QStringLiteral("FILE")},
        {QStringLiteral("preset"),
         QStringLiteral("How the passes move their bytes: classic (32 KB, one transfer at a time: the default), ssd "
                        "(sequential 1 MiB at queue depth 8, random 4 KiB at depth 32), ssd-q1 (1 MiB and 4 KiB at "
                        "depth 1) or ssd-threads (as ssd, the random passes in 4 threads of depth 32 each)."),
         QStringLiteral("NAME")},
        {QStringLiteral("block-size"),
         QStringLiteral("The size of each transfer of all four passes, over the preset's: 4k to 8m in powers of two "
                        "(4k, 8k, ..., 1m, ..., 8m)."),
         QStringLiteral("SIZE")},
        {QStringLiteral("queue-depth"),
         QStringLiteral("The transfers each thread of all four passes keeps in flight, over the preset's: 1 to 256."),
         QStringLiteral("N")},
        {QStringLiteral("threads"),
         QStringLiteral("The threads that share each of the four passes, over the preset's: 1 to 64."),
         QStringLiteral("N")},
        {QStringLiteral("settle"),
         QStringLiteral("Seconds of each of the two pauses before the cached read passes, in which the disk "
                        "settles: 0 (none) to 600 (default 5)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("save"),
         QStringLiteral("With --run: also write the run to FILE as the Save button does: its record when FILE ends "
                        "in .json, its CSV table for .csv, else the ten-line report, byte for byte."),
         QStringLiteral("FILE")},
        {QStringLiteral("plot"),
         QStringLiteral("With --run: also draw the run's passes into FILE, a PNG or an SVG picture by its "
                        "extension (.png, .svg): each pass's throughput over its time and the spread of its "
                        "transfers' latencies. corvane-cli draws SVG only."),
         QStringLiteral("FILE")},
        {QStringLiteral("format"),
         QStringLiteral("What standard output gets. With --run: text, the ten-line report (the default); json, the "
                        "run's record, one JSON object on one line, also for a run that failed or could not start; "
                        "csv, a header line, then a CSV line for each run, also one that failed, and for the --repeat "
                        "summary. With --drives and --compare: the list as text, JSON lines or CSV."),
         QStringLiteral("text|json|csv")},
        {QStringLiteral("json"), QStringLiteral("Short for --format json.")},
        {QStringLiteral("repeat"),
         QStringLiteral("With --run: run the benchmark N times in a row (1 to 100), each run's report or record as "
                        "it ends, then a summary of the figures: median, min, max and CV per cell."),
         QStringLiteral("N")},
        {QStringLiteral("label"),
         QStringLiteral("With --run: write TEXT into every record and summary (JSON or CSV), to tell runs apart "
                        "(\"before-upgrade\", a ticket, a rack)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("start"), QStringLiteral("With the windows: press Start as soon as the setup window is up.")},
    };
    return options;
}

// Settles the mode first; later steps run only where the mode calls for them and nothing has
// failed. After UsageError the settings may be half filled, so a caller should rely on `error`
// alone.
Invocation ParseCommandLine(const QStringList& arguments)
{
    Invocation invocation;
    QCommandLineParser parser;
    parser.addOptions(Options());
    // parse() reports a mistake by returning false, where process() would print it and end the
    // program. For an option given twice, value() returns the last one.
    if (!parser.parse(arguments)) {
        invocation.mode = Invocation::Mode::UsageError;
        invocation.error = parser.errorText();
        return invocation;
    }
    invocation.mode = ReadMode(parser, invocation);
    // Reached when no mode option was given, with or without --start; the two cases get different
    // messages. Returns before the settings are read, so this message comes ahead of one about a
    // wrong value.
    if (face == Face::CommandLineOnly && invocation.mode == Invocation::Mode::Windows) {
        invocation.mode = Invocation::Mode::UsageError;
        invocation.error =
            parser.isSet(QStringLiteral("start"))
                ? QStringLiteral("--start presses Start in the windows: corvane-cli has none, "
                                 "corvane has them")
                : QStringLiteral("corvane-cli has no windows: give --run, --drives, --version or --help");
        return invocation;
    }
    if (invocation.mode == Invocation::Mode::Windows || invocation.mode == Invocation::Mode::Run) {
        // The || stops at the first failure, which keeps that one's message. For the windows
        // ReadMode has already refused --repeat and --label, so those two calls return true at
        // once.
        if (!ReadSettings(parser, invocation) || !ReadRepeat(parser, invocation) || !ReadLabel(parser, invocation))
            invocation.mode = Invocation::Mode::UsageError;
    }
    invocation.start = parser.isSet(QStringLiteral("start"));
    // Not tied to the modes above, since --drives and --compare have a format too. Skipped after a
    // failure, because ReadFormat counts on an empty `error`.
    if (invocation.mode != Invocation::Mode::UsageError && !ReadFormat(parser, invocation))
        invocation.mode = Invocation::Mode::UsageError;
    // The output files are judged after the other options. A bad --save sets UsageError, which
    // also keeps the --plot step below from running and replacing the message.
    if (invocation.mode == Invocation::Mode::Run && parser.isSet(QStringLiteral("save"))) {
        invocation.saveFile =
            SaveFile(QStringLiteral("--save"), parser.value(QStringLiteral("save")), invocation.error);
        if (invocation.saveFile.isEmpty())
            invocation.mode = Invocation::Mode::UsageError;
    }
    if (invocation.mode == Invocation::Mode::Run && parser.isSet(QStringLiteral("plot")))
        ReadPlot(parser.value(QStringLiteral("plot")), invocation);
    return invocation;
}

// Builds the usage lines, then the option table in two columns. The text follows the face at the
// time of the call.
QString HelpText()
{
    const bool windows = face == Face::WithWindows;
    // Its length sets the indent of continued lines: "Usage: " has 7 characters, "corvane" 7, and
    // one blank follows, which makes 15, or the name's size plus 8.
    const QString name = ProgramName();
    // Continued lines start under the first option.
    const QString more = QLatin1Char('\n') + QString(name.size() + 8, QLatin1Char(' '));
    QString text = QStringLiteral("Usage: ");
    // The form without a mode option is listed only for the program with windows. The seven blanks
    // at its end stand for "Usage: ", so the next form's name lines up with the first.
    if (windows)
        text += name + QStringLiteral(" [--drive LETTER|FOLDER] [--size SIZE]") + more +
                QStringLiteral("[--data zeroes|random|FILE | --cd-test FILE] [PROFILE]") + more +
                QStringLiteral("[--start]\n       ");
    text += name + QStringLiteral(" --run [--drive LETTER|FOLDER] [--size SIZE]") + more +
            QStringLiteral("[--data zeroes|random|FILE | --cd-test FILE] [PROFILE]") + more +
            QStringLiteral("[--save FILE] [--plot FILE] [--format text|json|csv | --json]") + more +
            QStringLiteral("[--repeat N] [--label TEXT]\n       ") + name +
            QStringLiteral(" --compare OLD NEW [--format text|json|csv | --json]\n       ") + name +
            QStringLiteral(" --drives [--format text|json|csv | --json]\n"
                           "       PROFILE: [--preset NAME] [--block-size SIZE] [--queue-depth N]\n"
                           "                [--threads N] [--settle SECONDS]\n       ") +
            name +
            QStringLiteral(" --version | --help\n"
                           "\n"
                           "Measures a disk's throughput: writes and reads a test file in 32 KB transfers,\n"
                           "sequentially and at random, through the file cache and then with the cache\n"
                           "bypassed, and reports eight figures in kb/sec.");
    text += windows ? QStringLiteral(" Without --run the windows open,\n"
                                     "with the settings given here chosen in the setup window.\n")
                    : QStringLiteral("\n");
    text += QStringLiteral("\nOptions:\n");
    // Descriptions start after 30 characters and a line holds up to 80, which leaves 50 for the
    // words.
    constexpr qsizetype kColumn = 30;
    constexpr qsizetype kWidth = 80;
    for (const QCommandLineOption& option : Options()) {
        // Compares the first name of the option only, so "start" has to stay first if that entry
        // ever gets a second name.
        if (!windows && option.names().constFirst() == QLatin1String("start"))
            continue;
        QStringList names;
        // One dash for a single letter, two for a longer name: the first entry becomes "-h,
        // --help".
        for (const QString& optionName : option.names())
            names << (optionName.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + optionName;
        QString head = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            head += QLatin1Char(' ') + option.valueName();
        // Words wrapped into the description column.
        QString line = head.leftJustified(kColumn - 1) + QLatin1Char(' ');
        // A head of up to 28 characters is padded to 29 and followed by a blank. From 29 on it
        // gets a line of its own, and the description begins on the next line at the same column.
        // The head "  --data zeroes|random|FILE" has 27 and still shares its line.
        if (head.size() >= kColumn - 1) {
            text += head + QLatin1Char('\n');
            line = QString(kColumn, QLatin1Char(' '));
        }
        // The length of `line` so far. Both ways above leave it at the column, so `used > kColumn`
        // means that the line already holds a word.
        qsizetype used = kColumn;
        for (const QString& word : option.description().split(QLatin1Char(' '))) {
            // The 1 is the blank before the word: with 74 used, a word of 5 makes 80 and stays,
            // while one of 6 makes 81 and moves to a new line. The first word of a line skips the
            // test, so one longer than 50 characters runs past the width uncut.
            if (used > kColumn && used + 1 + word.size() > kWidth) {
                text += line + QLatin1Char('\n');
                line = QString(kColumn, QLatin1Char(' '));
                used = kColumn;
            }
            if (used > kColumn) {
                line += QLatin1Char(' ');
                ++used;
            }
            line += word;
            used += word.size();
        }
        // The loop writes a line only when the next word does not fit, so the last one is still
        // waiting here.
        text += line + QLatin1Char('\n');
    }
    // The name filled in at the end makes each program point to the manual page under its own
    // name.
    text += QStringLiteral("\nExit status: 0 done, 1 failed (a write error on standard output too), 2 usage\n"
                           "error; 128 + the signal's number when SIGINT, SIGTERM or SIGHUP ended a run or\n"
                           "its report. See %1(1).\n"
                           "\n"
                           "Report bugs to: " CORVANE_BUG_ADDRESS "\n"
                           "Corvane home page: <" CORVANE_HOMEPAGE ">\n")
                .arg(name);
    return text;
}

} // namespace shell
