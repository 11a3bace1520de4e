#pragma once

#include "platform/files/Filesystems.h"
#include "platform/files/MountTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

// A folder that a run can write its test file into, under the label the
// windows and the report give it. Drive c is the user's home folder, so
// that the default run needs no privileges; d, e, ... are the mounts a
// write test can use, and folders the user added ("Other folder...",
// --drive). Past z the labels go on with two letters, "aa", "ab", ..., so
// every mount has one. A label stays with its folder for the whole program
// run and is never handed out twice, so a label always names the same
// place or none.
struct Drive {
    std::string Letter;      // the label, lower case: "c", ..., "z", "aa", ...
    std::string Root;        // folder the label stands for, as the system has its name
    std::string FsType = {}; // "ext4", "nfs4", ...; empty for c and added folders
    std::string Source = {}; // "/dev/sda1", "server:/export", ...
    // A mount's drive: the mount (statx's mount id) when the table was read.
    std::uint64_t MountId = 0;
    bool Folder = false; // added by the user, not found in the mount table
    // The filesystem (st_dev) of the mount, or of an added folder when it
    // was added: a run on a drive whose folder is no longer on it
    // (unmounted since) must not write into the bare mount point.
    dev_t Device = 0;
};

using DriveList = std::vector<Drive>;

// The label of the n-th drive of a table in which "a" is the 0th: "a" ...
// "z", "aa" ... "zz", "aaa" ...
std::string DriveLabel(std::size_t n);

// The mounts of a mount table (mountinfo format) that a write test can use,
// in table order and without labels: mounted read-write, a filesystem for
// files, tmpfs only outside the system folders (but /dev/shm), and
// reachable (a mount point mounted over counts once, as its top mount).
// Nothing is asked of the mounts themselves: whether the user may create
// files in one is for a DriveQuestion to say.
DriveList MountsForDrives(std::string_view mountinfo);

// Read on first use: c from the home folder, the rest from
// /proc/self/mountinfo. Neither touches a mount.
const DriveList& DriveTable();

// Reads the mount table again: a new usable mount gets the next free label,
// a vanished one (or one mounted anew) leaves the table and its label
// stays unused. Drive c and added folders stay while their folder is in
// place. The second form reads a given table, for tests.
void RefreshDriveTable();
void RefreshDriveTable(std::string_view mountinfo);

// Makes an existing folder a drive of its own, under the next free label,
// and gives that label; a folder that already is a drive gives its label.
// Empty when CheckFolder finds a problem. Looks at that folder only.
std::string AddFolderDrive(const std::string& folder);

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

// Replaces the table, for tests (c as a temporary folder). The folders are
// recorded now; a re-read keeps them as added folders.
void InstallDriveTable(DriveList drives);

// The next use reads the table afresh, as at program start (for tests).
void ForgetDriveTable();

// The home folder: $HOME, or the password file's entry when HOME is unset or
// empty; nothing when neither names one.
std::optional<std::string> HomeFolder();

// The drive of a label ("d", "D", "aa"; a colon after it is allowed).
const Drive* FindDrive(std::string_view label);

// The drive whose folder that is (by name), if any.
const Drive* DriveOfFolder(std::string_view folder);

// Whether the drive's folder is still there on the mount, or at least the
// filesystem, it was on when the table was read (drive c: always). Looks at
// that folder only.
bool DriveInPlace(const Drive& drive);

// "x:\NAME" (any label) becomes the drive's root joined with NAME ("\" read
// as "/"); a name starting with "/" is used as it is. Empty when the label
// has no drive behind it, or when the drive (also one whose folder holds
// the named file directly) is no longer where the table found it.
std::optional<std::string> ResolveName(std::string_view name);

} // namespace platform
