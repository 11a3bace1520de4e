#include "ProgramRun.h"

#include <QDir>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

QString CliProgram()
{
    return QStringLiteral(CORVANE_CLI_BINARY);
}

Corvane::Corvane(const QStringList& arguments, Display display, std::function<void()> inChild, const QString& program)
{
    process_.setProcessEnvironment(Environment(display));
    if (inChild)
        process_.setChildProcessModifier(inChild);
    process_.start(program.isEmpty() ? QStringLiteral(CORVANE_BINARY) : program, arguments);
    EXPECT_TRUE(process_.waitForStarted());
}

Corvane::Corvane(const std::vector<std::string>& rawArguments) : raw_{std::string(CORVANE_BINARY)}
{
    raw_.insert(raw_.end(), rawArguments.begin(), rawArguments.end());
    for (std::string& argument : raw_)
        argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    for (const QString& variable : Environment(Display::None).toStringList())
        environmentBytes_.push_back(variable.toStdString());
    for (std::string& variable : environmentBytes_)
        envp_.push_back(variable.data());
    envp_.push_back(nullptr);
    process_.setChildProcessModifier([this] {
        ::execve(argv_[0], argv_.data(), envp_.data());
        ::_exit(127);
    });
    process_.start(QStringLiteral(CORVANE_BINARY), {});
    EXPECT_TRUE(process_.waitForStarted());
}

void Corvane::Signal(int signalNumber)
{
    ::kill(pid_t(process_.processId()), signalNumber);
}

Outcome Corvane::Finish()
{
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(300000)) {
        ADD_FAILURE() << "corvane did not end";
        process_.kill();
        process_.waitForFinished();
    }
    return {process_.exitCode(), process_.exitStatus() == QProcess::CrashExit, process_.readAllStandardOutput(),
            process_.readAllStandardError()};
}

// Without a display, and with the system's messages in English.
QProcessEnvironment Corvane::Environment(Display display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (display == Display::None)
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

Outcome RunCorvane(const QStringList& arguments)
{
    return Corvane(arguments).Finish();
}

bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 12000; ++i) {
        if (done())
            return true;
        QThread::msleep(5);
    }
    return false;
}

QStringList ReportLines(const QByteArray& report)
{
    EXPECT_TRUE(report.endsWith("\r\n"));
    QStringList lines = QString::fromUtf8(report).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

QStringList Cells(const QStringList& lines)
{
    QStringList cached, nonCached;
    for (qsizetype row = 6; row < 10 && row < lines.size(); ++row) {
        cached << lines[row].mid(17, 15).trimmed();
        nonCached << lines[row].mid(32).trimmed();
    }
    return cached + nonCached;
}

QJsonObject RecordOf(const Outcome& run)
{
    EXPECT_EQ(run.out.count('\n'), 1) << run.out.toStdString();
    QJsonParseError error{};
    const QJsonObject record = QJsonDocument::fromJson(run.out, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return record;
}

QStringList DriveFolder::Entries() const
{
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
