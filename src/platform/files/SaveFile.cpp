#include "platform/files/SaveFile.h"

#include "platform/files/Paths.h"
#include "platform/files/FileServices.h"
#include "platform/files/HeldFolder.h"
#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"
#include "platform/process/Signals.h"

#include <QString>

#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void NotReplaced(std::string_view name, const char* why)
{
    throw EInOutError(IoCode::AccessDenied,
                      FileRefusal{QString::fromUtf8(name.data(), qsizetype(name.size())), QLatin1String(why)});
}

// Why an existing regular file is not the saver's to write, in place or by
// replacing it; nothing when it is.
std::optional<const char*> NotToBeReplaced(int folder, const struct stat& file)
{
    // Another name would keep the old contents, or be somebody else's file
    // that a link made in a folder of theirs leads to.
    if (file.st_nlink > 1)
        return "has other names (hard links): not replaced.";
    struct stat in {};
    if (::fstat(folder, &in) != 0)
        RaiseError(errno);
    const uid_t me = ::geteuid();
    if ((in.st_mode & S_ISVTX) && (in.st_mode & S_IWOTH) && file.st_uid != me && file.st_uid != in.st_uid)
        return "belongs to another user of a shared folder: not replaced.";
    return std::nullopt;
}

// The old file stays until the new one, complete and durable, takes its
// place with its owner, group and mode. False, with nothing left behind,
// when the new file cannot be given them or made beside it.
bool Replace(const WalkedName& at, const struct stat& old, const char* bytes, std::size_t size)
{
    const int folder = at.folder.Get();
    std::string temporary;
    FileDescriptor fd(MakeUniqueAt(folder, "." + at.name + ".", temporary, [](int in, const char* name) {
        return ::openat(in, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    struct stat made {};
    if (!fd.Valid() || ::fstat(fd.Get(), &made) != 0)
        return false;
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0 || ::fchmod(fd.Get(), old.st_mode & 07777) != 0) {
        RemoveIfStill(folder, temporary.c_str(), made);
        return false;
    }
    try {
        const UnfinishedFile unfinished(folder, temporary, fd.Get());
        WriteWhole(fd.Get(), bytes, size);
        // On the disk before the rename: a crash must not leave an empty
        // report where the old one was.
        if (::fsync(fd.Get()) != 0)
            RaiseError(errno, IoOp::Write);
        if (::renameat(folder, temporary.c_str(), folder, at.name.c_str()) != 0)
            RaiseError(errno, IoOp::Write);
        CachedClose(fd);
    } catch (...) {
        RemoveIfStill(folder, temporary.c_str(), made);
        throw;
    }
    return true;
}

void WriteInPlace(FileDescriptor& fd, const char* bytes, std::size_t size)
{
    const int status = ::fcntl(fd.Get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        RaiseError(errno);
    WriteWhole(fd.Get(), bytes, size);
    if (::ftruncate(fd.Get(), off_t(size)) != 0)
        RaiseError(errno, IoOp::Write);
    CachedClose(fd);
}

// False when a file appeared at the name meanwhile.
bool CreateNew(const WalkedName& at, const char* bytes, std::size_t size)
{
    const int folder = at.folder.Get();
    FileDescriptor fd(
        ::openat(folder, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.Valid() && errno == EEXIST)
        return false;
    if (!fd.Valid())
        RaiseError(errno);
    struct stat made {};
    if (::fstat(fd.Get(), &made) != 0)
        RaiseError(errno);
    try {
        const UnfinishedFile unfinished(folder, at.name, fd.Get());
        WriteWhole(fd.Get(), bytes, size);
        CachedClose(fd);
    } catch (...) {
        // No half report to be taken for results; and only the file made here.
        RemoveIfStill(folder, at.name.c_str(), made);
        throw;
    }
    return true;
}

void SaveAt(std::string_view name, const char* bytes, std::size_t size)
{
    // A second look only when the name changed under the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        WalkedName at;
        if (const int error = WalkToName(name, at))
            RaiseError(error);
        if (at.name.empty())
            RaiseError(EISDIR);
        struct stat old {};
        if (::fstatat(at.folder.Get(), at.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                RaiseError(errno);
            if (CreateNew(at, bytes, size))
                return;
            continue;
        }
        if (S_ISLNK(old.st_mode))
            continue; // made a link since the walk
        if (S_ISREG(old.st_mode) && !(old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
            NotReplaced(name, "is read-only: not replaced.");
        if (S_ISREG(old.st_mode))
            if (const auto why = NotToBeReplaced(at.folder.Get(), old))
                NotReplaced(name, *why);
        // Without blocking: a FIFO with no reader is refused at once. The
        // open is the check that this user may write the file.
        FileDescriptor fd(
            ::openat(at.folder.Get(), at.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.Valid())
            RaiseError(errno);
        struct stat opened {};
        if (::fstat(fd.Get(), &opened) != 0)
            RaiseError(errno);
        if (!SameFile(opened, old) || opened.st_nlink != old.st_nlink)
            continue; // replaced, or given another name, meanwhile
        if (!S_ISREG(opened.st_mode)) {
            WriteWhole(fd.Get(), bytes, size); // a device, as it is
            CachedClose(fd);
            return;
        }
        if (Replace(at, old, bytes, size))
            return;
        WriteInPlace(fd, bytes, size);
        return;
    }
    NotReplaced(name, "changed while it was being saved.");
}

} // namespace

void SaveWholeFile(std::string_view name, const char* bytes, std::size_t size)
{
    try {
        SaveAt(name, bytes, size);
    } catch (EInOutError& e) {
        e.Locate(QString::fromUtf8(name.data(), qsizetype(name.size())));
        throw;
    }
}

} // namespace platform
