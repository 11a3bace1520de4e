#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

// Which machine a record comes from, as /proc and /sys tell it. An empty
// text or a missing number is one the system does not give: never guessed.
struct MachineIdentity {
    std::string KernelRelease;            // "6.1.0-18-amd64"
    std::string CpuModel;                 // /proc/cpuinfo's "model name"; none on most ARM machines
    std::optional<int> CpuCount;          // online processors
    std::optional<std::int64_t> RamBytes; // MemTotal
};

// `root` goes before /proc and /sys: a folder laid out as they are, for
// tests; empty reads the machine's own.
MachineIdentity ReadMachineIdentity(const std::string& root = {});

// A block device between a filesystem and its disks.
enum class LayerKind {
    Partition,
    DeviceMapper, // LVM, dm-crypt, multipath ...
    Md,           // software RAID
    Loop,
    Stacked, // another driver with devices below it (bcache ...)
};

struct BlockLayer {
    std::string Name; // the kernel's name: "sda1", "dm-0", "md0", "loop3"
    LayerKind Kind = LayerKind::Partition;
    std::string BackingFile; // a loop device's file; empty for the others
};

// A device with nothing below it in /sys: what holds the data.
struct BlockDisk {
    std::string Name;      // "sda", "nvme0n1", "vda"
    std::string Model;     // empty where /sys has none
    std::string Serial;    // only what any user may read; empty otherwise
    std::string Scheduler; // the I/O scheduler in use: "mq-deadline", "none"
    std::optional<bool> Rotational;
    std::optional<std::int64_t> LogicalBlockBytes;
    std::optional<std::int64_t> PhysicalBlockBytes;
    std::optional<std::int64_t> SizeBytes;
};

struct BlockDevice {
    std::string Name;               // the device the filesystem is on
    std::vector<BlockLayer> Layers; // from it down, depth first; the disks not among them
    std::vector<BlockDisk> Disks;   // each once, in the order reached
};

// The block device of that number and what lies below it, through
// partitions, device-mapper, md and the files of loop devices, read from
// `sys` (a folder laid out as /sys, for tests). None where `sys` has no
// block device of that number.
std::optional<BlockDevice> BlockDeviceOf(dev_t device, const std::string& sys = "/sys");

// The block device that the filesystem holding `path` lies on; none for a
// filesystem without one (tmpfs, NFS, most FUSE drivers). Where the
// filesystem's own device number is no block device's (btrfs, overlayfs),
// the mount table's source names it.
std::optional<BlockDevice> BlockDeviceOfPath(const std::string& path);

} // namespace platform
