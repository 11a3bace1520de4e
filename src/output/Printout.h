#pragma once

#include "engine/RunResult.h"

#include <QString>

class QWidget;

namespace output {

// The printout as the windows use it. It and the print stack below it (Qt
// Print Support, libcups and what they bring) are a library of their own,
// libcorvane-print.so, that is loaded when the first printout is asked
// for: the windows start without loading or relocating any of it.
class Printout {
public:
    virtual ~Printout() = default;

    // The desktop's print dialog, the default printer chosen; false when
    // the user cancelled.
    virtual bool ChoosePrinter(QWidget* parent) = 0;
    // The one-page report of the run, on the printer or into the PDF file
    // chosen last.
    virtual void Print(const engine::RunResult& result, const QString& versionLine, const QString& noticeLine) = 0;
    // Where the page went, as the confirmation names it.
    virtual QString Destination() const = 0;
};

// The printout, its library loaded on the first call: where a program
// links it (the tests), that copy; otherwise the one beside the program (its
// build folder) or where the package installs it. Raises EPrinter when
// there is none that loads.
Printout& LoadedPrintout();

} // namespace output
