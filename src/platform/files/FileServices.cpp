#include "platform/files/FileServices.h"

#include "platform/files/Paths.h"
#include "platform/files/Drives.h"
#include "platform/files/Filesystems.h"
#include "platform/process/Signals.h"
#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"
#include "platform/files/TestFileOpen.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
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

// What stands between a non-cached transfer and the disk.
using Route = DirectRoute;

Route RouteOf(int fd)
{
    return FilesystemOf(fd).Row->Route;
}

// One transfer, tried again when a signal interrupts it; its failure raised.
template <class Call> std::size_t Transferred(Call call, IoOp op)
{
    ssize_t n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseLastError(op);
    return std::size_t(n);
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
            RaiseError(opening.error, IoOp::Other);
        return std::move(opening.fd);
    }
    int error = 0;
    FileDescriptor fd(OpenResolved(name, OpenFlags(kind), error));
    if (error < 0)
        throw EInOutError(IoCode::InvalidDrive);
    if (!fd.Valid())
        RaiseError(error, IoOp::Other);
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
    const PathParts parts = SplitPath(*path);
    const std::string folder(parts.Folder);
    const std::string_view file = parts.Name;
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

std::size_t CachedWrite(int fd, const void* buffer, std::size_t count)
{
    return Transferred([&] { return ::write(fd, buffer, count); }, IoOp::Write);
}

std::size_t CachedReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset)
{
    return Transferred([&] { return ::pread(fd, buffer, count, offset); }, IoOp::Read);
}

std::size_t CachedWriteAt(int fd, const void* buffer, std::size_t count, std::int64_t offset)
{
    return Transferred([&] { return ::pwrite(fd, buffer, count, offset); }, IoOp::Write);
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
        RaiseError(error, IoOp::Write);
}

FileDescriptor DirectOpen(std::string_view name, OpenKind kind, DirectRefusal& refusal, std::string* driver)
{
    refusal = DirectRefusal::None;
    const auto path = ResolveName(name);
    if (!path)
        throw EInOutError(IoCode::InvalidDrive);
    FileDescriptor fd;
    int error = 0;
    if (IsTestFile(kind)) {
        // Something not ours at the name refuses the run as on the cached
        // path, before a byte moves.
        TestFileOpening opening = OpenTestFileAt(*path, kind == OpenKind::CreateTestFile, true);
        if (!opening.refusal.isEmpty())
            throw EInOutError(IoCode::AccessDenied, opening.refusal);
        fd = std::move(opening.fd);
        error = opening.error;
    } else {
        fd = FileDescriptor(OpenResolved(name, OpenFlags(kind) | O_DIRECT | O_SYNC, error));
    }
    // EINVAL is O_DIRECT refused; ramfs refuses it too.
    if (error == EINVAL) {
        const bool memory = FilesystemAt(*path).Row->Route == Route::Memory;
        refusal = memory ? DirectRefusal::MemoryFilesystem : DirectRefusal::NoDirectIo;
        return fd;
    }
    if (!fd.Valid())
        RaiseError(error, IoOp::Other);
    const Route route = RouteOf(fd.Get());
    if (route == Route::Memory || route == Route::DriverCache) {
        refusal = route == Route::Memory ? DirectRefusal::MemoryFilesystem : DirectRefusal::DriverCache;
        if (driver)
            *driver = FilesystemOf(fd.Get()).Type;
        fd.Reset();
    }
    return fd;
}

bool ReadsFromDriverCache(int fd, std::string* driver)
{
    const FilesystemOfFile filesystem = FilesystemOf(fd);
    if (filesystem.Row->Route != Route::DriverCachedReads)
        return false;
    if (driver)
        *driver = filesystem.Type;
    return true;
}

std::size_t DirectRead(int fd, void* buffer, std::size_t count, std::int64_t offset)
{
    return CachedReadAt(fd, buffer, count, offset);
}

namespace {

// The whole count from `write(done, left)`, or EInOutError. A short write is
// tried once more for the rest, whose failure then names the cause (EFBIG,
// EDQUOT, ENOSPC); still short, it is "Disk full".
template <class Write> void WholeCount(std::size_t count, Write write)
{
    std::size_t done = write(std::size_t(0), count);
    if (done < count)
        done += write(done, count - done);
    if (done < count)
        throw EInOutError(IoCode::DiskFull);
}

} // namespace

void WriteWhole(int fd, const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    WholeCount(count, [&](std::size_t done, std::size_t left) { return CachedWrite(fd, bytes + done, left); });
}

void WriteWholeAt(int fd, const void* buffer, std::size_t count, std::int64_t offset)
{
    const auto* bytes = static_cast<const char*>(buffer);
    WholeCount(count, [&](std::size_t done, std::size_t left) {
        return CachedWriteAt(fd, bytes + done, left, offset + std::int64_t(done));
    });
}

void DirectWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset)
{
    WriteWholeAt(fd, buffer, count, offset);
}

void DirectClose(FileDescriptor& fd)
{
    CachedClose(fd);
}

std::int64_t QueryFreeSpace(const std::string& folder)
{
    constexpr auto unknown = std::numeric_limits<std::int64_t>::max();
    if (folder.empty())
        return -1;
    // Its filesystem is gone: the bare folder's space says nothing, and the
    // open that follows reports the drive as invalid.
    if (const Drive* drive = DriveOfFolder(folder); drive && !DriveInPlace(*drive))
        return unknown;
    struct statvfs info {};
    {
        const BlockingCall mayHang;
        if (::statvfs(folder.c_str(), &info) != 0)
            return -1;
    }
    // No size at all (fusefat reports 0 blocks): its free space is not
    // known, and the writes will tell if it runs out.
    if (info.f_blocks == 0)
        return unknown;
    const unsigned long long bytes = (unsigned long long)info.f_bavail * info.f_frsize;
    return bytes > (unsigned long long)unknown ? unknown : std::int64_t(bytes);
}

void SettleFilesystemOf(std::string_view name)
{
    const auto path = ResolveName(name);
    if (!path)
        return;
    const std::string folder(SplitPath(*path).Folder);
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        ::syncfs(fd.Get());
}

} // namespace platform
