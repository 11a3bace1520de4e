#include "platform/process/Signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so a plain int: the one thing it may touch.
volatile sig_atomic_t writeEnd = -1;
volatile sig_atomic_t endAtOnce = 0;

// Plain data, for the handler.
struct {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    volatile sig_atomic_t known;
} unfinished{};

void RemoveUnfinishedFile()
{
    struct stat info {};
    if (unfinished.known && ::lstat(unfinished.path, &info) == 0 && info.st_dev == unfinished.device &&
        info.st_ino == unfinished.inode)
        ::unlink(unfinished.path);
}

void Handler(int signalNumber)
{
    if (endAtOnce) {
        RemoveUnfinishedFile();
        ::_exit(128 + signalNumber);
    }
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: with the pair full, a signal is dropped, never waited on.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int signalNumber)> arrived) : arrived_(std::move(arrived))
{
    int ends[2] = {-1, -1};
    // Without the pair the signals keep their default actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    reader_ = FileDescriptor(ends[0]);
    writer_ = FileDescriptor(ends[1]);
    auto* notifier = new QSocketNotifier(reader_.Get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
    writeEnd = writer_.Get();

    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kTerminationSignals) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!writer_.Valid())
        return;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signalNumber : kTerminationSignals) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == Handler)
            ::sigaction(signalNumber, &fallback, nullptr);
    }
    writeEnd = -1;
    endAtOnce = 0;
}

int TerminationSignals::EndProcessOnArrival()
{
    if (!writer_.Valid())
        return 0;
    endAtOnce = 1;
    // Only this thread's handler writes the pair, and it now exits instead:
    // what the pair holds is all that came before.
    unsigned char byte = 0;
    return ::read(reader_.Get(), &byte, 1) == 1 ? byte : 0;
}

void TerminationSignals::Drain()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(reader_.Get(), bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            arrived_(bytes[i]);
}

UnfinishedFile::UnfinishedFile(int fd, std::string_view name) noexcept
{
    unfinished.known = 0;
    struct stat info {};
    if (!name.starts_with('/') || name.size() >= sizeof unfinished.path || ::fstat(fd, &info) != 0 ||
        !S_ISREG(info.st_mode))
        return;
    std::memcpy(unfinished.path, name.data(), name.size());
    unfinished.path[name.size()] = 0;
    unfinished.device = info.st_dev;
    unfinished.inode = info.st_ino;
    unfinished.known = 1;
}

UnfinishedFile::~UnfinishedFile()
{
    unfinished.known = 0;
}

sigset_t TerminationSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kTerminationSignals)
        sigaddset(&set, signalNumber);
    return set;
}

void IgnoreFileSizeSignal()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
