#pragma once

#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform {

// What a filesystem is, by its type in the mount table.
enum class FilesystemUse {
    Storage,   // holds the user's files
    ReadOnly,  // files, but no write lands (squashfs, erofs, hugetlbfs)
    Interface, // the kernel's (proc, sysfs, cgroup, ...): a file's length says nothing of what it reads
};

// Where a transfer of the non-cached path (O_DIRECT | O_SYNC) ends up.
enum class DirectRoute {
    Disk,              // at the device: the disk's figure
    RefusesDirect,     // the open with O_DIRECT fails
    Memory,            // tmpfs, ramfs: O_DIRECT taken, and served from memory
    DriverCachedReads, // a FUSE driver: the reads may come from a cache (its own, or its
                       // device's page cache), while O_SYNC writes reach the disk
    DriverCache,       // a FUSE driver that keeps even the writes in memory (fusefat)
};

// Who sees a flock(2) on a folder of the filesystem.
enum class LockScope {
    EveryMachine, // every run that can reach the folder: a local disk, a cluster filesystem
    ThisMachine,  // this kernel only: network filesystems, FUSE (the server never sees it)
};

// One filesystem type. `Type` is the mount table's name; a row of a family
// ("fuse", "fuseblk") also stands for its subtypes ("fuse.sshfs") that have
// no row of their own.
struct Filesystem {
    std::string_view Type;
    unsigned long Magic; // statfs(2) f_type; 0 where a row before has the same
    FilesystemUse Use;
    DirectRoute Route;
    LockScope Locks;
    bool ModesHonoured; // chmod(2) and a create's mode hold (not on FAT, exFAT, NTFS)
};

// Every row, for the documentation's checks. A type without a row (and
// without a family) is a local disk: Storage, Disk, EveryMachine, modes.
std::span<const Filesystem> FilesystemRows();

// The row of a mount table's type.
const Filesystem& FilesystemOfType(std::string_view type);

// The mount type of a device number (st_dev) by /proc/self/mountinfo
// ("ext4", "fuse.bindfs"); empty when no mount has it.
std::string MountTypeOf(dev_t device);

// The filesystem of an open file or folder, with the mount table's name
// for it ("fuse.bindfs"; for a device no mount lists, such as a btrfs
// subvolume's, the row's own name by statfs(2)). Asks the file's own
// filesystem, nothing else.
struct FilesystemOfFile {
    std::string Type;
    const Filesystem* Row;
};
FilesystemOfFile FilesystemOf(int fd);
// The same for a path (links followed).
FilesystemOfFile FilesystemAt(const std::string& path);

// The use of a device number's filesystem; Storage when no mount has it.
FilesystemUse UseOfFilesystem(dev_t device);

// Whether file modes hold on the filesystem of an open file or folder: a
// file made 0600 there is private. False on FAT, exFAT and NTFS, whose
// modes come from the mount's options whatever the program asks.
bool ModesHonoured(int fd);

} // namespace platform
