#include "platform/process/Signals.h"

#include "platform/process/HelperThreads.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// Bytes on the watch pipe that are no signal's.
constexpr unsigned char kStop = 0;   // the watch thread ends
constexpr unsigned char kLook = 255; // a BlockingCall began while a signal waits for the loop

// Read by the handler: lock-free atomics, the one kind of data it may touch.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> watchEnd{-1}; // the watch pipe's write end
std::atomic<int> endAtOnce{0};

std::atomic<int> blockingCalls{0};
// Passed on to the event loop and not yet taken.
std::atomic<bool> signalWaiting{false};
std::atomic<void (*)() noexcept> cleanupBeforeEnding{nullptr};
// The thread that made the TerminationSignals: its BlockingCalls count.
thread_local bool onLoopThread = false;

// Plain data, for the handler: written while `known` is 0, and published
// by its store.
struct {
    char name[NAME_MAX + 1];
    int folder;
    dev_t device;
    ino_t inode;
    std::atomic<int> known;
} unfinished{};

void RemoveUnfinishedFile() noexcept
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
    // Non-blocking: with the pipe full, a signal is dropped, never waited on.
    [[maybe_unused]] const ssize_t n = ::write(watchEnd, &byte, 1);
    errno = saved;
}

// Ends the process from the watch thread. The removals may block on the
// very mount that does not answer: they get a second, on a thread of their own.
[[noreturn]] void EndNow(int signalNumber)
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    try {
        StartHelperThread([&finished] {
            if (const auto cleanup = cleanupBeforeEnding.load())
                cleanup();
            RemoveUnfinishedFile();
            finished.set_value();
        });
        done.wait_for(std::chrono::seconds(1));
    } catch (...) {
        // No thread: no removal either; the run's file is named on the next run's stderr.
    }
    ::_exit(128 + signalNumber);
}

} // namespace

struct TerminationSignals::Watch {
    FileDescriptor read; // non-blocking
    FileDescriptor write;
    sigset_t caught{};
    sigset_t previousMask{};
    // The watch thread's passing on against EndProcessOnArrival's look.
    std::mutex passing;
    std::thread thread;

    void Run(int loopEnd);
};

void TerminationSignals::Watch::Run(int loopEnd)
{
    using Clock = std::chrono::steady_clock;
    ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
    int arrived = 0; // the first signal: the program is to end with it
    int waiting = 0; // passed on to the loop, not yet taken
    Clock::time_point takeBy, endBy;
    for (;;) {
        struct pollfd wake {
            read.Get(), POLLIN, 0
        };
        int timeout = -1;
        if (arrived) {
            const Clock::time_point next = waiting ? std::min(takeBy, endBy) : endBy;
            timeout = int(std::max<Clock::rep>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1));
        }
        ::poll(&wake, 1, timeout); // EINTR: the handler ran on this thread
        const std::lock_guard lock(passing);
        if (waiting && !signalWaiting)
            waiting = 0;
        unsigned char bytes[16];
        ssize_t n;
        while ((n = ::read(read.Get(), bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char byte = bytes[i];
                if (byte == kStop)
                    return;
                if (byte == kLook)
                    continue;
                // A second one while the first waits: the user means it.
                if (waiting)
                    EndNow(waiting);
                if (blockingCalls > 0)
                    EndNow(byte);
                const Clock::time_point now = Clock::now();
                if (!arrived) {
                    arrived = byte;
                    endBy = now + std::chrono::milliseconds(kEndDeadlineMs);
                }
                waiting = byte;
                signalWaiting = true;
                takeBy = now + std::chrono::milliseconds(kAnswerDeadlineMs);
                [[maybe_unused]] const ssize_t passed = ::write(loopEnd, &byte, 1);
            }
        }
        const Clock::time_point now = Clock::now();
        if (waiting && (blockingCalls > 0 || now >= takeBy))
            EndNow(waiting);
        // Taken, and still not over (its cleanup waits on a mount that does not answer).
        if (arrived && now >= endBy)
            EndNow(arrived);
    }
}

TerminationSignals::TerminationSignals(std::function<void(int signalNumber)> arrived) : arrived_(std::move(arrived))
{
    int ends[2] = {-1, -1};
    int pipeEnds[2] = {-1, -1};
    // Without them the signals keep their default actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    reader_ = FileDescriptor(ends[0]);
    writer_ = FileDescriptor(ends[1]);
    if (::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    auto watch = std::make_unique<Watch>();
    watch->read = FileDescriptor(pipeEnds[0]);
    watch->write = FileDescriptor(pipeEnds[1]);
    auto* notifier = new QSocketNotifier(reader_.Get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
    watchEnd = watch->write.Get();

    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigemptyset(&watch->caught);
    for (int signalNumber : kTerminationSignals) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
        sigaddset(&watch->caught, signalNumber);
    }
    // From here on the signals go to the watch thread (or to a thread that
    // was there before and takes them too), never to this one.
    ::pthread_sigmask(SIG_BLOCK, &watch->caught, &watch->previousMask);
    onLoopThread = true;
    Watch* const watching = watch.get();
    const int loopEnd = writer_.Get();
    watch->thread = std::thread([watching, loopEnd] { watching->Run(loopEnd); });
    watch_ = std::move(watch);
}

TerminationSignals::~TerminationSignals()
{
    if (!watch_)
        return;
    const unsigned char stop = kStop;
    while (::write(watch_->write.Get(), &stop, 1) < 0 && errno == EAGAIN)
        std::this_thread::yield();
    watch_->thread.join();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signalNumber : kTerminationSignals) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == Handler)
            ::sigaction(signalNumber, &fallback, nullptr);
    }
    watchEnd = -1;
    endAtOnce = 0;
    signalWaiting = false;
    onLoopThread = false;
    ::pthread_sigmask(SIG_SETMASK, &watch_->previousMask, nullptr);
}

int TerminationSignals::EndProcessOnArrival()
{
    if (!watch_)
        return 0;
    const std::lock_guard lock(watch_->passing);
    endAtOnce = 1;
    // The handler now exits instead: what came before is in the loop's pair,
    // or still in the watch pipe.
    signalWaiting = false;
    unsigned char byte = 0;
    if (::read(reader_.Get(), &byte, 1) == 1)
        return byte;
    while (::read(watch_->read.Get(), &byte, 1) == 1)
        if (byte != kStop && byte != kLook)
            return byte;
    return 0;
}

void TerminationSignals::Drain()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(reader_.Get(), bytes, sizeof bytes)) > 0) {
        signalWaiting = false;
        for (ssize_t i = 0; i < n; ++i)
            arrived_(bytes[i]);
    }
}

BlockingCall::BlockingCall() noexcept : counted_(onLoopThread)
{
    if (!counted_)
        return;
    if (blockingCalls++ == 0 && signalWaiting) {
        const unsigned char look = kLook;
        [[maybe_unused]] const ssize_t n = ::write(watchEnd, &look, 1);
    }
}

BlockingCall::~BlockingCall()
{
    if (counted_)
        --blockingCalls;
}

void SetCleanupBeforeEnding(void (*cleanup)() noexcept)
{
    cleanupBeforeEnding = cleanup;
}

sigset_t TerminationSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kTerminationSignals)
        sigaddset(&set, signalNumber);
    return set;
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

void IgnoreFileSizeSignal()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
