#pragma once

#include "shell/cli/Formats.h"

#include <QByteArray>
#include <QString>

namespace shell {

// What `--compare OLD NEW` prints, or why it cannot.
struct Comparison {
    QByteArray Output; // for stdout
    QString Error;     // one line naming the file at fault; empty: compared
};

// The runs of two files of JSON lines (the records and --repeat summaries
// of --run --json, as the fleet playbook gathers them too), host and folder
// against host and folder: per cell both figures and the change in %, and
// whether the change is larger than the spread (CV) that --repeat measured.
// Text, a JSON line per host and folder, or a CSV table of those lines.
Comparison CompareFiles(const QString& oldFile, const QString& newFile, OutputFormat format);

} // namespace shell
