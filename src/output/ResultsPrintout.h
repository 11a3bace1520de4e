#pragma once

#include "engine/RunResult.h"

#include "platform/print/Printer.h"

#include <QString>

#include <cstdint>

namespace output {

// Left edge of the captions and the centre lines of the two value columns.
struct TableColumns {
    std::int16_t Caption;
    std::int16_t Cached;
    std::int16_t NonCached;
};
TableColumns TableColumnsFor(std::int16_t pageWidth);

// Text centred across the page at Y, in the printer's current font.
void PrintCentered(platform::TPrinter& printer, std::int16_t Y, const QString& Text);

// One line of the results table at Y, in the printer's current font.
void PrintTableRow(platform::TPrinter& printer, std::int16_t Y, const QString& Caption, const QString& CachedText,
                   const QString& NonCachedText);

// The one-page report of a run: heading, the setup window's version and
// notice lines, the two description lines and the table.
void PrintResults(platform::TPrinter& printer, const engine::RunResult& result, const QString& versionLine,
                  const QString& noticeLine);

} // namespace output
