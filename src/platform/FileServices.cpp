#include "FileServices.h"

#include "Drives.h"
#include "Exceptions.h"
#include "IoErrors.h"
#include "TestFileOpen.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

// The user's own files. Opened without blocking: a FIFO chosen as a data
// file or as a report must not hang the window in open(2) or in a transfer.
int OpenFlags(OpenKind kind)
{
    return kind == OpenKind::CreateUserFile ? O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK : O_RDONLY | O_NONBLOCK;
}

bool IsTestFile(OpenKind kind)
{
    return kind == OpenKind::CreateTestFile || kind == OpenKind::OpenTestFile;
}

// A file whose length is what it holds: a FIFO, a device or a file of
// /proc reads endlessly or more than its length, and would be measured
// by what it does not hold.
bool LengthIsContents(const struct stat& info)
{
    return S_ISREG(info.st_mode) && UseOfFilesystem(info.st_dev) != FilesystemUse::Interface;
}

// A user's file, also one that changed since it was chosen, must be such a
// file before a byte is read. False with errno set.
bool AcceptUserFile(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    if (!LengthIsContents(info)) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Memory filesystems take O_DIRECT on some kernels and then serve the
// "non-cached" passes from memory: no figure of theirs is a disk's.
bool BypassesCache(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    return info.f_type != TMPFS_MAGIC && info.f_type != RAMFS_MAGIC;
}

int OpenResolved(std::string_view name, int flags, int& error)
{
    const auto path = ResolveName(name);
    if (!path) {
        error = -1;
        return -1;
    }
    int fd;
    do
        fd = ::open(path->c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    error = fd < 0 ? errno : 0;
    return fd;
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        Reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileDescriptor::Reset() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int FileDescriptor::Close() noexcept
{
    if (fd_ < 0)
        return EBADF;
    const int result = ::close(fd_);
    fd_ = -1;
    // close(2) must not be retried on EINTR: the descriptor is gone either way.
    return result == 0 || errno == EINTR ? 0 : errno;
}

FileDescriptor CachedOpen(std::string_view name, OpenKind kind)
{
    if (IsTestFile(kind)) {
        const auto path = ResolveName(name);
        if (!path)
            throw EInOutError(IoCode::InvalidDrive);
        TestFileOpening opening = OpenTestFileAt(*path, kind == OpenKind::CreateTestFile, false);
        if (!opening.refusal.isEmpty())
            throw EInOutError(IoCode::AccessDenied, opening.refusal);
        if (!opening.fd.Valid())
            throw EInOutError(DosErrorFromErrno(opening.error, IoOp::Other));
        return std::move(opening.fd);
    }
    int error = 0;
    FileDescriptor fd(OpenResolved(name, OpenFlags(kind), error));
    if (error < 0)
        throw EInOutError(IoCode::InvalidDrive);
    if (!fd.Valid())
        throw EInOutError(DosErrorFromErrno(error, IoOp::Other));
    if (kind == OpenKind::OpenUserFile && !AcceptUserFile(fd.Get()))
        RaiseLastError(IoOp::Other);
    return fd;
}

bool NotARegularFile(std::string_view name)
{
    const auto path = ResolveName(name);
    struct stat info {};
    return path && ::stat(path->c_str(), &info) == 0 && !LengthIsContents(info);
}

int ReportNameProblem(std::string_view name)
{
    const auto path = ResolveName(name);
    if (!path)
        return ENOENT;
    struct stat info {};
    if (::stat(path->c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (errno != ENOENT)
        return errno;
    // A new file: its folder must take the name and let the user make it.
    const std::size_t slash = path->rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path->substr(0, slash);
    const std::string file = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    // /proc and the like let root pass access(2), then refuse the create.
    if (UseOfFilesystem(info.st_dev) != FilesystemUse::Storage)
        return EROFS;
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest > 0 && file.size() > std::size_t(longest))
        return ENAMETOOLONG;
    return ::access(folder.c_str(), W_OK) == 0 ? 0 : errno;
}

std::size_t CachedRead(int fd, void* buffer, std::size_t count)
{
    ssize_t n;
    do
        n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseLastError(IoOp::Read);
    return std::size_t(n);
}

std::size_t CachedWrite(int fd, const void* buffer, std::size_t count)
{
    ssize_t n;
    do
        n = ::write(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseLastError(IoOp::Write);
    return std::size_t(n);
}

std::int64_t CachedSeek(int fd, std::int64_t offset, int whence)
{
    const off_t position = ::lseek(fd, offset, whence);
    if (position < 0)
        RaiseLastError(IoOp::Other);
    return position;
}

std::int64_t CachedLength(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        RaiseLastError(IoOp::Other);
    return info.st_size;
}

void CachedClose(FileDescriptor& fd)
{
    // Deferred write-back errors surface here: count them as write faults.
    if (const int error = fd.Close())
        throw EInOutError(DosErrorFromErrno(error, IoOp::Write));
}

FileDescriptor DirectOpen(std::string_view name, OpenKind kind)
{
    FileDescriptor fd;
    if (IsTestFile(kind)) {
        const auto path = ResolveName(name);
        if (!path)
            return fd;
        // Not the non-cached path's silence: something not ours at the name
        // refuses the run as on the cached path, before a byte moves.
        TestFileOpening opening = OpenTestFileAt(*path, kind == OpenKind::CreateTestFile, true);
        if (!opening.refusal.isEmpty())
            throw EInOutError(IoCode::AccessDenied, opening.refusal);
        fd = std::move(opening.fd);
    } else {
        int error = 0;
        fd = FileDescriptor(OpenResolved(name, OpenFlags(kind) | O_DIRECT | O_SYNC, error));
    }
    if (fd.Valid() && !BypassesCache(fd.Get()))
        fd.Reset();
    return fd;
}

ssize_t DirectRead(int fd, void* buffer, std::size_t count)
{
    ssize_t n;
    do
        n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t DirectWrite(int fd, const void* buffer, std::size_t count)
{
    ssize_t n;
    do
        n = ::write(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n;
}

off_t DirectSeek(int fd, off_t offset)
{
    return ::lseek(fd, offset, SEEK_SET);
}

std::int32_t QueryFreeSpace(int driveNumber)
{
    if (driveNumber < 1 || driveNumber > 26)
        return -1;
    const Drive* drive = FindDrive(char('a' + driveNumber - 1));
    // Its filesystem is gone: the bare folder's space says nothing, and the
    // open that follows reports the drive as invalid.
    if (drive && !DriveInPlace(*drive))
        return std::numeric_limits<std::int32_t>::max();
    struct statvfs info {};
    if (!drive || ::statvfs(drive->Root.c_str(), &info) != 0)
        return -1;
    const unsigned long long bytes = (unsigned long long)info.f_bavail * info.f_frsize;
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    return bytes > (unsigned long long)max ? max : std::int32_t(bytes);
}

bool DeleteFileByName(std::string_view name)
{
    const auto path = ResolveName(name);
    return path && ::unlink(path->c_str()) == 0;
}

} // namespace platform
