#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// One of the built programs run as a script would run it: no display,
// messages in English, its output in files of its own (so that nothing it
// writes can block it), and killed with the test should the test end first.
class ProgramRun {
public:
    struct Outcome {
        bool ended = false; // within the wait Finish was given
        int status = -1;    // exit status, or 128 + the signal that ended it
        bool signalled = false;
        QByteArray out;
        QByteArray err;
    };

    // `environment`: "NAME=value" entries beside (or over) the test's own.
    ProgramRun(const QString& program, const QStringList& arguments, const QStringList& environment = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signalNumber) const;
    // Whether it has ended, without waiting.
    bool Ended();
    // Waits at most `milliseconds`; a program still running then is killed
    // and its outcome has ended false.
    Outcome Finish(int milliseconds = 120000);

private:
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int waitStatus_ = 0;
};
