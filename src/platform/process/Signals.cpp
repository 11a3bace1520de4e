#include "platform/process/Signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// Shared with the handler: lock-free atomics, the only data it may read
// while the program changes them.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> writeEnd{-1};
std::atomic<int> endAtOnce{0};

// Plain data, for the handler: written while `known` is 0, and published
// by its store.
struct {
    char name[NAME_MAX + 1];
    int folder;
    dev_t device;
    ino_t inode;
    std::atomic<int> known;
} unfinished{};

void RemoveUnfinishedFile()
{
    if (!unfinished.known.load(std::memory_order_acquire))
        return;
    struct stat info {};
    if (::fstatat(unfinished.folder, unfinished.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == unfinished.device && info.st_ino == unfinished.inode)
        ::unlinkat(unfinished.folder, unfinished.name, 0);
}

void Handler(int signalNumber)
{
    if (endAtOnce.load(std::memory_order_acquire)) {
        RemoveUnfinishedFile();
        ::_exit(128 + signalNumber);
    }
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: with the pair full, a signal is dropped, never waited on.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd.load(std::memory_order_acquire), &byte, 1);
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
    writeEnd.store(writer_.Get(), std::memory_order_release);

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
    writeEnd.store(-1, std::memory_order_release);
    endAtOnce.store(0, std::memory_order_release);
}

int TerminationSignals::EndProcessOnArrival()
{
    if (!writer_.Valid())
        return 0;
    endAtOnce.store(1, std::memory_order_release);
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

UnfinishedFile::UnfinishedFile(int folder, std::string_view name, int fd) noexcept
{
    unfinished.known.store(0, std::memory_order_release);
    struct stat info {};
    if (name.empty() || name.size() >= sizeof unfinished.name || name.find('/') != std::string_view::npos ||
        ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    std::memcpy(unfinished.name, name.data(), name.size());
    unfinished.name[name.size()] = 0;
    unfinished.folder = folder;
    unfinished.device = info.st_dev;
    unfinished.inode = info.st_ino;
    unfinished.known.store(1, std::memory_order_release);
}

UnfinishedFile::~UnfinishedFile()
{
    unfinished.known.store(0, std::memory_order_release);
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
