/*
 * Makes a folder that other users cannot redirect and removes it with its contents when the object
 * dies. The parent is reached one name at a time from /, each folder checked on the descriptor
 * through which the next is opened, so a checked folder cannot be swapped before it is used. The
 * parent and the new folder then stay held, and the cleanup works from those two descriptors.
 */
#include "platform/files/PrivateFolder.h"

#include "platform/files/HeldFolder.h"
#include "platform/files/Paths.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Nobody but root and this user can rename it or what is in it.
bool Steady(const struct stat& folder)
{
    const uid_t me = ::geteuid();
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // In a sticky folder others may add names, but not rename or remove those of somebody else.
    return S_ISDIR(folder.st_mode) && (folder.st_uid == 0 || folder.st_uid == me) &&
           (!othersWrite || (folder.st_mode & S_ISVTX));
}

// The folder at path held, when every folder from / to it is steady and no
// name on the way is a link; invalid otherwise.
FileDescriptor SteadyFolder(std::string_view path, struct stat& info)
{
    if (!path.starts_with('/'))
        return {};
    FileDescriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.Valid() || ::fstat(at.Get(), &info) != 0 || !Steady(info))
        return {};
    std::size_t start = 1;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string name(path.substr(start, end - start));
        start = end + 1;
        // Doubled and trailing slashes give empty names: "/run//user/" opens just "run" and
        // "user".
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            return {};
        // O_DIRECTORY with O_NOFOLLOW makes a link fail here instead of being held itself. `info`
        // is left describing the last folder opened, which MakeIn judges.
        FileDescriptor next(::openat(at.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid() || ::fstat(next.Get(), &info) != 0 || !Steady(info))
            return {};
        at = std::move(next);
    }
    return at;
}

// Removes everything in the folder that fd holds (O_RDONLY), links as
// links, never following one.
void Empty(int fd)
{
    // Takes fd over: the stream closes it at the end, and the failure branch closes it by hand.
    DIR* entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // The link itself is looked at, so a link to a folder is unlinked below and not entered.
        if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const int inner =
                ::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0)
                Empty(inner);
            ::unlinkat(::dirfd(entries), entry->d_name, AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(entries), entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

} // namespace

bool TemporaryFolder::MakeIn(std::string_view parent, Parent rule, std::string_view prefix)
{
    if (folder_.Valid())
        return false;
    struct stat info {};
    FileDescriptor in = SteadyFolder(parent, info);
    if (!in.Valid())
        return false;
    const uid_t me = ::geteuid();
    // 077 covers every group and other bit: 0700 leaves 0 and passes, 0750 leaves 050 and fails. A
    // root-owned /tmp passes the shared rule by its sticky bit.
    const bool qualifies = rule == Parent::Private ? info.st_uid == me && (info.st_mode & 077) == 0
                                                   : info.st_uid == me || (info.st_mode & S_ISVTX);
    if (!qualifies)
        return false;
    std::string name;
    if (MakeUniqueAt(in.Get(), prefix, name, [](int at, const char* made) { return ::mkdirat(at, made, 0700); }) != 0)
        return false;
    FileDescriptor made(::openat(in.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat mine {};
    // The folder is opened by name after it was made, so its owner is checked on the descriptor
    // before the object adopts it.
    if (!made.Valid() || ::fstat(made.Get(), &mine) != 0 || mine.st_uid != me) {
        ::unlinkat(in.Get(), name.c_str(), AT_REMOVEDIR);
        return false;
    }
    path_ = std::string(parent);
    if (!path_.ends_with('/'))
        path_ += '/';
    path_ += name;
    name_ = std::move(name);
    parent_ = std::move(in);
    folder_ = std::move(made);
    return true;
}

TemporaryFolder::~TemporaryFolder()
{
    if (!folder_.Valid())
        return;
    // An O_PATH descriptor cannot be listed, so the same folder is opened again for reading
    // through ".".
    const int contents = ::openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (contents >= 0)
        Empty(contents);
    struct stat mine {};
    struct stat now {};
    // The name is removed only while it still leads to the held folder; one renamed away or
    // replaced is left alone.
    if (::fstat(folder_.Get(), &mine) == 0 && ::fstatat(parent_.Get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(now, mine))
        ::unlinkat(parent_.Get(), name_.c_str(), AT_REMOVEDIR);
}

} // namespace platform
