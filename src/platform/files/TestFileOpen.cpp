#include "platform/files/TestFileOpen.h"

#include "platform/files/Paths.h"
#include "platform/files/HeldFolder.h"
#include "platform/files/TestFileGuards.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kDirectFlags = O_DIRECT | O_SYNC;

TestFileOpening Failed(int error)
{
    TestFileOpening opening;
    opening.error = error;
    return opening;
}

TestFileOpening Refused(FileRefusal reason)
{
    TestFileOpening opening;
    opening.refusal = std::move(reason);
    return opening;
}

// Opens name in folder while it is the file that `expected` describes,
// without following a link and without blocking on a FIFO swapped in
// meanwhile; then it blocks as the transfers expect.
TestFileOpening OpenExpected(const std::string& path, int folder, const char* name, const struct stat& expected,
                             int flags)
{
    int fd;
    do
        fd = ::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    TestFileOpening opening;
    opening.fd = FileDescriptor(fd);
    struct stat info {};
    if (!opening.fd.Valid())
        return Failed(errno);
    if (::fstat(fd, &info) != 0)
        return Failed(errno);
    if (!SameFile(info, expected))
        return Refused(FileRefusal::Of(path, "was replaced by another file."));
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return Failed(errno);
    return opening;
}

// The run's own file, through the folder held since it was made.
TestFileOpening OpenPinned(const std::string& path, bool create, int flags)
{
    const int folder = PinnedFolder();
    const char* const name = PinnedName();
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Failed(errno);
    if (!IsPinnedFile(info)) {
        const char* why = WhyNotOurs(info);
        return Refused(FileRefusal::Of(path, why ? why : "was replaced by another file."));
    }
    TestFileOpening opening = OpenExpected(path, folder, name, info, flags);
    // Cut to zero as a new file.
    if (create && opening.fd.Valid() && ::ftruncate(opening.fd.Get(), 0) != 0)
        return Failed(errno);
    return opening;
}

// An open without a create before it, of a file that this process did not
// make: only a writable regular file of the user's.
TestFileOpening OpenUnpinned(const std::string& path, int flags)
{
    WalkedName at;
    if (const int error = WalkToParent(path, at))
        return Failed(error);
    struct stat info {};
    if (::fstatat(at.folder.Get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Failed(errno);
    if (const char* why = WhyNotOurs(info))
        return Refused(FileRefusal::Of(path, why));
    return OpenExpected(path, at.folder.Get(), at.name.c_str(), info, flags);
}

// A create with no file of this process's at path: as a run's claim makes it.
TestFileOpening MakeAt(const std::string& path)
{
    TestFileClaim claim(path);
    const int error = claim.Make();
    switch (claim.Result()) {
    case TestFileClaim::Taken:
        return Refused(FileRefusal::Of(path, "is in use by another benchmark run."));
    case TestFileClaim::InTheWay:
        return Refused(claim.Refusal());
    case TestFileClaim::Held:
    case TestFileClaim::HeldHere:
    case TestFileClaim::Unavailable:
        break;
    }
    return Failed(error);
}

// The run's own file is pinned, but its name is gone: somebody removed it.
bool PinnedNameGone()
{
    struct stat info {};
    return ::fstatat(PinnedFolder(), PinnedName(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

} // namespace

TestFileOpening OpenTestFileAt(const std::string& path, bool create, bool direct)
{
    const int flags = direct ? kDirectFlags : 0;
    // A create after that makes the file anew, as with none made before.
    if (create && HasPinAt(path) && PinnedNameGone())
        ForgetCreatedFile();
    if (!HasPinAt(path) && !create)
        return OpenUnpinned(path, flags);
    if (!HasPinAt(path))
        if (TestFileOpening made = MakeAt(path); made.error || !made.refusal.isEmpty())
            return made;
    return OpenPinned(path, create, flags);
}

} // namespace platform
