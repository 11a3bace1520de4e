#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

// One line of /proc/self/mountinfo (proc(5)): "36 35 98:0 /mnt1 /mnt/parent
// rw,noatime master:1 - ext3 /dev/root rw,errors=continue".
struct MountEntry {
    std::uint64_t Id = 0;     // unique while mounted; statx(2)'s stx_mnt_id
    std::uint64_t Parent = 0; // the mount this one is mounted on
    dev_t Device = 0;         // the filesystem's (a btrfs subvolume's files have their own)
    std::string Root;         // the folder of the filesystem that is mounted here
    std::string Point;        // where, as this process sees it
    std::string Options;      // the mount's own: "rw,nosuid,relatime"
    std::string Type;         // "ext4", "fuse.bindfs", "fuseblk"
    std::string Source;       // "/dev/sda1", "server:/export"
    std::string SuperOptions; // the filesystem's: "rw,errors=remount-ro"

    // Mounted read-only, or its filesystem is.
    bool ReadOnly() const;
};
using MountTable = std::vector<MountEntry>;

// Lines that do not parse are skipped; the kernel's octal escapes of
// blanks, tabs, newlines and backslashes (\040) are undone.
MountTable ParseMountInfo(std::string_view text);

// This process's table. Reading it asks no mount anything: a mount whose
// server does not answer is listed like any other.
std::string ReadMountInfo();
MountTable ReadMountTable();

// Whether the mount answers at its mount point: neither it nor a mount it
// lies under has been mounted over.
bool Reachable(const MountTable& table, const MountEntry& mount);

// The mount of an open file or folder (statx's mount id), or of a path; 0
// where the kernel does not say.
std::uint64_t MountIdOf(int fd);
std::uint64_t MountIdOf(const std::string& path);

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

// The path's own mount (by its mount id), or where the kernel does not say,
// the longest mount point that holds it (links resolved). The second form
// reads a given table; the path is looked at on the real filesystem.
MountOfPath MountOf(const std::string& path);
MountOfPath MountOf(const std::string& path, std::string_view mountinfo);

} // namespace platform
