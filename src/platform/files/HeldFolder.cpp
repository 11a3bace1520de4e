/*
 * Resolves paths name by name on held descriptors, and makes or removes entries inside a folder
 * held that way. The WalkTo functions share Walk, which works through a queue of names; a link
 * puts its target's names at the front, followed by an ownership check if the link is another
 * user's. The walk ends at the last name, handing over its folder and the name, or at a folder,
 * with no name. Walks return their error and write their output only on success, while
 * MakeUniqueAt leaves its error in errno.
 */
#include "platform/files/HeldFolder.h"

#include "platform/files/Paths.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit

// A name still to walk, or (no name) the check that the folder or file the
// walk has reached by then belongs to the owner of a link that led there.
struct Step {
    std::string name;
    std::optional<uid_t> linkOwner;
    bool IsName() const { return !linkOwner; }
};

// Puts the names of path before what is pending, in their order; empty names are dropped. "a//b/"
// gives "a", "b", ".", and "/" alone gives ".".
void PushFront(std::deque<Step>& pending, std::string_view path)
{
    std::deque<Step> steps;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            steps.push_back({std::string(path.substr(start, end - start)), std::nullopt});
        start = end + 1;
    }
    // "dir/": the last name is a folder, as "dir/." is.
    if (!path.empty() && path.back() == '/')
        steps.push_back({".", std::nullopt});
    pending.insert(pending.begin(), steps.begin(), steps.end());
}

// Checks may still be queued behind the last name, so an empty queue is not the test for it.
bool NoNameLeft(const std::deque<Step>& pending)
{
    for (const Step& step : pending)
        if (step.IsName())
            return false;
    return true;
}

// The links that led to what the walk reached last: all of it must be theirs.
bool OwnedAsTheLinksSay(const std::deque<Step>& pending, uid_t owner)
{
    for (const Step& step : pending)
        if (!step.IsName() && *step.linkOwner != owner)
            return false;
    return true;
}

int OpenStart(std::string_view path, FileDescriptor& at)
{
    at = FileDescriptor(::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return at.Valid() ? 0 : errno;
}

int Walk(std::string_view path, bool lastIsName, WalkedName& walked)
{
    if (path.empty())
        return ENOENT;
    FileDescriptor at;
    if (const int error = OpenStart(path, at))
        return error;
    std::deque<Step> pending;
    PushFront(pending, path);
    int followed = 0;
    const uid_t me = ::geteuid();
    while (!pending.empty()) {
        const Step step = std::move(pending.front());
        pending.pop_front();
        struct stat info {};
        if (!step.IsName()) {
            if (::fstat(at.Get(), &info) != 0)
                return errno;
            if (info.st_uid != *step.linkOwner)
                return EACCES;
            continue;
        }
        // Stays false for WalkToFolder: its final name is then opened and must be a folder like
        // those before it, and the queued checks run in this loop.
        const bool last = lastIsName && NoNameLeft(pending);
        if (step.name == "." || step.name == "..") {
            if (step.name == "..") {
                FileDescriptor up(::openat(at.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!up.Valid())
                    return errno;
                at = std::move(up);
            }
            // Leaves the queued checks unrun; they are made after the loop.
            if (last) // the path names a folder
                break;
            continue;
        }
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the type, owner and
        // text read below are all of one object.
        FileDescriptor next(::openat(at.Get(), step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) {
            // A new file: only links of the walker's own may lead to a name
            // that nobody owns yet.
            if (last && errno == ENOENT) {
                if (!OwnedAsTheLinksSay(pending, me))
                    return EACCES;
                walked = {std::move(at), step.name};
                return 0;
            }
            return errno;
        }
        if (::fstat(next.Get(), &info) != 0)
            return errno;
        if (S_ISLNK(info.st_mode)) {
            if (++followed > kMaxLinks)
                return ELOOP;
            // From the link that the descriptor holds: a link put in its
            // place since is not read.
            char text[PATH_MAX];
            const ssize_t length = ::readlinkat(next.Get(), "", text, sizeof text);
            if (length < 0)
                return errno;
            if (length == 0)
                return ENOENT;
            // readlinkat cuts a long target without an error, so a full buffer may hold only part
            // of it.
            if (std::size_t(length) >= sizeof text)
                return ENAMETOOLONG;
            // The check goes in before the target's names and so comes after them. In "link/b",
            // with link owned by user 1001 and leading to "/srv/x", the queue becomes "srv", "x",
            // check 1001, "b": x must belong to 1001 before b is opened in it.
            if (info.st_uid != me)
                pending.push_front({{}, info.st_uid});
            const std::string_view target(text, std::size_t(length));
            PushFront(pending, target);
            // A relative target starts from the folder that holds the link, which `at` still is.
            if (target.starts_with('/'))
                if (const int error = OpenStart(target, at))
                    return error;
            continue;
        }
        if (last) {
            if (!OwnedAsTheLinksSay(pending, info.st_uid))
                return EACCES;
            walked = {std::move(at), step.name};
            return 0;
        }
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
        at = std::move(next);
    }
    // A link's "x/." ends the path with its checks still to come.
    struct stat reached {};
    if (!pending.empty() && (::fstat(at.Get(), &reached) != 0 || !OwnedAsTheLinksSay(pending, reached.st_uid)))
        return EACCES;
    walked = {std::move(at), {}};
    return 0;
}

} // namespace

int WalkToName(std::string_view path, WalkedName& walked)
{
    return Walk(path, true, walked);
}

int WalkToFolder(std::string_view path, FileDescriptor& folder)
{
    WalkedName walked;
    if (const int error = Walk(path, false, walked))
        return error;
    folder = std::move(walked.folder);
    return 0;
}

// Links in the folder part are followed under the usual checks. A path without a plain last name
// goes through the full walk, which gives an empty name.
int WalkToParent(std::string_view path, WalkedName& walked)
{
    const auto [folder, last] = SplitPath(path);
    if (last.empty() || last == "." || last == "..")
        return Walk(path, true, walked);
    if (const int error = WalkToFolder(folder, walked.folder))
        return error;
    walked.name = last;
    return 0;
}

// Retries only when make returns a negative value with errno at EEXIST, up to 100 names; make must
// therefore leave errno as its own call set it.
int MakeUniqueAt(int folder, std::string_view prefix, std::string& name,
                 const std::function<int(int folder, const char* name)>& make)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return -1;
        name.assign(prefix);
        // The array's closing null is left out, so a byte picks among 62 characters: 200 % 62 is
        // 14, the letter O.
        for (const unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        const int result = make(folder, name.c_str());
        if (result >= 0 || errno != EEXIST)
            return result;
    }
    errno = EEXIST;
    return -1;
}

bool RemoveIfStill(int folder, const char* name, int fd) noexcept
{
    struct stat held {};
    return ::fstat(fd, &held) == 0 && RemoveIfStill(folder, name, held);
}

// False too when the name is gone or unlinkat fails, as it does for a folder with flags 0. A link
// at the name is compared as itself, not as its target.
bool RemoveIfStill(int folder, const char* name, const struct stat& file) noexcept
{
    struct stat now {};
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, file) &&
           ::unlinkat(folder, name, 0) == 0;
}

} // namespace platform
