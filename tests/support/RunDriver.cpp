/*
 * Runs the results window to its end from inside its own modal event loop. Run builds the window
 * from settings, then a zero-interval timer records the cells, calls step and presses Close once
 * the run is over. A second timer ends a run that takes too long.
 */
#include "RunDriver.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

const QRegularExpression kResult(QStringLiteral("^(\\d+ kb/sec|N/A)$"));

shell::TfTesting& RunDriver::Run()
{
    window = std::make_unique<shell::TfTesting>(settings);
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, window.get(), [this] {
        shell::TfTesting& w = *window;
        const QStringList cells = Cells(w);
        for (int i = 0; i < cells.size(); ++i)
            seen.insert(QStringLiteral("%1=%2").arg(i + 8).arg(cells[i]));
        if (step)
            step(w);
        // Running is false before the start as well as after the end, so sawRun remembers the
        // first sighting. Without it a window still waiting to start could pass for a finished
        // one.
        sawRun = sawRun || w.Run.Running;
        if (sawRun && w.isVisible() && !w.Run.Running && w.Button1->text() == QStringLiteral("Close") &&
            w.Button2->isEnabled())
            w.Button1->click();
    });
    watch.start();
    // A run that never finishes fails the test instead of hanging it.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, window.get(), [this] {
        ADD_FAILURE() << "the run did not finish";
        window->Run.AbortRequested = true;
        window->done(-1);
    });
    deadline.start(120000);
    result = window->ShowModal();
    return *window;
}

QStringList Cells(const shell::TfTesting& w)
{
    QStringList texts;
    for (const QLabel* cell : {w.Label8, w.Label9, w.Label10, w.Label11, w.Label12, w.Label13, w.Label14, w.Label15})
        texts << cell->text();
    return texts;
}
