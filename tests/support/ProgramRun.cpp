/*
 * Starts a program with fork and execve in a controlled environment, with its output going to
 * files in a temporary folder. The constructor prepares strings, pointers and paths before the
 * fork and returns without waiting. Ended collects the exit status when there is one, and Finish
 * waits for it, kills a program that overruns and reads the files back.
 */
#include "ProgramRun.h"

#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun::ProgramRun(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    std::vector<std::string> words{QFile::encodeName(program).toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    // The pointers lead into the strings of words, so they are taken only once that vector has
    // stopped growing.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Made before the fork: the child of a process with threads may only
    // make calls that are safe in a signal handler.
    std::vector<std::string> variables{"LC_ALL=C.UTF-8"};
    for (const QString& variable : environment)
        variables.push_back(variable.toStdString());
    const auto given = [&variables](std::string_view text) {
        // The name keeps its "=", so "HOME=/root" is compared as "HOME=" and does not match
        // "HOMEDIR=". An entry without "=" yields an empty name, which matches at once, and is
        // dropped.
        const std::string_view name = text.substr(0, text.find('=') + 1);
        for (const std::string& variable : variables)
            if (variable.starts_with(name))
                return true;
        return false;
    };
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        // Only the inherited display settings are dropped; those the caller passes are already in
        // the list and stay.
        const bool dropped = text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
                             text.starts_with("QT_QPA_PLATFORM=") || given(text);
        if (!dropped)
            variables.emplace_back(text);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string out = QFile::encodeName(dir_.filePath(QStringLiteral("out"))).toStdString();
    const std::string err = QFile::encodeName(dir_.filePath(QStringLiteral("err"))).toStdString();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0)
        return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal would never come. A changed
    // parent pid shows that.
    if (::getppid() != parent)
        ::_exit(127);
    // As a shell starts it: no signal blocked or caught that the test had.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    // execve resets caught signals but keeps ignored ones and the mask, hence the explicit
    // defaults.
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &fallback, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

ProgramRun::~ProgramRun()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ProgramRun::Signal(int signalNumber) const
{
    // Once reaped, the pid may belong to another process, so nothing is sent.
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, signalNumber);
}

bool ProgramRun::Ended()
{
    // waitpid hands out the status once. reaped_ remembers that, and further calls do not ask
    // again.
    if (!reaped_ && pid_ > 0 && ::waitpid(pid_, &waitStatus_, WNOHANG) == pid_)
        reaped_ = true;
    return reaped_;
}

ProgramRun::Outcome ProgramRun::Finish(int milliseconds)
{
    Outcome outcome;
    // The wait goes in steps of 10 ms, so 2000 allows up to 200 sleeps.
    for (int waited = 0; !Ended() && waited < milliseconds; waited += 10)
        QThread::msleep(10);
    outcome.ended = Ended();
    if (!outcome.ended && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &waitStatus_, 0);
        // outcome.ended stays false, which tells a program killed here from one that ended by
        // itself.
        reaped_ = true;
    }
    outcome.signalled = WIFSIGNALED(waitStatus_);
    // As shells count it: a program ended by SIGTERM, 15, gives 143.
    outcome.status = WIFEXITED(waitStatus_) ? WEXITSTATUS(waitStatus_) : 128 + WTERMSIG(waitStatus_);
    // Read once the program is gone, so that all it wrote is there. A file that cannot be opened
    // leaves its bytes empty.
    for (auto [name, bytes] : {std::pair{"out", &outcome.out}, std::pair{"err", &outcome.err}}) {
        QFile file(dir_.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            *bytes = file.readAll();
    }
    return outcome;
}
