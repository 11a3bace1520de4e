#include "platform/files/MachineIdentity.h"

#include "platform/files/Drives.h"
#include "platform/files/WholeFile.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

// Layers deeper than this are a loop of loop devices, or a broken /sys.
constexpr int kDeepestLayer = 16;

// A small file of /proc or /sys whole; none where it cannot be read (absent,
// or for root alone, as some serial numbers are). /proc/cpuinfo runs to a
// few hundred kilobytes on large machines.
std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::string text;
    if (ReadWholeFile(path, 4u << 20, text) != 0)
        return std::nullopt;
    return text;
}

std::string Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// A one-line attribute, blanks around it taken off; empty when absent.
std::string Attribute(const std::string& path)
{
    const std::optional<std::string> text = ReadSmallFile(path);
    return text ? Trimmed(*text) : std::string();
}

std::optional<std::int64_t> Number(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> NumberAttribute(const std::string& path)
{
    return Number(Attribute(path));
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// "0-3,8-11": how many processors a list of the kernel's holds.
std::optional<int> CountOfList(std::string_view list)
{
    int count = 0;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view range = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const std::size_t dash = range.find('-');
        const std::optional<std::int64_t> first = Number(range.substr(0, dash));
        const std::optional<std::int64_t> last =
            dash == std::string_view::npos ? first : Number(range.substr(dash + 1));
        if (!first || !last || *last < *first || *last - *first > 1 << 20)
            return std::nullopt;
        count += int(*last - *first + 1);
    }
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

// The value of the first "NAME<blanks>: VALUE" line, as /proc/cpuinfo and
// /proc/meminfo write them; empty where there is none.
std::string FieldOf(std::string_view text, std::string_view name)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && Trimmed(line.substr(0, colon)) == name)
            return Trimmed(line.substr(colon + 1));
    }
    return {};
}

std::string RealPath(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// SCSI and SATA disks give their serial number only in the unit serial
// number page of their vital product data: a header of four bytes, the
// page's length in the last two, then the number in ASCII.
std::string SerialOfVpdPage(const std::string& path)
{
    const std::optional<std::string> page = ReadSmallFile(path);
    if (!page || page->size() < 4 || static_cast<unsigned char>((*page)[1]) != 0x80)
        return {};
    const std::size_t length =
        std::size_t(static_cast<unsigned char>((*page)[2])) << 8 | static_cast<unsigned char>((*page)[3]);
    const std::string serial = Trimmed(std::string_view(*page).substr(4, length));
    const bool printable = std::all_of(serial.begin(), serial.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    return printable ? serial : std::string();
}

BlockDisk DiskAt(const std::string& folder)
{
    BlockDisk disk;
    disk.Name = BaseName(folder);
    // SCSI, SATA and NVMe name the model in the device; MMC cards as "name".
    disk.Model = Attribute(folder + "/device/model");
    if (disk.Model.empty())
        disk.Model = Attribute(folder + "/device/name");
    // virtio-blk keeps the serial number beside the disk, NVMe and MMC in the device.
    for (const char* file : {"/serial", "/device/serial"})
        if (disk.Serial.empty())
            disk.Serial = Attribute(folder + file);
    if (disk.Serial.empty())
        disk.Serial = SerialOfVpdPage(folder + "/device/vpd_pg80");
    // "none [mq-deadline] kyber": the one in brackets is in use.
    const std::string schedulers = Attribute(folder + "/queue/scheduler");
    const std::size_t open = schedulers.find('[');
    const std::size_t close = schedulers.find(']', open);
    if (open != std::string::npos && close != std::string::npos)
        disk.Scheduler = schedulers.substr(open + 1, close - open - 1);
    else if (schedulers.find(' ') == std::string::npos)
        disk.Scheduler = schedulers;
    const std::string rotational = Attribute(folder + "/queue/rotational");
    if (rotational == "0" || rotational == "1")
        disk.Rotational = rotational == "1";
    disk.LogicalBlockBytes = NumberAttribute(folder + "/queue/logical_block_size");
    disk.PhysicalBlockBytes = NumberAttribute(folder + "/queue/physical_block_size");
    // In sectors of 512 bytes, whatever the disk's own.
    if (const std::optional<std::int64_t> sectors = NumberAttribute(folder + "/size"))
        disk.SizeBytes = *sectors * 512;
    return disk;
}

// The block device that holds a file's filesystem, by number.
std::optional<dev_t> BlockDeviceNumberOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (major(info.st_dev) != 0)
        return info.st_dev;
    // An anonymous device number (btrfs): the mount's source may still be a
    // device. Not a FUSE mount's, which any user may name as they like.
    const MountOfPath mount = MountOf(path);
    struct stat source {};
    if (mount.Type.starts_with("fuse") || !mount.Source.starts_with("/dev/") ||
        ::stat(mount.Source.c_str(), &source) != 0 || !S_ISBLK(source.st_mode))
        return std::nullopt;
    return source.st_rdev;
}

std::string NumberFolder(const std::string& sys, dev_t device)
{
    return RealPath(sys + "/dev/block/" + std::to_string(major(device)) + ':' + std::to_string(minor(device)));
}

class Descent {
public:
    Descent(const std::string& sys, BlockDevice& device) : sys_(sys), device_(device) {}

    // `folder`: the device's own folder in /sys, links resolved.
    void Down(const std::string& folder, int depth)
    {
        if (folder.empty() || depth > kDeepestLayer || !seen_.insert(folder).second)
            return;
        const std::string name = BaseName(folder);
        if (Exists(folder + "/partition")) {
            device_.Layers.push_back({name, LayerKind::Partition, {}});
            // A partition's folder lies in its disk's.
            Down(RealPath(folder + "/.."), depth + 1);
            return;
        }
        if (Exists(folder + "/loop")) {
            const std::string file = Attribute(folder + "/loop/backing_file");
            device_.Layers.push_back({name, LayerKind::Loop, file});
            if (const std::optional<dev_t> below = file.empty() ? std::nullopt : BlockDeviceNumberOf(file))
                Down(NumberFolder(sys_, *below), depth + 1);
            return;
        }
        const std::vector<std::string> slaves = Entries(folder + "/slaves");
        if (!slaves.empty()) {
            const LayerKind kind = Exists(folder + "/dm")   ? LayerKind::DeviceMapper
                                   : Exists(folder + "/md") ? LayerKind::Md
                                                            : LayerKind::Stacked;
            device_.Layers.push_back({name, kind, {}});
            for (const std::string& slave : slaves)
                Down(RealPath(folder + "/slaves/" + slave), depth + 1);
            return;
        }
        device_.Disks.push_back(DiskAt(folder));
    }

private:
    const std::string& sys_;
    BlockDevice& device_;
    std::set<std::string> seen_; // a disk below two layers counts once
};

} // namespace

MachineIdentity ReadMachineIdentity(const std::string& root)
{
    MachineIdentity machine;
    machine.KernelRelease = Attribute(root + "/proc/sys/kernel/osrelease");
    if (const std::optional<std::string> cpuinfo = ReadSmallFile(root + "/proc/cpuinfo"))
        machine.CpuModel = FieldOf(*cpuinfo, "model name");
    machine.CpuCount = CountOfList(Attribute(root + "/sys/devices/system/cpu/online"));
    if (const std::optional<std::string> meminfo = ReadSmallFile(root + "/proc/meminfo")) {
        // "MemTotal:       16318480 kB"
        const std::string total = FieldOf(*meminfo, "MemTotal");
        if (total.ends_with(" kB"))
            if (const std::optional<std::int64_t> kb = Number(total.substr(0, total.size() - 3)))
                machine.RamBytes = *kb * 1024;
    }
    return machine;
}

std::optional<BlockDevice> BlockDeviceOf(dev_t device, const std::string& sys)
{
    const std::string folder = NumberFolder(sys, device);
    if (folder.empty())
        return std::nullopt;
    BlockDevice result;
    result.Name = BaseName(folder);
    Descent(sys, result).Down(folder, 0);
    return result;
}

std::optional<BlockDevice> BlockDeviceOfPath(const std::string& path)
{
    const std::optional<dev_t> device = BlockDeviceNumberOf(path);
    return device ? BlockDeviceOf(*device) : std::nullopt;
}

} // namespace platform
