// The filesystem table: a type without a row of its own falls to its
// family's, and a real file finds its filesystem's row by its mount.

#include "platform/files/Filesystems.h"

#include "platform/process/Descriptor.h"
#include "support/LoopMount.h"
#include "support/TempDrive.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

using platform::DirectRoute;
using platform::FilesystemOfType;
using platform::FilesystemUse;
using platform::LockScope;

namespace {

platform::FileDescriptor OpenFile(const QString& path)
{
    return platform::FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

} // namespace

// One row a type, and a magic number answers for one row only: a second
// would never be found by statfs.
TEST(Filesystems, EachTypeAndMagicNumberHasOneRow)
{
    std::set<std::string_view> types;
    std::set<unsigned long> magics;
    for (const platform::Filesystem& row : platform::FilesystemRows()) {
        EXPECT_TRUE(types.insert(row.Type).second) << row.Type;
        if (row.Magic != 0) {
            EXPECT_TRUE(magics.insert(row.Magic).second) << row.Type;
        }
    }
}

// FUSE subtypes come and go with the drivers: one without a row is its
// family's, so that its reads are never taken for the disk's.
TEST(Filesystems, ATypeWithoutARowIsItsFamilys)
{
    const struct {
        const char* type;
        const char* row;
    } cases[] = {
        {"fuse.sshfs", "fuse"},
        {"fuse.bindfs", "fuse"},
        {"fuse.rclone", "fuse"},
        {"fuseblk.ntfs-3g", "fuseblk"},
        {"fuse.lxcfs", "fuse.lxcfs"},
        {"fuse.fusefat", "fuse.fusefat"},
        {"fuse", "fuse"},
        {"zfs", ""},
        {".fuse", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilesystemOfType(c.type).Type, c.row) << c.type;
    const platform::Filesystem& unknown = FilesystemOfType("zfs");
    EXPECT_EQ(unknown.Use, FilesystemUse::Storage);
    EXPECT_EQ(unknown.Route, DirectRoute::Disk);
    EXPECT_EQ(unknown.Locks, LockScope::EveryMachine);
    EXPECT_TRUE(unknown.ModesHonoured);
}

// Open files of the kernel's interface, of memory, of the build's disk and
// of a FAT disk find their rows through the mount table.
TEST(Filesystems, AnOpenFileFindsItsFilesystem)
{
    const platform::FileDescriptor status = OpenFile(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.Valid());
    EXPECT_EQ(platform::FilesystemOf(status.Get()).Type, "proc");
    EXPECT_EQ(platform::FilesystemOf(status.Get()).Row->Use, FilesystemUse::Interface);

    struct ::statfs shm {};
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC) {
        QTemporaryDir memory(QStringLiteral("/dev/shm/corvane-test-XXXXXX"));
        ASSERT_TRUE(memory.isValid());
        const platform::FileDescriptor file = OpenFile(WriteFile(memory.filePath(QStringLiteral("f")), "x"));
        EXPECT_EQ(platform::FilesystemOf(file.Get()).Row->Route, DirectRoute::Memory);
    }

    QTemporaryDir disk(TestFolderRoot() + QStringLiteral("/fs-XXXXXX"));
    ASSERT_TRUE(disk.isValid());
    const platform::FileDescriptor file = OpenFile(WriteFile(disk.filePath(QStringLiteral("f")), "x"));
    EXPECT_EQ(platform::FilesystemOf(file.Get()).Row->Use, FilesystemUse::Storage);
    EXPECT_TRUE(platform::ModesHonoured(file.Get()));

    // On FAT (here through FUSE, as the kernel need not have vfat) the
    // mount's options give every file its mode: one made 0600 is not
    // private for that, and the privacy check must know.
    if (const std::string why = NoPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    LoopMount fat({"mkfs.vfat", "-F", "32", "DEV"}, {"fusefat", "-o", "rw+", "DEV", "MNT"});
    if (!fat.Mounted()) {
        if (!fat.Missing())
            FAIL() << fat.Reason().toStdString();
        GTEST_SKIP() << fat.Reason().toStdString();
    }
    const QString onFat = fat.Point() + QStringLiteral("/f");
    const platform::FileDescriptor made(
        ::open(QFile::encodeName(onFat).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(made.Valid());
    EXPECT_EQ(platform::FilesystemOf(made.Get()).Type, "fuse.fusefat");
    EXPECT_FALSE(platform::ModesHonoured(made.Get()));
    // What the filesystem makes of a mode: a chmod is refused, or leaves another.
    struct stat info {};
    const bool changed =
        ::fchmod(made.Get(), 0604) == 0 && ::fstat(made.Get(), &info) == 0 && (info.st_mode & 07777) == 0604;
    EXPECT_FALSE(changed) << "fusefat kept the mode after all";
}
