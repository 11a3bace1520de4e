#include "platform/files/Filesystems.h"

#include "platform/files/MountTable.h"
#include "platform/process/Signals.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace platform {
namespace {

using enum FilesystemUse;
using enum DirectRoute;
using enum LockScope;

// A new filesystem is one row here (and, where it names a driver, a word in
// the README and the manual page). Rows of one magic number: the first
// answers for statfs(2).
// clang-format off
constexpr Filesystem kFilesystems[] = {
    // type                magic                  use        route              locks         modes
    // The kernel's interfaces and automount triggers: no user data.
    {"proc",               PROC_SUPER_MAGIC,      Interface, Disk,              EveryMachine, true},
    {"sysfs",              SYSFS_MAGIC,           Interface, Disk,              EveryMachine, true},
    {"cgroup",             CGROUP_SUPER_MAGIC,    Interface, Disk,              EveryMachine, true},
    {"cgroup2",            CGROUP2_SUPER_MAGIC,   Interface, Disk,              EveryMachine, true},
    {"devpts",             DEVPTS_SUPER_MAGIC,    Interface, Disk,              EveryMachine, true},
    {"devtmpfs",           0,                     Interface, Disk,              EveryMachine, true},
    {"mqueue",             0,                     Interface, Disk,              EveryMachine, true},
    {"debugfs",            DEBUGFS_MAGIC,         Interface, Disk,              EveryMachine, true},
    {"tracefs",            TRACEFS_MAGIC,         Interface, Disk,              EveryMachine, true},
    {"securityfs",         SECURITYFS_MAGIC,      Interface, Disk,              EveryMachine, true},
    {"pstore",             PSTOREFS_MAGIC,        Interface, Disk,              EveryMachine, true},
    {"bpf",                BPF_FS_MAGIC,          Interface, Disk,              EveryMachine, true},
    {"configfs",           0,                     Interface, Disk,              EveryMachine, true},
    {"fusectl",            0,                     Interface, Disk,              EveryMachine, true},
    {"autofs",             AUTOFS_SUPER_MAGIC,    Interface, Disk,              EveryMachine, true},
    {"binfmt_misc",        BINFMTFS_MAGIC,        Interface, Disk,              EveryMachine, true},
    {"nsfs",               NSFS_MAGIC,            Interface, Disk,              EveryMachine, true},
    {"efivarfs",           EFIVARFS_MAGIC,        Interface, Disk,              EveryMachine, true},
    {"rpc_pipefs",         0,                     Interface, Disk,              EveryMachine, true},
    {"nfsd",               0,                     Interface, Disk,              EveryMachine, true},
    {"selinuxfs",          SELINUX_MAGIC,         Interface, Disk,              EveryMachine, true},
    {"fuse.lxcfs",         0,                     Interface, Disk,              EveryMachine, true},
    // Files, but no write lands.
    {"hugetlbfs",          HUGETLBFS_MAGIC,       ReadOnly,  Disk,              EveryMachine, true},
    {"squashfs",           SQUASHFS_MAGIC,        ReadOnly,  Disk,              EveryMachine, true},
    {"erofs",              EROFS_SUPER_MAGIC_V1,  ReadOnly,  Disk,              EveryMachine, true},
    {"fuse.squashfuse",    0,                     ReadOnly,  Disk,              EveryMachine, true},
    {"fuse.snapfuse",      0,                     ReadOnly,  Disk,              EveryMachine, true},
    // Files in memory: O_DIRECT is taken (or refused) and served from there.
    {"tmpfs",              TMPFS_MAGIC,           Storage,   Memory,            EveryMachine, true},
    {"ramfs",              RAMFS_MAGIC,           Storage,   Memory,            EveryMachine, true},
    // Network filesystems: a folder's flock stays in this machine's kernel.
    {"nfs",                NFS_SUPER_MAGIC,       Storage,   Disk,              ThisMachine,  true},
    {"nfs4",               0,                     Storage,   Disk,              ThisMachine,  true},
    {"cifs",               CIFS_SUPER_MAGIC,      Storage,   Disk,              ThisMachine,  true},
    {"smb3",               SMB2_SUPER_MAGIC,      Storage,   Disk,              ThisMachine,  true},
    {"smbfs",              SMB_SUPER_MAGIC,       Storage,   Disk,              ThisMachine,  true},
    {"9p",                 V9FS_MAGIC,            Storage,   Disk,              ThisMachine,  true},
    {"afs",                AFS_SUPER_MAGIC,       Storage,   Disk,              ThisMachine,  true},
    {"kafs",               AFS_FS_MAGIC,          Storage,   Disk,              ThisMachine,  true},
    {"coda",               CODA_SUPER_MAGIC,      Storage,   Disk,              ThisMachine,  true},
    // Cluster filesystems pass a folder's lock to the cluster.
    {"ceph",               CEPH_SUPER_MAGIC,      Storage,   Disk,              EveryMachine, true},
    {"gfs2",               0,                     Storage,   Disk,              EveryMachine, true},
    {"ocfs2",              OCFS2_SUPER_MAGIC,     Storage,   Disk,              EveryMachine, true},
    // Disks whose modes come from the mount's options.
    {"vfat",               MSDOS_SUPER_MAGIC,     Storage,   Disk,              EveryMachine, false},
    {"msdos",              0,                     Storage,   Disk,              EveryMachine, false},
    {"exfat",              EXFAT_SUPER_MAGIC,     Storage,   Disk,              EveryMachine, false},
    {"ntfs3",              0,                     Storage,   Disk,              EveryMachine, false},
    {"ntfs",               0,                     Storage,   Disk,              EveryMachine, false},
    // FUSE. No driver is known to pass O_DIRECT through to a device: ntfs-3g
    // and exfat-fuse (fuseblk) read through their device's page cache, a
    // pass-through driver (bindfs, mergerfs) reads its files buffered,
    // sshfs and rclone keep caches of their own. Their O_SYNC writes reach
    // the disk; fusefat keeps even those in memory.
    {"fuse",               FUSE_SUPER_MAGIC,      Storage,   DriverCachedReads, ThisMachine,  true},
    {"fuseblk",            0,                     Storage,   DriverCachedReads, EveryMachine, false},
    {"fuse.fusefat",       0,                     Storage,   DriverCache,       ThisMachine,  false},
};
// clang-format on

constexpr Filesystem kLocalDisk{"", 0, Storage, Disk, EveryMachine, true};

const Filesystem* RowOfMagic(unsigned long magic)
{
    for (const Filesystem& row : kFilesystems)
        if (row.Magic == magic && magic != 0)
            return &row;
    return nullptr;
}

} // namespace

std::span<const Filesystem> FilesystemRows()
{
    return kFilesystems;
}

const Filesystem& FilesystemOfType(std::string_view type)
{
    for (const Filesystem& row : kFilesystems)
        if (row.Type == type)
            return row;
    // "fuse.sshfs" is a FUSE mount, "fuseblk.ntfs" a fuseblk one.
    if (const std::size_t dot = type.find('.'); dot != std::string_view::npos && dot > 0)
        for (const Filesystem& row : kFilesystems)
            if (row.Type == type.substr(0, dot))
                return row;
    return kLocalDisk;
}

std::string MountTypeOf(dev_t device)
{
    for (const MountEntry& mount : ReadMountTable())
        if (mount.Device == device)
            return mount.Type;
    return {};
}

namespace {

FilesystemOfFile FilesystemOfStat(bool statted, const struct stat& info, bool statfsed, const struct statfs& fs)
{
    if (statted)
        if (std::string type = MountTypeOf(info.st_dev); !type.empty())
            return {type, &FilesystemOfType(type)};
    if (statfsed)
        if (const Filesystem* row = RowOfMagic(static_cast<unsigned long>(fs.f_type)))
            return {std::string(row->Type), row};
    return {std::string(), &kLocalDisk};
}

} // namespace

FilesystemOfFile FilesystemOf(int fd)
{
    const BlockingCall mayHang;
    struct stat info {};
    struct statfs fs {};
    const bool statted = ::fstat(fd, &info) == 0;
    return FilesystemOfStat(statted, info, ::fstatfs(fd, &fs) == 0, fs);
}

FilesystemOfFile FilesystemAt(const std::string& path)
{
    const BlockingCall mayHang;
    struct stat info {};
    struct statfs fs {};
    const bool statted = ::stat(path.c_str(), &info) == 0;
    return FilesystemOfStat(statted, info, ::statfs(path.c_str(), &fs) == 0, fs);
}

FilesystemUse UseOfFilesystem(dev_t device)
{
    const std::string type = MountTypeOf(device);
    return type.empty() ? Storage : FilesystemOfType(type).Use;
}

bool ModesHonoured(int fd)
{
    return FilesystemOf(fd).Row->ModesHonoured;
}

} // namespace platform
