// The machine and the disks below a folder, as a record names them: on a
// /sys and /proc laid out in a temporary folder, on a real loop device and
// on the build's own disk.

#include "platform/files/MachineIdentity.h"

#include "support/Disk.h"
#include "support/LoopMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using platform::BlockDevice;
using platform::BlockDisk;
using platform::LayerKind;

// Files and links under a temporary root, made with their folders.
class Tree {
public:
    std::string Root() const { return dir_.path().toStdString(); }

    void File(const std::string& path, const QByteArray& bytes)
    {
        const QString full = dir_.filePath(QString::fromStdString(path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    void Folder(const std::string& path) { ASSERT_TRUE(QDir().mkpath(dir_.filePath(QString::fromStdString(path)))); }
    void Link(const std::string& path, const std::string& target)
    {
        const QString full = dir_.filePath(QString::fromStdString(path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        ASSERT_EQ(::symlink(target.c_str(), full.toLocal8Bit().constData()), 0) << path;
    }

private:
    QTemporaryDir dir_;
};

// A disk's folder with the queue files the kernel gives every request queue.
void Queue(Tree& sys, const std::string& disk, const char* rotational, const char* scheduler, const char* logical,
           const char* physical, const char* sectors)
{
    sys.File(disk + "/queue/rotational", rotational);
    sys.File(disk + "/queue/scheduler", scheduler);
    sys.File(disk + "/queue/logical_block_size", logical);
    sys.File(disk + "/queue/physical_block_size", physical);
    sys.File(disk + "/size", sectors);
}

// A /sys with the kinds of devices a server has: a SATA disk with two
// partitions, an NVMe drive, md RAID over partitions of both, LVM over
// that, a virtio disk, a loop device and a RAM disk with nothing to say.
void MakeSys(Tree& sys)
{
    const std::string sda = "devices/pci0000:00/ata1/host0/block/sda";
    Queue(sys, sda, "1\n", "none [mq-deadline] kyber bfq\n", "512\n", "4096\n", "7814037168\n");
    sys.File(sda + "/device/model", "ST4000NM0035-1V4\n");
    // The unit serial number page: header, length, number padded with blanks.
    sys.File(sda + "/device/vpd_pg80", QByteArray("\x00\x80\x00\x0c", 4) + "  ZC1A2B3C  ");
    for (const char* part : {"sda1", "sda2"})
        sys.File(sda + "/" + part + "/partition", "1\n");

    const std::string nvme = "devices/pci0000:00/0000:01:00.0/nvme/nvme0";
    sys.File(nvme + "/model", "Samsung SSD 980 PRO 1TB                 \n");
    sys.File(nvme + "/serial", "S5GXNF0R123456      \n");
    Queue(sys, nvme + "/nvme0n1", "0\n", "[none] mq-deadline\n", "512\n", "512\n", "1953525168\n");
    sys.Link(nvme + "/nvme0n1/device", "../../nvme0");
    sys.File(nvme + "/nvme0n1/nvme0n1p2/partition", "2\n");

    // md0 over a partition of each disk, md1 over both partitions of one.
    sys.Folder("devices/virtual/block/md0/md");
    sys.Link("devices/virtual/block/md0/slaves/sda2", "../../../../pci0000:00/ata1/host0/block/sda/sda2");
    sys.Link("devices/virtual/block/md0/slaves/nvme0n1p2",
             "../../../../pci0000:00/0000:01:00.0/nvme/nvme0/nvme0n1/nvme0n1p2");
    sys.Folder("devices/virtual/block/md1/md");
    sys.Link("devices/virtual/block/md1/slaves/sda1", "../../../../pci0000:00/ata1/host0/block/sda/sda1");
    sys.Link("devices/virtual/block/md1/slaves/sda2", "../../../../pci0000:00/ata1/host0/block/sda/sda2");
    sys.File("devices/virtual/block/dm-0/dm/name", "vg0-data\n");
    sys.Link("devices/virtual/block/dm-0/slaves/md0", "../../md0");

    const std::string vda = "devices/pci0000:00/0000:00:02.0/virtio1/block/vda";
    Queue(sys, vda, "1\n", "none\n", "512\n", "512\n", "41943040\n");
    sys.File(vda + "/serial", "disk-0001");
    sys.File("devices/virtual/block/loop0/loop/backing_file", "/nowhere/disk.img\n");
    sys.Folder("devices/virtual/block/ram0");

    const std::pair<const char*, std::string> numbers[] = {
        {"8:0", sda},
        {"8:1", sda + "/sda1"},
        {"259:0", nvme + "/nvme0n1"},
        {"9:0", "devices/virtual/block/md0"},
        {"9:1", "devices/virtual/block/md1"},
        {"253:0", "devices/virtual/block/dm-0"},
        {"254:0", vda},
        {"7:0", "devices/virtual/block/loop0"},
        {"1:0", "devices/virtual/block/ram0"},
    };
    for (const auto& [number, folder] : numbers)
        sys.Link(std::string("dev/block/") + number, "../../" + folder);
}

const BlockDisk kSda{"sda", "ST4000NM0035-1V4", "ZC1A2B3C", "mq-deadline", true, 512, 4096, 7814037168LL * 512};
const BlockDisk kNvme{"nvme0n1", "Samsung SSD 980 PRO 1TB", "S5GXNF0R123456", "none", false, 512,
                      512,       1953525168LL * 512};
const BlockDisk kVda{"vda", "", "disk-0001", "none", true, 512, 512, 41943040LL * 512};
const BlockDisk kRam{"ram0", "", "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};

void ExpectDisk(const BlockDisk& disk, const BlockDisk& expected)
{
    SCOPED_TRACE(expected.Name);
    EXPECT_EQ(disk.Name, expected.Name);
    EXPECT_EQ(disk.Model, expected.Model);
    EXPECT_EQ(disk.Serial, expected.Serial);
    EXPECT_EQ(disk.Scheduler, expected.Scheduler);
    EXPECT_EQ(disk.Rotational, expected.Rotational);
    EXPECT_EQ(disk.LogicalBlockBytes, expected.LogicalBlockBytes);
    EXPECT_EQ(disk.PhysicalBlockBytes, expected.PhysicalBlockBytes);
    EXPECT_EQ(disk.SizeBytes, expected.SizeBytes);
}

std::vector<std::pair<std::string, LayerKind>> LayersOf(const BlockDevice& device)
{
    std::vector<std::pair<std::string, LayerKind>> layers;
    for (const platform::BlockLayer& layer : device.Layers)
        layers.emplace_back(layer.Name, layer.Kind);
    return layers;
}

} // namespace

// Every kind of layer followed down to its disks, each disk once; what
// /sys does not have stays empty.
TEST(MachineIdentity, LayersAreFollowedDownToTheirDisks)
{
    Tree sys;
    MakeSys(sys);
    const struct {
        const char* number;
        std::vector<std::pair<std::string, LayerKind>> layers;
        std::vector<BlockDisk> disks;
    } cases[] = {
        {"8:0", {}, {kSda}},
        {"8:1", {{"sda1", LayerKind::Partition}}, {kSda}},
        {"259:0", {}, {kNvme}},
        {"253:0",
         {{"dm-0", LayerKind::DeviceMapper},
          {"md0", LayerKind::Md},
          {"nvme0n1p2", LayerKind::Partition},
          {"sda2", LayerKind::Partition}},
         {kNvme, kSda}},
        {"9:1", {{"md1", LayerKind::Md}, {"sda1", LayerKind::Partition}, {"sda2", LayerKind::Partition}}, {kSda}},
        {"254:0", {}, {kVda}},
        // The file of a loop device whose filesystem is no longer there: no disk to name.
        {"7:0", {{"loop0", LayerKind::Loop}}, {}},
        {"1:0", {}, {kRam}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        unsigned major = 0, minor = 0;
        ASSERT_EQ(std::sscanf(c.number, "%u:%u", &major, &minor), 2);
        const std::optional<BlockDevice> device = platform::BlockDeviceOf(makedev(major, minor), sys.Root());
        ASSERT_TRUE(device);
        EXPECT_EQ(device->Name, c.layers.empty() ? c.disks.front().Name : c.layers.front().first);
        EXPECT_EQ(LayersOf(*device), c.layers);
        ASSERT_EQ(device->Disks.size(), c.disks.size());
        for (std::size_t i = 0; i < c.disks.size(); ++i)
            ExpectDisk(device->Disks[i], c.disks[i]);
    }
    const std::optional<BlockDevice> loop = platform::BlockDeviceOf(makedev(7, 0), sys.Root());
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->Layers.front().BackingFile, "/nowhere/disk.img");
    EXPECT_FALSE(platform::BlockDeviceOf(makedev(8, 16), sys.Root()));
}

// /proc and /sys of an x86 server and of a board that says less.
TEST(MachineIdentity, MachineFromProcAndSys)
{
    Tree full;
    full.File("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    full.File("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) Gold 6338 "
                              "CPU @ 2.00GHz\n\nprocessor\t: 1\nmodel name\t: Intel(R) Xeon(R) Gold 6338 CPU @ "
                              "2.00GHz\n");
    full.File("sys/devices/system/cpu/online", "0-3,8-11,16\n");
    full.File("proc/meminfo", "MemTotal:       16318480 kB\nMemFree:         1234567 kB\n");
    Tree sparse;
    sparse.File("proc/sys/kernel/osrelease", "6.6.20+rpt-rpi-v8\n");
    sparse.File("proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 108.00\nCPU part\t: 0xd08\n");
    sparse.File("proc/meminfo", "MemFree: 1 kB\n");

    const platform::MachineIdentity server = platform::ReadMachineIdentity(full.Root());
    EXPECT_EQ(server.KernelRelease, "6.1.0-18-amd64");
    EXPECT_EQ(server.CpuModel, "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz");
    EXPECT_EQ(server.CpuCount, 9);
    EXPECT_EQ(server.RamBytes, 16318480LL * 1024);
    const platform::MachineIdentity board = platform::ReadMachineIdentity(sparse.Root());
    EXPECT_EQ(board.KernelRelease, "6.6.20+rpt-rpi-v8");
    EXPECT_EQ(board.CpuModel, "");
    EXPECT_EQ(board.CpuCount, std::nullopt);
    EXPECT_EQ(board.RamBytes, std::nullopt);

    // This machine, against what the kernel's calls say.
    const platform::MachineIdentity here = platform::ReadMachineIdentity();
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(here.KernelRelease, names.release);
    EXPECT_EQ(here.CpuCount, int(::sysconf(_SC_NPROCESSORS_ONLN)));
    struct sysinfo info {};
    ASSERT_EQ(::sysinfo(&info), 0);
    EXPECT_EQ(here.RamBytes, std::int64_t(info.totalram) * info.mem_unit);
}

// The tests' own disk: the filesystem's device as /sys numbers it, and for
// each disk a field only where /sys has its file.
TEST(MachineIdentity, TheBuildsOwnDisk)
{
    const std::string root = QFile::encodeName(TestFolderRoot()).toStdString();
    struct stat folder {};
    ASSERT_EQ(::stat(root.c_str(), &folder), 0);
    const std::optional<BlockDevice> device = platform::BlockDeviceOfPath(root);
    if (major(folder.st_dev) == 0 && !device)
        GTEST_SKIP() << "the build's disk is on a filesystem without a block device (tmpfs, NFS, overlayfs)";
    ASSERT_TRUE(device);
    ASSERT_FALSE(device->Disks.empty());
    if (major(folder.st_dev) != 0) {
        const std::string number = std::to_string(major(folder.st_dev)) + ':' + std::to_string(minor(folder.st_dev));
        EXPECT_EQ(device->Name, QFileInfo(QString::fromStdString("/sys/dev/block/" + number))
                                    .canonicalFilePath()
                                    .section(QLatin1Char('/'), -1)
                                    .toStdString());
    }
    for (const BlockDisk& disk : device->Disks) {
        SCOPED_TRACE(disk.Name);
        const QString sys = QStringLiteral("/sys/block/") + QString::fromStdString(disk.Name);
        ASSERT_TRUE(QFileInfo::exists(sys));
        const auto has = [&](const char* file) { return QFileInfo::exists(sys + QLatin1String(file)); };
        EXPECT_EQ(!disk.Model.empty(), has("/device/model") || has("/device/name"));
        EXPECT_EQ(disk.Rotational.has_value(), has("/queue/rotational"));
        EXPECT_EQ(!disk.Scheduler.empty(), has("/queue/scheduler"));
        EXPECT_EQ(disk.LogicalBlockBytes.has_value(), has("/queue/logical_block_size"));
        EXPECT_EQ(disk.SizeBytes.has_value(), has("/size"));
        if (!has("/serial") && !has("/device/serial") && !has("/device/vpd_pg80")) {
            EXPECT_EQ(disk.Serial, "");
        }
    }
}

// A real loop device: its file named, and the disks of the file's
// filesystem below it; on btrfs too, whose files have a device number of
// no block device's, so that the mount's source names the device.
TEST(MachineIdentity, LoopDeviceLeadsToTheDisksOfItsFile)
{
    const struct {
        const char* type;
        QStringList mkfs;
    } cases[] = {
        {"ext4", {"mkfs.ext4", "-q", "DEV"}},
        {"btrfs", {"mkfs.btrfs", "-q", "DEV"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        LoopMount mount(c.mkfs, {"mount", "DEV", "MNT"}, 128);
        if (!mount.Mounted()) {
            if (!mount.Missing())
                ADD_FAILURE() << mount.Reason().toStdString();
            GTEST_SKIP() << mount.Reason().toStdString();
        }
        const std::string image = QFileInfo(QFileInfo(mount.Point()).dir().filePath(QStringLiteral("disk.img")))
                                      .canonicalFilePath()
                                      .toStdString();
        const std::optional<BlockDevice> device = platform::BlockDeviceOfPath(mount.Point().toStdString());
        ASSERT_TRUE(device);
        ASSERT_FALSE(device->Layers.empty());
        EXPECT_EQ(device->Layers.front().Kind, LayerKind::Loop);
        EXPECT_EQ(device->Layers.front().Name, device->Name);
        EXPECT_TRUE(device->Name.starts_with("loop"));
        EXPECT_EQ(device->Layers.front().BackingFile, image);
        const std::optional<BlockDevice> below = platform::BlockDeviceOfPath(image);
        std::vector<std::string> expected, found;
        for (const BlockDisk& disk : below ? below->Disks : std::vector<BlockDisk>{})
            expected.push_back(disk.Name);
        for (const BlockDisk& disk : device->Disks)
            found.push_back(disk.Name);
        EXPECT_EQ(found, expected);
    }
}
