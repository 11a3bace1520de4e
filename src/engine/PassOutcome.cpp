/*
 * Maps the reasons that need explaining to a sentence, and the others to an empty string.
 */
#include "PassOutcome.h"

namespace engine {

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
        // The name goes in with its own leading space and brackets, "driver (fuse.bindfs)
        // answers", so an unknown driver leaves no gap.
        return QStringLiteral("This filesystem's FUSE driver%1 answers from memory: the pass would time its cache, "
                              "not the disk.")
            .arg(driver.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(driver));
    // Listed instead of a default, so that a compiler's switch warning can point out a newly added
    // reason.
    case NoFigure::None:
    case NoFigure::Aborted:
    case NoFigure::Failed:
    case NoFigure::NotRun:
        break;
    }
    return {};
}

} // namespace engine
