#include "platform/files/TestFileOpen.h"

#include "platform/files/TestFileGuards.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kDirectFlags = O_DIRECT | O_SYNC;

std::optional<std::string> removedLeftover;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString Reason(const std::string& path, const char* why)
{
    return QString::fromStdString(path) + QLatin1Char(' ') + QLatin1String(why);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why the file that `info` describes is none of the program's, which are
// regular, of the user who runs it, and writable by that user; null when it
// may be one.
const char* NotOurs(const struct stat& info)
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

FoundAtName Judge(const std::string& path, const struct stat& info)
{
    if (const char* why = NotOurs(info))
        return {FoundAtName::InTheWay, 0, Reason(path, why)};
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) == 0 && NoLiveRunIn(folder))
        return {FoundAtName::Leftover, std::int64_t(info.st_blocks) * 512, {}};
    // Without a claim that every run sees, this may be a live run's file.
    return {FoundAtName::InTheWay, 0, Reason(path, "may be in use by another benchmark run.")};
}

TestFileOpening Failed(int error)
{
    TestFileOpening opening;
    opening.error = error;
    return opening;
}

TestFileOpening Refused(QString reason)
{
    TestFileOpening opening;
    opening.refusal = std::move(reason);
    return opening;
}

// Removes a leftover, looked at once more through a descriptor of its own:
// 0 when it is gone, -1 when it is no longer a leftover, else the errno.
int RemoveLeftover(const std::string& path)
{
    const FileDescriptor held(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    struct stat now {};
    if (!held.Valid() || ::fstat(held.Get(), &info) != 0 || Judge(path, info).kind != FoundAtName::Leftover)
        return -1;
    if (::lstat(path.c_str(), &now) != 0 || !SameFile(now, info))
        return -1;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Opens the file that `expected` describes, at path, without following a
// link and without blocking on a FIFO swapped in meanwhile; then it blocks
// as the transfers expect.
TestFileOpening OpenExpected(const std::string& path, const struct stat& expected, int flags)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    TestFileOpening opening;
    opening.fd = FileDescriptor(fd);
    struct stat info {};
    if (!opening.fd.Valid())
        return Failed(errno);
    if (::fstat(fd, &info) != 0)
        return Failed(errno);
    if (!SameFile(info, expected))
        return Refused(Reason(path, "was replaced by another file."));
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return Failed(errno);
    return opening;
}

TestFileOpening Open(const std::string& path, bool direct)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Failed(errno);
    if (HasPinAt(path)) {
        if (!IsPinnedFile(path, info)) {
            const char* why = NotOurs(info);
            return Refused(Reason(path, why ? why : "was replaced by another file."));
        }
    } else if (const char* why = NotOurs(info)) {
        return Refused(Reason(path, why));
    }
    return OpenExpected(path, info, direct ? kDirectFlags : 0);
}

TestFileOpening Create(const std::string& path, bool direct)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && IsPinnedFile(path, info)) {
        // The run's own, from an earlier pass: cut to zero as a new file.
        TestFileOpening own = OpenExpected(path, info, direct ? kDirectFlags : 0);
        if (own.fd.Valid() && ::ftruncate(own.fd.Get(), 0) != 0)
            return Failed(errno);
        return own;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
        do
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        FileDescriptor made(fd);
        if (made.Valid()) {
            if (!PinCreatedFile(made.Get(), path)) {
                // No descriptor left to pin it (EMFILE): not left behind.
                const int error = errno;
                struct stat mine {};
                if (::fstat(made.Get(), &mine) == 0 && ::lstat(path.c_str(), &info) == 0 && SameFile(mine, info)) {
                    ::unlink(path.c_str());
                    return Failed(error);
                }
                return Refused(Reason(path, "was replaced by another file."));
            }
            if (!direct) {
                TestFileOpening opening;
                opening.fd = std::move(made);
                return opening;
            }
            // O_DIRECT on a filesystem that refuses it fails only after the
            // create: the file is made without it, pinned, then opened so.
            struct stat madeInfo {};
            if (::fstat(made.Get(), &madeInfo) != 0)
                return Failed(errno);
            made.Reset();
            return OpenExpected(path, madeInfo, kDirectFlags);
        }
        if (errno != EEXIST)
            return Failed(errno);
        if (::lstat(path.c_str(), &info) != 0)
            continue; // gone meanwhile
        const FoundAtName found = Judge(path, info);
        if (found.kind != FoundAtName::Leftover)
            return Refused(found.reason);
        if (attempt > 0)
            break;
        // A read-only filesystem, say: its own error, not a guess at a run.
        if (const int error = RemoveLeftover(path); error > 0)
            return Failed(error);
        else if (error == 0)
            removedLeftover = path;
    }
    return Refused(Reason(path, "may be in use by another benchmark run."));
}

} // namespace

FoundAtName LookAtTestFileName(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || IsPinnedFile(path, info))
        return {};
    return Judge(path, info);
}

TestFileOpening OpenTestFileAt(const std::string& path, bool create, bool direct)
{
    return create ? Create(path, direct) : Open(path, direct);
}

std::optional<std::string> TakeRemovedLeftover()
{
    return std::exchange(removedLeftover, std::nullopt);
}

} // namespace platform
