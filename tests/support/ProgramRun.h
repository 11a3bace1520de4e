#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// The built programs run as a script would run them: no display, the
// system's messages in English, real signals.

enum class Display { None, Offscreen };

struct Outcome {
    int status = -1;
    bool crashed = false; // ended by a signal rather than by exit()
    QByteArray out;
    QByteArray err;
};

// The built corvane-cli.
QString CliProgram();

// The program (the built corvane, or `program`), started at once;
// `inChild` runs between fork and exec.
class Corvane {
public:
    explicit Corvane(const QStringList& arguments, Display display = Display::None, std::function<void()> inChild = {},
                     const QString& program = {});
    // Arguments as bytes, which need not be UTF-8: QProcess would encode
    // text, so the child execs them itself.
    explicit Corvane(const std::vector<std::string>& rawArguments);

    void Signal(int signalNumber);
    pid_t Pid() const { return pid_t(process_.processId()); }
    QProcess& Process() { return process_; }
    Outcome Finish();

private:
    static QProcessEnvironment Environment(Display display);

    std::vector<std::string> raw_;
    std::vector<std::string> environmentBytes_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    QProcess process_;
};

Outcome RunCorvane(const QStringList& arguments);

// Polls until `done`; false after a minute.
bool WaitUntil(const std::function<bool()>& done);

// The ten lines of a report, CR LF ends taken off.
QStringList ReportLines(const QByteArray& report);

// The eight cells of a report, the cached column first.
QStringList Cells(const QStringList& lines);

// The one record on stdout of a run that did not complete.
QJsonObject RecordOf(const Outcome& run);

// A folder of the build's own disk: tmpfs would cache even O_DIRECT files.
class DriveFolder {
public:
    DriveFolder() : dir_(QStringLiteral(CORVANE_TEST_DISK_DIR "/cli-XXXXXX")) {}
    QString Path() const { return dir_.path(); }
    QString TestFile() const { return dir_.filePath(QStringLiteral("KORVA.$$$")); }
    QStringList Entries() const;

private:
    QTemporaryDir dir_;
};
