/*
 * Turns cell results, settings and transfer profiles into the fixed English wording that views
 * display. The functions hold no state between calls; the one shared object is a table of progress
 * strings built at static initialisation. DriveLine composes the longest text, taking the
 * profile's wording from ProfileName, which falls back on ShapeText or ProfileDetail when no
 * preset matches. The drive line and the data-file line pass through Printable, so a name in them
 * cannot add a line break.
 */
#include "ResultTexts.h"

namespace engine {
namespace {

// Control characters in a name (a newline, say) would break the lines of
// the window, the report and the printout.
QString Printable(QString text)
{
    // Works on its own copy, one character replaced by one, so the length stays the same: "a\nb"
    // becomes "a?b".
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return text;
}

// Entry p holds the text for p percent, so ProgressText can index by the percentage itself; 101
// entries cover both 0 and 100.
std::array<QString, 101> MakeProgressTexts()
{
    std::array<QString, 101> texts;
    for (std::size_t percent = 0; percent < texts.size(); ++percent)
        texts[percent] = QStringLiteral("Testing... %1%").arg(percent);
    return texts;
}

const std::array<QString, 101> progressTexts = MakeProgressTexts();

} // namespace

QString CellText(const CellResult& cell)
{
    switch (cell.Reason) {
    case NoFigure::None:
        // KbPerSec is empty when the elapsed time is 0, even with Reason None; the cell then falls
        // through to "N/A" instead of dividing by zero.
        if (const auto kb = cell.KbPerSec())
            return QString::number(*kb) + QStringLiteral(" kb/sec");
        break;
    case NoFigure::Aborted:
        return QStringLiteral("Aborted");
    case NoFigure::Failed:
        return QStringLiteral("Failed");
    case NoFigure::TooShort:
    case NoFigure::DirectIoRefused:
    case NoFigure::MemoryFilesystem:
    case NoFigure::DriverCache:
    case NoFigure::NotRun:
        break;
    }
    return QStringLiteral("N/A");
}

QString CellStateText(CellState state)
{
    return state == CellState::Testing ? QStringLiteral("Testing...") : QStringLiteral("Waiting...");
}

// Out-of-range input is clamped, so -5 gives the text for 0 and 130 the one for 100. The reference
// points into the static table and outlives the call.
const QString& ProgressText(int percent)
{
    return progressTexts[std::size_t(percent < 0 ? 0 : percent > 100 ? 100 : percent)];
}

QString DriveLine(const RunResult& result)
{
    const BenchmarkSettings& settings = result.Settings;
    QString line;
    if (settings.CdTest) {
        line = QStringLiteral("Read testfile (CD-Test): %1 bytes").arg(result.TestFileBytes);
    } else {
        // Both values go into one arg call, which substitutes them in a single pass: a "%1" inside
        // either value is not replaced again.
        line = Printable(QStringLiteral("Drive %1:   %2 Test-File").arg(settings.DriveLetter.toUpper(), settings.SizeText));
    }
    if (!settings.Profile.IsClassic())
        line += QStringLiteral(" - %1 (%2)").arg(ProfileName(settings.Profile), EngineText(result.Engine));
    return line;
}

QString ShapeText(const PassShape& shape)
{
    const std::int32_t bytes = shape.BlockBytes;
    // The unit changes at 1048576 bytes: 65536 >> 10 gives "64 KiB", 1048576 >> 20 gives "1 MiB".
    QString text =
        bytes >= 1 << 20 ? QStringLiteral("%1 MiB").arg(bytes >> 20) : QStringLiteral("%1 KiB").arg(bytes >> 10);
    // "One at a time" needs depth 1 and a single thread; depth 1 in 2 threads reads " at depth 1
    // in 2 threads", since two transfers can then overlap.
    text += shape.QueueDepth == 1 && shape.Threads == 1 ? QStringLiteral(", one at a time")
                                                        : QStringLiteral(" at depth %1").arg(shape.QueueDepth);
    if (shape.Threads > 1)
        text += QStringLiteral(" in %1 threads").arg(shape.Threads);
    return text;
}

QString ProfileName(const TransferProfile& profile)
{
    if (const PresetRow* row = PresetOf(profile.Kind))
        return QString::fromLatin1(row->Name);
    // No preset row means custom shapes; equal ones are given once, without the "sequential" and
    // "random" labels.
    if (profile.Sequential == profile.Random)
        return ShapeText(profile.Sequential);
    return ProfileDetail(profile);
}

QString ProfileDetail(const TransferProfile& profile)
{
    return QStringLiteral("sequential %1, random %2").arg(ShapeText(profile.Sequential), ShapeText(profile.Random));
}

QString EngineText(IoEngine engine)
{
    // Without a default label, a compiler can warn when an engine is added but not handled here;
    // Sync leaves the switch for the final return.
    switch (engine) {
    case IoEngine::Sync:
        break;
    case IoEngine::IoUring:
        return QStringLiteral("io_uring");
    case IoEngine::WorkerThreads:
        return QStringLiteral("worker threads");
    }
    return QStringLiteral("one transfer at a time");
}

QString DataLine(const BenchmarkSettings& settings)
{
    switch (settings.DataKind) {
    case TestDataKind::Zeroes:
        return QStringLiteral("Test-data: Zeroes");
    case TestDataKind::Random:
        return QStringLiteral("Test-data: Random");
    case TestDataKind::File:
        break;
    }
    // As the user wrote it: on Linux a lower-cased path names another file, or none.
    return Printable(QStringLiteral("Test-data: ") + settings.SelectedFileName);
}

QString WhyNoFigure(NoFigure reason, const QString& driver)
{
    switch (reason) {
    case NoFigure::TooShort:
        return QStringLiteral("The pass took less than 10 microseconds: too short to time.");
    case NoFigure::DirectIoRefused:
        return QStringLiteral("This filesystem refuses transfers that bypass its cache (O_DIRECT).");
    case NoFigure::MemoryFilesystem:
        return QStringLiteral("This filesystem keeps its files in memory: the pass would time memory, not a disk.");
    case NoFigure::DriverCache:
        // The driver's name is wrapped first, then inserted with its leading space: "fuse.bindfs"
        // gives "driver (fuse.bindfs) answers", and an empty name leaves "driver answers" with no
        // gap.
        return QStringLiteral("This filesystem's FUSE driver%1 answers from memory: the pass would time its cache, "
                              "not the disk.")
            .arg(driver.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(driver));
    case NoFigure::None:
    case NoFigure::Aborted:
    case NoFigure::Failed:
    case NoFigure::NotRun:
        break;
    }
    return {};
}

} // namespace engine
