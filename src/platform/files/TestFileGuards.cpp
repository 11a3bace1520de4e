#include "platform/files/TestFileGuards.h"

#include "platform/files/Paths.h"
#include "platform/files/Drives.h"
#include "platform/files/Filesystems.h"
#include "platform/files/HeldFolder.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform {
namespace {

// Plain data, readable from a signal handler or an exit handler: written
// while `pinned` is 0 and published by its store; whoever exchanges it back
// to 0 owns the two descriptors. Bare descriptors for that reason: no
// destructor may run there.
static_assert(std::atomic<int>::is_always_lock_free);
struct CreatedFile {
    char path[PATH_MAX];
    char name[NAME_MAX + 1];
    int folder = -1;
    int pin = -1;
    std::atomic<int> pinned{0};
};
CreatedFile created{};

QtMessageHandler previousHandler = nullptr;
std::terminate_handler previousTerminate = nullptr;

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

// Takes the pinned file's descriptors over; false when none is pinned.
bool TakePin(int& folder, int& pin) noexcept
{
    if (!created.pinned.exchange(0, std::memory_order_acq_rel))
        return false;
    folder = created.folder;
    pin = created.pin;
    return true;
}

// Network filesystems may keep a lock in the client's kernel, where a run
// on another machine does not see it. (NFS and SMB pass a regular file's
// locks on as byte-range locks, unless mounted with local locks; FUSE may
// be anything. Cluster filesystems such as Ceph, GFS2 and OCFS2 pass locks
// on to the cluster.)
bool LockStaysOnThisMachine(int folder)
{
    return FilesystemOf(folder).Row->Locks == LockScope::ThisMachine;
}

// The locked test file put in place at name in one step, so that no run
// ever sees it unlocked there: made without a name (O_TMPFILE) or under a
// temporary one, locked, then linked or renamed to its name, never over a
// file there. The descriptor, or -1 with errno (EEXIST: a file is at the
// name).
int MakeLockedAt(int folder, const char* name)
{
    // FUSE servers that know their files by name (bindfs, exfat-fuse) give a
    // second name an inode of its own, which the lock does not reach.
    struct statfs fs {};
    const bool byName = ::fstatfs(folder, &fs) != 0 || fs.f_type == FUSE_SUPER_MAGIC;
    if (const int unnamed = byName ? -1 : ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); unnamed >= 0) {
        FileDescriptor fd(unnamed);
        if (::flock(fd.Get(), LOCK_EX) != 0)
            return -1;
        // By descriptor where the process may (CAP_DAC_READ_SEARCH), else
        // through its own entry in /proc.
        int linked = ::linkat(fd.Get(), "", folder, name, AT_EMPTY_PATH);
        if (linked != 0 && errno == ENOENT) {
            char own[32];
            std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd.Get());
            linked = ::linkat(AT_FDCWD, own, folder, name, AT_SYMLINK_FOLLOW);
        }
        return linked == 0 ? fd.Release() : -1;
    }
    // No O_TMPFILE here (FUSE, FAT, NFS): a temporary name beside it.
    std::string temporary;
    FileDescriptor fd(MakeUniqueAt(folder, "." + std::string(name) + ".", temporary, [](int in, const char* made) {
        return ::openat(in, made, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!fd.Valid())
        return -1;
    const char* const made = temporary.c_str();
    int placed = ::flock(fd.Get(), LOCK_EX) == 0 ? ::renameat2(folder, made, folder, name, RENAME_NOREPLACE) : -1;
    // Without RENAME_NOREPLACE (NFS): a second name, then the temporary one goes.
    if (placed != 0 && errno == EINVAL && !byName && ::linkat(folder, made, folder, name, 0) == 0) {
        RemoveIfStill(folder, made, fd.Get());
        placed = 0;
    }
    const int error = errno;
    if (placed == 0)
        return fd.Release();
    RemoveIfStill(folder, made, fd.Get());
    if (error == EEXIST || (error != EINVAL && error != EPERM && error != EOPNOTSUPP && error != ENOSYS)) {
        errno = error;
        return -1;
    }
    // Neither (FUSE, SMB): made at the name and locked at once. A run that
    // looks in between may take it for a leftover and remove it; this run
    // then finds its name replaced, and stops. No two runs write one file.
    fd = FileDescriptor(::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid() || ::flock(fd.Get(), LOCK_EX) != 0)
        return -1;
    return fd.Release();
}

std::optional<std::string> removedLeftover;

} // namespace

bool HasPinAt(const std::string& path) noexcept
{
    return created.pinned.load(std::memory_order_acquire) && path == created.path;
}

int PinnedFolder() noexcept
{
    return created.pinned.load(std::memory_order_acquire) ? created.folder : -1;
}

const char* PinnedName() noexcept
{
    return created.name;
}

bool IsPinnedFile(const struct stat& info) noexcept
{
    struct stat pinned {};
    return created.pinned.load(std::memory_order_acquire) && ::fstat(created.pin, &pinned) == 0 &&
           SameFile(info, pinned);
}

void ForgetCreatedFile() noexcept
{
    int folder = -1, pin = -1;
    if (!TakePin(folder, pin))
        return;
    ::close(pin);
    ::close(folder);
}

void EmptyCreatedFile() noexcept
{
    if (!created.pinned.load(std::memory_order_acquire))
        return;
    [[maybe_unused]] const int cut = ::ftruncate(created.pin, 0);
}

bool OthersMayReadCreatedFile() noexcept
{
    struct stat info {};
    if (!created.pinned.load(std::memory_order_acquire) || ::fstat(created.pin, &info) != 0)
        return false;
    return info.st_uid != ::geteuid() || (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

Removal RemoveCreatedFile() noexcept
{
    int folder = -1, pin = -1;
    if (!TakePin(folder, pin))
        return Removal::None;
    Removal result = Removal::None;
    struct stat pinned {};
    struct stat now {};
    if (::fstat(pin, &pinned) == 0) {
        const bool atItsName = ::fstatat(folder, created.name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, pinned);
        if (atItsName && ::unlinkat(folder, created.name, 0) == 0)
            result = pinned.st_nlink > 1 ? Removal::SecondName : Removal::Removed;
        else if (atItsName)
            result = Removal::Kept;
        // Renamed, or linked and its name removed: it lives on elsewhere.
        else if (::fstat(pin, &pinned) == 0 && pinned.st_nlink > 0)
            result = Removal::SecondName;
    } else {
        // The filesystem no longer answers for it (a FUSE daemon that died:
        // ENOTCONN): whatever it wrote stays on the disk below.
        result = Removal::Kept;
    }
    ::close(pin);
    ::close(folder);
    return result;
}

Removal RemoveCreatedFileAt(const std::string& path) noexcept
{
    if (!HasPinAt(path))
        return Removal::None;
    return RemoveCreatedFile();
}

const char* WhyNotOurs(const struct stat& info) noexcept
{
    const struct {
        bool matches;
        const char* why;
    } refusals[] = {
        {S_ISLNK(info.st_mode), "is a symbolic link."},
        {S_ISDIR(info.st_mode), "is a folder."},
        {S_ISFIFO(info.st_mode), "is a FIFO."},
        {S_ISSOCK(info.st_mode), "is a socket."},
        {S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode), "is a device."},
        {!S_ISREG(info.st_mode), "is not a regular file."},
        {info.st_uid != ::geteuid(), "belongs to another user."},
        {!(info.st_mode & S_IWUSR), "is read-only."},
    };
    for (const auto& refusal : refusals)
        if (refusal.matches)
            return refusal.why;
    return nullptr;
}

std::optional<std::string> TakeRemovedLeftover()
{
    return std::exchange(removedLeftover, std::nullopt);
}

TestFileClaim::TestFileClaim(std::string_view name)
{
    const auto path = ResolveName(name);
    if (!path) {
        error_ = ENOENT;
        return;
    }
    path_ = *path;
    WalkedName at;
    if (const int error = WalkToParent(path_, at)) {
        error_ = error;
        return;
    }
    if (at.name.empty()) {
        error_ = EISDIR;
        return;
    }
    folder_ = std::move(at.folder);
    name_ = std::move(at.name);
    Look();
}

TestFileClaim::~TestFileClaim() = default;

void TestFileClaim::Look()
{
    leftover_.Reset();
    leftoverBytes_ = 0;
    const bool everyRun = !LockStaysOnThisMachine(folder_.Get());
    struct stat info {};
    if (::fstatat(folder_.Get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error_ = errno;
        state_ = errno == ENOENT ? everyRun ? Held : HeldHere : Unavailable;
        return;
    }
    const auto inTheWay = [this](const char* why) {
        state_ = InTheWay;
        refusal_ = FileRefusal::Of(path_, why);
    };
    if (const char* why = WhyNotOurs(info))
        return inTheWay(why);
    // Never blocking on a FIFO put in its place; for writing where this
    // user may only write it.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int opening = ::openat(folder_.Get(), name_.c_str(), O_RDONLY | kFlags);
    if (opening < 0 && errno == EACCES)
        opening = ::openat(folder_.Get(), name_.c_str(), O_WRONLY | kFlags);
    FileDescriptor fd(opening);
    if (!fd.Valid() && errno == ENOENT) {
        state_ = everyRun ? Held : HeldHere; // gone meanwhile
        return;
    }
    if (!fd.Valid() && errno != ELOOP && errno != ENXIO) {
        error_ = errno;
        state_ = Unavailable;
        return;
    }
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !SameFile(opened, info))
        return inTheWay("was replaced by another file.");
    int locked;
    do
        locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        state_ = Taken;
        return;
    }
    // A file no lock can tell about, or one that a run on another machine
    // may hold: it may be a live run's.
    if (locked != 0 || !everyRun)
        return inTheWay("may be in use by another benchmark run.");
    state_ = Held;
    leftover_ = std::move(fd);
    leftoverBytes_ = std::int64_t(info.st_blocks) * 512;
}

int TestFileClaim::Make()
{
    InstallExitCleanup();
    // Twice at most: a run that made its file and died meanwhile left one more leftover.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (state_ == Unavailable)
            return error_;
        if (state_ != Held && state_ != HeldHere)
            return EEXIST;
        if (leftover_.Valid()) {
            struct stat held {};
            struct stat now {};
            if (::fstat(leftover_.Get(), &held) != 0 ||
                ::fstatat(folder_.Get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, now)) {
                Look(); // gone or replaced meanwhile
                continue;
            }
            // A read-only filesystem, say: its own error, not a guess at a run.
            if (::unlinkat(folder_.Get(), name_.c_str(), 0) != 0)
                return errno;
            removedLeftover = path_;
            leftover_.Reset();
        }
        FileDescriptor made(MakeLockedAt(folder_.Get(), name_.c_str()));
        if (!made.Valid() && errno == EEXIST) {
            Look();
            continue;
        }
        if (!made.Valid())
            return errno;
        const int folder = ::fcntl(folder_.Get(), F_DUPFD_CLOEXEC, 0);
        if (folder < 0 || path_.size() >= sizeof created.path || name_.size() >= sizeof created.name) {
            const int error = folder < 0 ? errno : ENAMETOOLONG;
            RemoveIfStill(folder_.Get(), name_.c_str(), made.Get());
            if (folder >= 0)
                ::close(folder);
            return error;
        }
        ForgetCreatedFile();
        std::memcpy(created.path, path_.c_str(), path_.size() + 1);
        std::memcpy(created.name, name_.c_str(), name_.size() + 1);
        created.folder = folder;
        created.pin = made.Release();
        created.pinned.store(1, std::memory_order_release);
        return 0;
    }
    return state_ == Taken || state_ == InTheWay ? EEXIST : EAGAIN;
}

} // namespace platform
