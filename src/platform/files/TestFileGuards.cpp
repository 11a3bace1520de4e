#include "platform/files/TestFileGuards.h"

#include "platform/files/Drives.h"
#include "platform/files/Filesystems.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

// Plain data, readable from a signal handler or an exit handler. The pin is
// a bare descriptor for that reason: no destructor may run there.
struct CreatedFile {
    char path[PATH_MAX];
    volatile std::sig_atomic_t pin = -1;
};
CreatedFile created{};

struct ClaimedFolder {
    dev_t device = 0;
    ino_t inode = 0;
    bool reachesEveryRun = false;
    const TestFileClaim* claim = nullptr;
};
// The claims this process holds: a run's, and a test's or the bench's beside it.
std::vector<ClaimedFolder>& Claimed()
{
    static std::vector<ClaimedFolder> claimed;
    return claimed;
}

QtMessageHandler previousHandler = nullptr;
std::terminate_handler previousTerminate = nullptr;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RemoveAtExit()
{
    RemoveCreatedFile();
}

// A fatal Qt message aborts the program; the test file goes first.
void FatalMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
        RemoveCreatedFile();
    if (previousHandler)
        previousHandler(type, context, message);
}

void Terminate()
{
    RemoveCreatedFile();
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

// Every way out of the program but a signal's: exit() (the X connection
// lost ends the program so), a Qt fatal, an escaped exception.
void InstallExitCleanup()
{
    static const bool installed = [] {
        std::atexit(RemoveAtExit);
        previousHandler = qInstallMessageHandler(FatalMessageHandler);
        previousTerminate = std::set_terminate(Terminate);
        return true;
    }();
    (void)installed;
}

// Network filesystems keep a directory's flock in the client's kernel: it
// never reaches the server, so a run on another machine does not see it.
// (Their regular files' locks do travel, as byte-range locks.)
bool LockStaysOnThisMachine(int folder)
{
    return FilesystemOf(folder).Row->Locks == LockScope::ThisMachine;
}

} // namespace

bool PinCreatedFile(int fd, const std::string& path) noexcept
{
    InstallExitCleanup();
    ForgetCreatedFile();
    if (path.size() >= sizeof created.path)
        return false;
    const int pin = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pin < 0)
        return false;
    struct stat made {};
    struct stat pinned {};
    if (::fstat(fd, &made) != 0 || ::fstat(pin, &pinned) != 0 || !SameFile(made, pinned)) {
        ::close(pin);
        return false;
    }
    std::memcpy(created.path, path.c_str(), path.size() + 1);
    created.pin = pin;
    return true;
}

bool HasPinAt(const std::string& path) noexcept
{
    return created.pin >= 0 && path == created.path;
}

bool IsPinnedFile(const std::string& path, const struct stat& info) noexcept
{
    struct stat pinned {};
    return created.pin >= 0 && path == created.path && ::fstat(created.pin, &pinned) == 0 && SameFile(info, pinned);
}

void ForgetCreatedFile() noexcept
{
    const int pin = created.pin;
    created.pin = -1;
    if (pin >= 0)
        ::close(pin);
}

Removal RemoveCreatedFile() noexcept
{
    const int pin = created.pin;
    if (pin < 0)
        return Removal::None;
    created.pin = -1;
    Removal result = Removal::None;
    struct stat pinned {};
    struct stat now {};
    if (::fstat(pin, &pinned) == 0) {
        if (::lstat(created.path, &now) == 0 && SameFile(now, pinned) && ::unlink(created.path) == 0)
            result = Removal::Removed;
        // Not removed: ours is still somewhere while it has a link.
        else if (::fstat(pin, &pinned) == 0 && pinned.st_nlink > 0)
            result = Removal::Kept;
    }
    ::close(pin);
    return result;
}

Removal RemoveCreatedFileAt(const std::string& path) noexcept
{
    if (created.pin < 0 || path != created.path)
        return Removal::None;
    return RemoveCreatedFile();
}

TestFileClaim::TestFileClaim(std::string_view name)
{
    const auto path = ResolveName(name);
    if (!path)
        return;
    const std::size_t slash = path->rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path->substr(0, slash);
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        state_ = errno == ENOENT || errno == ENOTDIR ? NotNeeded : Unavailable;
        return;
    }
    int result;
    do
        result = ::flock(dir.Get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        state_ = errno == EWOULDBLOCK ? Taken : Unavailable;
        return;
    }
    struct stat info {};
    if (::fstat(dir.Get(), &info) != 0) {
        state_ = Unavailable;
        return;
    }
    state_ = LockStaysOnThisMachine(dir.Get()) ? HeldHere : Held;
    Claimed().push_back({info.st_dev, info.st_ino, state_ == Held, this});
    folder_ = std::move(dir);
}

TestFileClaim::~TestFileClaim()
{
    std::erase_if(Claimed(), [this](const ClaimedFolder& c) { return c.claim == this; });
}

bool NoLiveRunIn(const struct stat& folder) noexcept
{
    return std::any_of(Claimed().begin(), Claimed().end(), [&folder](const ClaimedFolder& c) {
        return c.reachesEveryRun && c.device == folder.st_dev && c.inode == folder.st_ino;
    });
}

} // namespace platform
