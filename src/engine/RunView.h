#pragma once

#include "Cells.h"
#include "ResultTexts.h"
#include "RunResult.h"

#include <QString>

namespace engine {

// What a run shows, and where: the results window, or the command line's
// report. The run sequence decides what happens; a view only shows it,
// from the typed result.
class RunView {
public:
    virtual ~RunView() = default;

    // The run's settings and test-file size are known: the drive-and-size
    // and test-data lines.
    virtual void ShowDescription(const RunResult& result) = 0;
    // A cell's result: at the run's start every cell's (none run yet), then
    // each pass's as it ends.
    virtual void ShowResult(Cell cell, const CellResult& result) = 0;
    // A pass begins in the cell, or a wait before it.
    virtual void ShowState(Cell cell, CellState state) = 0;
    // A long pass's share done so far, 0..100; at most four times a second.
    virtual void ShowProgress(Cell cell, int percent) = 0;

    // The run has begun: Abort in place of Close, Save and Print off.
    virtual void RunBegins() = 0;
    // The passes begin: the hourglass.
    virtual void PassesBegin() = 0;
    // Just before a pass takes its start time: whatever is pending on the
    // display is shown now, without dispatching input.
    virtual void Settle() = 0;
    // The run is over: Close, Save and Print back, the normal cursor.
    virtual void RunEnds() = 0;
    // A file error ended the passes; its message follows.
    virtual void RunFailed() = 0;
    // The run cannot start: the error box with this text; the run is over.
    virtual void Refuse(const QString& message) = 0;
    // A test file that an earlier run left at path was removed before this
    // run made its own.
    virtual void LeftoverRemoved(const QString& path) = 0;
    // The run's test file could not be removed (a read-only filesystem, an
    // I/O error, an unmount): it is still at path. To be told once the run
    // is over, after its own error if one ended it.
    virtual void TestFileKept(const QString& path) = 0;
    // The run's test file had another name when it was removed, made during
    // the run (a hard link): its data stays on the disk under that name.
    // Told as TestFileKept is.
    virtual void TestFileHasAnotherName(const QString& path) = 0;
};

} // namespace engine
