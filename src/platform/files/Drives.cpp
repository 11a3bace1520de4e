/*
 * Keeps the process's table of labelled folders (home as c, usable mounts from d on, and added
 * folders) and turns names such as "d:\x" into paths through it. The table is built from the mount
 * list at first use; a refresh replaces it but carries over the labels of mounts that are still
 * there. Drives are checked for being in place when a name is resolved, not when the table is
 * read. The table has no lock, and FindDrive and DriveOfFolder return pointers into it, which a
 * refresh or an added folder invalidates.
 */
#include "platform/files/Drives.h"

#include "platform/files/Paths.h"
#include "platform/process/Signals.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kFirstMountLabel = 3; // "d"

struct TableState {
    DriveList drives;
    std::size_t nextLabel = kFirstMountLabel; // labels are handed out once, in order
    bool made = false;
};

TableState& State()
{
    static TableState state;
    return state;
}

// The inverse of DriveLabel; none for what is no label.
std::optional<std::size_t> LabelIndex(std::string_view label)
{
    if (label.empty())
        return std::nullopt;
    std::size_t n = 0;
    for (const char c : label) {
        // Stops before n * 26 + 26 could overflow; anything but lower-case letters is no label
        // either.
        if (c < 'a' || c > 'z' || n > (std::size_t(-1) - 26) / 26)
            return std::nullopt;
        // Letters are digits from 1 to 26, with no zero: "ab" gives 1, then 1 * 26 + 2 = 28, so
        // its index is 27.
        n = n * 26 + std::size_t(c - 'a' + 1);
    }
    return n - 1;
}

// "D:" and "d" alike.
std::string LowerLabel(std::string_view label)
{
    if (label.ends_with(':'))
        label.remove_suffix(1);
    std::string lower(label);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsHomeDrive(const Drive& drive)
{
    return drive.Letter == "c" && !drive.Folder;
}

bool UnderSystemFolder(const std::string& path)
{
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run"}) {
        const std::string p(prefix);
        // The added slash keeps a folder such as /devices from counting as under /dev.
        if (path == p || path.starts_with(p + "/"))
            return true;
    }
    return false;
}

bool UsableMount(const MountEntry& mount)
{
    if (mount.ReadOnly() || FilesystemOfType(mount.Type).Use != FilesystemUse::Storage)
        return false;
    // A tmpfs on /tmp passes and one on /run/user/1000 does not; /dev/shm is the one exception
    // below the system folders.
    if (mount.Type == "tmpfs")
        return !UnderSystemFolder(mount.Point) || mount.Point == "/dev/shm";
    return true;
}

std::string TakeNextLabel(TableState& state)
{
    return DriveLabel(state.nextLabel++);
}

void SortByLabel(DriveList& drives)
{
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        // Shorter labels come first, so that "z" stands before "aa".
        return std::pair(a.Letter.size(), a.Letter) < std::pair(b.Letter.size(), b.Letter);
    });
}

std::optional<struct stat> StatOf(const std::string& path)
{
    const BlockingCall mayHang;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// The first reading: c, then the usable mounts from d on.
void MakeTable(std::string_view mountinfo)
{
    TableState& state = State();
    state = TableState{};
    // Must be set before the refresh below, which would otherwise call back here without end.
    state.made = true;
    // c is the home folder's label even where there is none.
    if (const auto home = HomeFolder())
        state.drives.push_back({"c", *home});
    RefreshDriveTable(mountinfo);
}

} // namespace

std::string DriveLabel(std::size_t n)
{
    std::string label;
    // Subtracting 1 at each step makes up for the missing zero digit: n = 30 starts with rest 31,
    // giving 'e' (30 % 26 = 4), then rest 1, giving 'a', so "ae".
    for (std::size_t rest = n + 1; rest > 0; rest = (rest - 1) / 26)
        label.insert(label.begin(), char('a' + (rest - 1) % 26));
    return label;
}

DriveList MountsForDrives(std::string_view mountinfo)
{
    const MountTable table = ParseMountInfo(mountinfo);
    DriveList drives;
    for (const MountEntry& mount : table)
        if (Reachable(table, mount) && UsableMount(mount))
            drives.push_back({"", mount.Point, mount.Type, mount.Source, mount.Id, false, mount.Device});
    return drives;
}

const DriveList& DriveTable()
{
    if (!State().made)
        MakeTable(ReadMountInfo());
    return State().drives;
}

void RefreshDriveTable()
{
    RefreshDriveTable(ReadMountInfo());
}

void RefreshDriveTable(std::string_view mountinfo)
{
    TableState& state = State();
    if (!state.made) {
        MakeTable(mountinfo);
        return;
    }
    // Drive c and the added folders stay: whether their folder is still in
    // place is asked when one is used, not of every folder here.
    DriveList next;
    for (const Drive& drive : state.drives)
        if (IsHomeDrive(drive) || drive.Folder)
            next.push_back(drive);
    for (Drive mount : MountsForDrives(mountinfo)) {
        // The home drive, an added folder or an earlier mount with the same root wins, and the
        // mount skipped here uses up no label.
        const auto covered =
            std::find_if(next.begin(), next.end(), [&](const Drive& d) { return d.Root == mount.Root; });
        if (covered != next.end())
            continue;
        // Both root and mount id must match, so another mount at the same point gets a new label
        // instead of inheriting one that stood for different storage. The old table has to stay
        // untouched until this loop is done.
        const auto known = std::find_if(state.drives.begin(), state.drives.end(), [&](const Drive& d) {
            return !d.Folder && !IsHomeDrive(d) && d.Root == mount.Root && d.MountId == mount.MountId;
        });
        mount.Letter = known != state.drives.end() ? known->Letter : TakeNextLabel(state);
        next.push_back(std::move(mount));
    }
    SortByLabel(next);
    state.drives = std::move(next);
}

std::string AddFolderDrive(const std::string& folder)
{
    if (folder.empty())
        return {};
    std::unique_ptr<char, decltype(&std::free)> real(nullptr, &std::free);
    {
        const BlockingCall mayHang;
        // Symbolic links are resolved first, so that the comparison of roots below recognises a
        // folder reached by another path.
        real.reset(::realpath(folder.c_str(), nullptr));
    }
    if (!real || CheckFolder(real.get()) != FolderProblem::None)
        return {};
    const std::optional<struct stat> info = StatOf(real.get());
    if (!info)
        return {};
    // Makes the table if there is none yet; otherwise the first later use would build it afresh
    // and lose the added folder.
    DriveTable();
    TableState& state = State();
    // The same folder by name is the same drive while it is in place; an
    // added one that is not (on another filesystem now) gives way to a new one.
    for (auto drive = state.drives.begin(); drive != state.drives.end(); ++drive) {
        if (drive->Root != real.get())
            continue;
        if (DriveInPlace(*drive))
            return drive->Letter;
        // The erase invalidates the iterator, hence the break. A mount that is out of place stays
        // listed until the next refresh, where the folder added below covers its root.
        if (drive->Folder) {
            state.drives.erase(drive);
            break;
        }
    }
    // The device number recorded here is what DriveInPlace later compares, as an added folder
    // carries no mount id.
    Drive added{TakeNextLabel(state), real.get(), "", "", 0, true, info->st_dev};
    const std::string label = added.Letter;
    state.drives.push_back(std::move(added));
    SortByLabel(state.drives);
    return label;
}

bool UsableFolder(const std::string& folder)
{
    const BlockingCall mayHang;
    return ::access(folder.c_str(), W_OK) == 0;
}

FolderProblem CheckFolder(const std::string& folder)
{
    if (folder.empty())
        return FolderProblem::NotAFolder;
    const std::optional<struct stat> info = StatOf(folder);
    if (!info || !S_ISDIR(info->st_mode))
        return FolderProblem::NotAFolder;
    if (UseOfFilesystem(info->st_dev) != FilesystemUse::Storage)
        return FolderProblem::NotForBenchmarks;
    if (UsableFolder(folder))
        return FolderProblem::None;
    // Reads the errno left by access() in UsableFolder, so no other call may come between them. A
    // read-only filesystem is told apart from missing permission.
    return errno == EROFS ? FolderProblem::NotForBenchmarks : FolderProblem::NotWritable;
}

void InstallDriveTable(DriveList drives)
{
    TableState& state = State();
    state = TableState{};
    for (Drive& drive : drives) {
        // Every drive but c counts as an added folder, which is why a later refresh keeps it.
        drive.Folder = drive.Letter != "c";
        if (drive.Folder) {
            if (const auto info = StatOf(drive.Root))
                drive.Device = info->st_dev;
        }
        // Labels continue after the highest one installed: with "c" and "f" (index 5) the next is
        // index 6, "g". The maximum never falls below "d".
        if (const auto index = LabelIndex(drive.Letter))
            state.nextLabel = std::max(state.nextLabel, *index + 1);
    }
    SortByLabel(drives);
    state.drives = std::move(drives);
    state.made = true;
}

void ForgetDriveTable()
{
    // The next use reads the mounts again and hands out labels from "d" once more; added folders
    // are lost.
    State() = TableState{};
}

std::optional<std::string> HomeFolder()
{
    // An empty HOME counts as unset, and the user database is asked instead.
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    std::vector<char> buffer(4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 4096 bytes up to 1 MiB; if that is still too small, there is no
        // home folder.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == 0 && found && found->pw_dir && *found->pw_dir)
            return std::string(found->pw_dir);
        return std::nullopt;
    }
}

const Drive* FindDrive(std::string_view label)
{
    const std::string lower = LowerLabel(label);
    for (const Drive& d : DriveTable())
        if (d.Letter == lower)
            return &d;
    return nullptr;
}

const Drive* DriveOfFolder(std::string_view folder)
{
    for (const Drive& d : DriveTable())
        if (d.Root == folder)
            return &d;
    return nullptr;
}

bool DriveInPlace(const Drive& drive)
{
    if (IsHomeDrive(drive))
        return true;
    // The same mount, or one of the same filesystem over it (a bind mount).
    {
        const BlockingCall mayHang;
        if (!drive.Folder && drive.MountId != 0 && MountIdOf(drive.Root) == drive.MountId)
            return true;
    }
    const std::optional<struct stat> info = StatOf(drive.Root);
    // After an unmount the bare mount point is usually still a directory, but on the parent
    // filesystem, so its device number differs and the drive is out of place.
    return info && S_ISDIR(info->st_mode) && info->st_dev == drive.Device;
}

std::optional<std::string> ResolveName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    // Only letters before the first colon make a label: "a1:x" is passed on as a plain name, while
    // "foo:x" fails unless a drive foo exists.
    const bool labelled = colon != std::string_view::npos && colon > 0 &&
                          std::all_of(name.begin(), name.begin() + std::ptrdiff_t(colon),
                                      [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }) &&
                          !name.starts_with('/');
    if (labelled) {
        const Drive* drive = FindDrive(name.substr(0, colon));
        if (!drive || !DriveInPlace(*drive))
            return std::nullopt;
        // With d at /mnt/x, "D:\a\b" becomes /mnt/x/a/b. Leading slashes are dropped and the root
        // gets exactly one where it lacks it, so a root of "/" gives /a/b.
        std::string rest(name.substr(colon + 1));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        while (rest.starts_with('/'))
            rest.erase(0, 1);
        std::string root = drive->Root;
        if (!root.ends_with('/'))
            root += '/';
        return root + rest;
    }
    // A file right in a drive's folder (the test file) is that drive's.
    if (name.starts_with('/') && State().made) {
        // Without this, a file named by its full path would land on the filesystem beneath a mount
        // that has gone. The table is not built just for this check.
        if (const Drive* drive = DriveOfFolder(SplitPath(name).Folder); drive && !DriveInPlace(*drive))
            return std::nullopt;
    }
    return std::string(name);
}

} // namespace platform
