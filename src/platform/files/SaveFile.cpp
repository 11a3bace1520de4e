#include "platform/files/SaveFile.h"

#include "platform/process/Exceptions.h"
#include "platform/files/FileServices.h"
#include "platform/process/IoErrors.h"
#include "platform/process/Signals.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit

std::deque<std::string> Components(std::string_view path)
{
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The name with every symbolic link on the way resolved, each one checked:
// a link that another user planted must not lead a save (by root, say) to
// a file of a third. A name that does not exist yet resolves as far as it
// does; what is left is made by the save or fails there.
std::string ResolveTrustedLinks(std::string_view name)
{
    std::string start;
    if (!name.starts_with('/')) {
        char here[PATH_MAX];
        if (!::getcwd(here, sizeof here))
            RaiseError(errno);
        start = here;
    }
    std::deque<std::string> pending = Components(start + "/" + std::string(name));
    std::string done;
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            done = Parent(done);
            continue;
        }
        const std::string candidate = done + "/" + part;
        struct stat link {};
        if (::lstat(candidate.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            done = candidate;
            continue;
        }
        if (++links > kMaxLinks)
            RaiseError(ELOOP);
        struct stat target {};
        const bool trusted =
            link.st_uid == ::geteuid() || (::stat(candidate.c_str(), &target) == 0 && target.st_uid == link.st_uid);
        if (!trusted)
            throw EInOutError(IoCode::AccessDenied);
        char text[PATH_MAX];
        const ssize_t length = ::readlink(candidate.c_str(), text, sizeof text);
        if (length < 0 || std::size_t(length) >= sizeof text)
            RaiseError(length < 0 ? errno : ENAMETOOLONG);
        const std::string_view contents(text, std::size_t(length));
        if (contents.starts_with('/'))
            done.clear();
        std::deque<std::string> inserted = Components(contents);
        pending.insert(pending.begin(), inserted.begin(), inserted.end());
    }
    return done.empty() ? "/" : done;
}

void WriteAll(int fd, const char* bytes, std::size_t size)
{
    if (CachedWrite(fd, bytes, size) != size)
        throw EInOutError(IoCode::DiskFull);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The old report stays until the new one, complete and durable, takes its
// place with its owner, group and mode. False, with nothing left behind,
// when the new file cannot be given them or made beside it.
bool Replace(const std::string& path, const struct stat& old, const char* bytes, std::size_t size)
{
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.Valid())
        return false;
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0 || ::fchmod(fd.Get(), old.st_mode & 07777) != 0) {
        fd.Reset();
        ::unlink(name.c_str());
        return false;
    }
    try {
        const UnfinishedFile unfinished(fd.Get(), name);
        WriteAll(fd.Get(), bytes, size);
        // On the disk before the rename: a crash must not leave an empty
        // report where the old one was.
        if (::fsync(fd.Get()) != 0)
            RaiseError(errno, IoOp::Write);
        CachedClose(fd);
        if (::rename(name.c_str(), path.c_str()) != 0)
            RaiseError(errno, IoOp::Write);
    } catch (...) {
        fd.Reset();
        ::unlink(name.c_str());
        throw;
    }
    return true;
}

void WriteInPlace(FileDescriptor& fd, const char* bytes, std::size_t size)
{
    WriteAll(fd.Get(), bytes, size);
    if (::ftruncate(fd.Get(), off_t(size)) != 0)
        RaiseError(errno, IoOp::Write);
    CachedClose(fd);
}

// False when a file appeared at the name meanwhile.
bool CreateNew(const std::string& path, const char* bytes, std::size_t size)
{
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid() && errno == EEXIST)
        return false;
    if (!fd.Valid())
        RaiseError(errno);
    struct stat made {};
    ::fstat(fd.Get(), &made);
    try {
        const UnfinishedFile unfinished(fd.Get(), path);
        WriteAll(fd.Get(), bytes, size);
        CachedClose(fd);
    } catch (...) {
        // No half report to be taken for results; and only the file made here.
        fd.Reset();
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && SameFile(now, made))
            ::unlink(path.c_str());
        throw;
    }
    return true;
}

} // namespace

void SaveWholeFile(std::string_view name, const char* bytes, std::size_t size)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string path = ResolveTrustedLinks(name);
        struct stat old {};
        if (::lstat(path.c_str(), &old) != 0) {
            if (errno != ENOENT)
                RaiseError(errno);
            if (CreateNew(path, bytes, size))
                return;
            continue;
        }
        if (S_ISREG(old.st_mode) && !(old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
            throw EInOutError(IoCode::AccessDenied);
        // Without blocking: a FIFO with no reader is refused at once.
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.Valid())
            RaiseError(errno);
        struct stat opened {};
        if (::fstat(fd.Get(), &opened) != 0)
            RaiseError(errno);
        if (!SameFile(opened, old))
            continue; // replaced meanwhile: looked at again
        if (!S_ISREG(opened.st_mode)) {
            WriteAll(fd.Get(), bytes, size); // a device, as it is
            CachedClose(fd);
            return;
        }
        // Another name for the same file would keep the old report.
        if (old.st_nlink == 1 && Replace(path, old, bytes, size))
            return;
        const int status = ::fcntl(fd.Get(), F_GETFL);
        if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0)
            RaiseError(errno);
        WriteInPlace(fd, bytes, size);
        return;
    }
    throw EInOutError(IoCode::AccessDenied);
}

} // namespace platform
