#pragma once

#include "shell/cli/Formats.h"

#include "engine/BenchmarkSettings.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCoreApplication;

namespace output {
struct Picture;
}

namespace shell {

// The exit statuses of the program. A signal during a run ends it with
// 128 + the signal's number instead.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// What the command line asks for.
struct Invocation {
    enum class Mode { Windows, Help, Version, Drives, Run, Compare, UsageError };
    Mode mode = Mode::Windows;
    // A drive given by its label is one of the drive table's; a folder given
    // as the drive has its folder and no label yet (see TakeFolderDrive):
    // the parse changes nothing.
    engine::BenchmarkSettings settings;
    bool settingsGiven = false; // any of kSettingOptions (--drive, --size, --preset, --settle, ...)
    bool start = false;         // windows: press Start once they are up
    // --format, or --json
    OutputFormat format = OutputFormat::Text;
    int repeat = 0; // --repeat N: N runs and their summary; 0 when not given
    QString saveFile;
    QString label;                  // --label TEXT: in every record; empty when not given
    QString compareOld, compareNew; // --compare OLD NEW
    QString plotFile;               // --plot FILE: .png or .svg
    QString error;                  // UsageError: the reason, one line
};

// Which program reads the command line: `corvane`, which has the windows
// too, or `corvane-cli`, which has none.
enum class Face { WithWindows, CommandLineOnly };

// Draws PNG pictures: what corvane adds to the command line, Qt's GUI
// library, which corvane-cli does not link. Without one, --plot draws SVG
// only. `application` makes the application object of a run that paints.
struct PngPainter {
    std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)> application;
    std::function<QByteArray(const output::Picture&)> png;
    explicit operator bool() const { return bool(png); }
};
void SetPngPainter(PngPainter painter);
const PngPainter& ThePngPainter();

// The program's name as its messages and its usage text give it.
QString ProgramName();
void SetFace(Face face);

// argv as text, byte for byte: a name outside UTF-8 stays marked (see
// platform::TextOfName), to be refused where Qt would have to carry it,
// never turned into another name.
QStringList ArgumentsOf(int argc, char* argv[]);

// Every option of the program, in the order --help and the man page list them.
const QList<QCommandLineOption>& Options();

// `arguments` as main() has them, the program's name first. It only looks:
// it makes nothing, and changes no table.
Invocation ParseCommandLine(const QStringList& arguments);

// The usage text that --help prints.
QString HelpText();

} // namespace shell
