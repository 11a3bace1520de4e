#pragma once

#include "shell/windows/TfTesting.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>

// A figure or "N/A": what a cell holds after its pass ran.
extern const QRegularExpression kResult;

// Shows the results window modally and watches every dispatch of the run:
// `step` sees the window each time; once the run is over the window is
// closed with its Close button, as a user would.
struct RunDriver {
    engine::FixedSettings settings;
    std::function<void(shell::TfTesting&)> step;
    std::set<QString> seen; // every "cell=text" state observed
    int result = -1;
    bool sawRun = false; // the run starts only once the window has been painted

    shell::TfTesting& Run();

    std::unique_ptr<shell::TfTesting> window;
};

// The eight cells, Label8 to Label15.
QStringList Cells(const shell::TfTesting& w);
