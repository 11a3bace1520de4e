#pragma once

#include <QString>

#include <array>

namespace output {

// What the results window shows after a run, as Save and Print read it.
struct ResultsTexts {
    QString DriveLine;                // Label16
    QString DataLine;                 // Label17
    std::array<QString, 4> Cached;    // Label8..Label11: seq. write, seq. read, random write, random read
    std::array<QString, 4> NonCached; // Label12..Label15, same order
};

} // namespace output
