#pragma once

#include "shell/cli/CommandLine.h"

#include "engine/BenchmarkSettings.h"

#include <QString>

namespace shell {

// What the command line asked for, carried out: the modes without windows.

// A folder given as the drive (the command line leaves its label empty)
// becomes a drive of the table, under the next free label. False, with
// `error` set, where the folder is no longer one.
bool TakeFolderDrive(engine::BenchmarkSettings& settings, QString& error);

// Everything but the windows: --help, --version, --drives, --run,
// --compare and the usage errors. Gives the exit status; no display is needed.
int RunWithoutWindows(int argc, char* argv[], const Invocation& invocation);

} // namespace shell
