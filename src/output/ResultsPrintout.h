#pragma once

#include "engine/RunResult.h"

#include "platform/print/Printer.h"

#include <QString>

namespace output {

// Left edge of the captions and the centre lines of the two value columns,
// in device pixels: 15, 50 and 75 per cent of the page width, rounded to the
// nearest pixel as the x87 extended format rounds (see TableColumnsFor).
struct TableColumns {
    int Caption;
    int Cached;
    int NonCached;
};
TableColumns TableColumnsFor(int pageWidth);

// Text centred across the page at Y, in the printer's current font. A text
// wider than the page is shortened in the middle with "…", so that its
// start and its end (a file name) are both on the page.
void PrintCentered(platform::TPrinter& printer, int Y, const QString& Text);

// One line of the results table at Y, in the printer's current font.
void PrintTableRow(platform::TPrinter& printer, int Y, const QString& Caption, const QString& CachedText,
                   const QString& NonCachedText);

// The one-page report of a run: heading, the setup window's version and
// notice lines, the two description lines and the table.
void PrintResults(platform::TPrinter& printer, const engine::RunResult& result, const QString& versionLine,
                  const QString& noticeLine);

} // namespace output
