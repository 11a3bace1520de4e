#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

// Stands in for DOS drive letters. Drive c is the user's home folder, so that
// the default run needs no privileges; d, e, ... are the mounts a write test
// can use, and folders the user added ("Other folder...", --drive). A letter
// stays with its folder for the whole program run and is never handed out
// twice, so a letter always names the same place or none.
struct Drive {
    char Letter;             // lower case
    std::string Root;        // folder the letter stands for
    std::string FsType = {}; // "ext4", "nfs4", ...; empty for a folder drive
    std::string Source = {}; // "/dev/sda1", "server:/export", ...
    // st_dev of Root when the table was read: a run on a drive whose folder
    // is no longer on that filesystem (unmounted since) must not write into
    // the bare mount point.
    std::optional<dev_t> Device = std::nullopt;
    bool Folder = false; // added by the user, not found in the mount table
};

using DriveList = std::vector<Drive>;

// The mounts of a mount table (/proc/self/mounts format) that a write test
// can use, in table order and without letters: mounted read-write, not a
// pseudo filesystem, tmpfs only outside the system folders (but /dev/shm);
// a mount point mounted over counts once, as its top mount.
DriveList MountsForDrives(std::string_view mounts);

// Read on first use: c from the home folder, the rest from /proc/self/mounts.
const DriveList& DriveTable();

// Reads the mount table again: a new usable mount gets the next free letter,
// a vanished one (or one whose folder now lies on another filesystem) leaves
// the table and its letter stays unused. Drive c and added folders stay
// while their folder is in place. The second form reads a given table, for
// tests; the mount points in it are looked at on the real filesystem.
void RefreshDriveTable();
void RefreshDriveTable(std::string_view mounts);

// Makes an existing folder a drive of its own, under the next free letter,
// and gives that letter; a folder that already is a drive gives its letter.
// 0 when CheckFolder finds a problem, or when no letter is left.
char AddFolderDrive(const std::string& folder);

// Whether the user may create files in that folder (access(2) W_OK).
bool UsableFolder(const std::string& folder);

// Why a folder cannot be a drive of its own.
enum class FolderProblem {
    None,
    NotAFolder,
    NotWritable,      // the user may not create files in it
    NotForBenchmarks, // no disk's: /proc, /sys, a cgroup, a read-only filesystem
};
FolderProblem CheckFolder(const std::string& folder);

// What a filesystem is, by its type in the mount table.
enum class FilesystemUse {
    Storage,   // holds the user's files
    ReadOnly,  // files, but no write lands (squashfs, erofs, hugetlbfs)
    Interface, // the kernel's (proc, sysfs, cgroup, ...): a file's length says nothing of what it reads
};
// The type of the mount that a device number (st_dev) belongs to, by
// /proc/self/mountinfo ("ext4", "fuse.fusefat"); empty when none has it.
std::string MountTypeOf(dev_t device);
// The filesystem of a device number by its mount's type; Storage when no
// mount has that number.
FilesystemUse UseOfFilesystem(dev_t device);

// Replaces the table, for tests (c as a temporary folder). The folders'
// filesystems are recorded now; a re-read keeps them as added folders.
void InstallDriveTable(DriveList drives);

// The next use reads the table afresh, as at program start (for tests).
void ForgetDriveTable();

// The home folder: $HOME, or the password file's entry when HOME is unset or
// empty; nothing when neither names one.
std::optional<std::string> HomeFolder();

const Drive* FindDrive(char letter);

// The mount that a path lies on, as the mount table names it; empty fields
// where the table has none for it.
struct MountOfPath {
    std::string Type;       // "ext4", "tmpfs", "nfs4", ...
    std::string Source;     // "/dev/sda1", "server:/export", ...
    std::string MountPoint; // where the filesystem is mounted
    // As /proc/self/mounts gives them: the mount's own options, then the
    // filesystem's ("rw,relatime,errors=remount-ro").
    std::string Options = {};
};

// From /proc/self/mountinfo: of the mounts whose mount point holds the path
// (symbolic links resolved), the one of the path's own filesystem (st_dev)
// with the longest mount point, the top one where mounts lie over each
// other. The second form reads a given table, in mountinfo format.
MountOfPath MountOf(const std::string& path);
MountOfPath MountOf(const std::string& path, std::string_view mountinfo);

// Whether the drive's folder is still on the filesystem it was on when the
// table was read.
bool DriveInPlace(const Drive& drive);

// "x:\NAME" becomes the drive's root joined with NAME ("\" read as "/");
// a name starting with "/" is used as it is. Empty when the letter has no
// drive behind it, or its folder is no longer where the table found it.
std::optional<std::string> ResolveName(std::string_view name);

} // namespace platform
