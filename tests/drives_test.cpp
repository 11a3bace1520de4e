// Drive letters: which mounts count, letters that stay with their folder,
// folders of the user's choice, the home folder, and drives that went away.

#include "platform/files/Drives.h"
#include "platform/process/Exceptions.h"
#include "platform/files/FileServices.h"
#include "support/AnotherUser.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Drive;
using platform::FindDrive;
using platform::ResolveName;

namespace {

std::vector<std::string> Roots(const platform::DriveList& drives)
{
    std::vector<std::string> roots;
    for (const Drive& d : drives)
        roots.push_back(d.Root);
    return roots;
}

std::map<char, std::string> Letters()
{
    std::map<char, std::string> letters;
    for (const Drive& d : platform::DriveTable())
        letters[d.Letter] = d.Root;
    return letters;
}

char LetterOf(const std::string& root)
{
    for (const Drive& d : platform::DriveTable())
        if (d.Root == root)
            return d.Letter;
    return 0;
}

// A mount table that lists each folder as a mount of its own.
std::string MountTable(const std::vector<std::string>& points)
{
    std::string table;
    for (const std::string& point : points)
        table += "/dev/sdx1 " + point + " ext4 rw,relatime 0 0\n";
    return table;
}

std::string MakeFolder(const QTemporaryDir& dir, const QString& name)
{
    QDir().mkpath(dir.filePath(name));
    return dir.filePath(name).toStdString();
}

std::string WriteFileForTest(const QTemporaryDir& dir, const char* name)
{
    QFile file(dir.filePath(QString::fromLatin1(name)));
    file.open(QIODevice::WriteOnly);
    return file.fileName().toStdString();
}

// The error code of a cached open, -1 when it succeeds.
// The code an open fails with, cached or non-cached; -1 when it succeeds.
int OpenFailure(const std::string& name, platform::OpenKind kind, bool direct = false)
{
    try {
        platform::DirectRefusal refusal;
        if (direct)
            platform::DirectOpen(name, kind, refusal);
        else
            platform::CachedOpen(name, kind);
    } catch (const platform::EInOutError& e) {
        return e.ErrorCode();
    }
    return -1;
}

// Runs `check` (0 for passed, else which step failed) as another user;
// without root, as ourselves, in a child all the same.
int InChildAsAnotherUser(const std::function<int()>& check)
{
    if (another_user::Unavailable().empty())
        return another_user::Run(check);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(check());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Restores HOME as the test run set it.
class HomeGuard {
public:
    HomeGuard() : had_(std::getenv("HOME") != nullptr), home_(had_ ? std::getenv("HOME") : "") {}
    ~HomeGuard()
    {
        if (had_)
            ::setenv("HOME", home_.c_str(), 1);
        else
            ::unsetenv("HOME");
        platform::InstallDriveTable({});
    }

private:
    bool had_;
    std::string home_;
};

} // namespace

// Mount tables of common machines; a fixture lists the mount points that a
// write test can use there, in table order.
TEST(Drives, WhichMountsCount)
{
    struct Fixture {
        const char* name;
        const char* mounts;
        std::vector<std::string> roots;
    };
    const Fixture fixtures[] = {
        {"desktop with snaps",
         "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
         "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
         "udev /dev devtmpfs rw,nosuid,relatime,size=8044320k,mode=755 0 0\n"
         "devpts /dev/pts devpts rw,nosuid,noexec,relatime,gid=5,mode=620 0 0\n"
         "tmpfs /run tmpfs rw,nosuid,nodev,noexec,relatime,size=1615388k,mode=755 0 0\n"
         "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
         "securityfs /sys/kernel/security securityfs rw,nosuid,nodev,noexec,relatime 0 0\n"
         "tmpfs /dev/shm tmpfs rw,nosuid,nodev 0 0\n"
         "tmpfs /run/lock tmpfs rw,nosuid,nodev,noexec,relatime,size=5120k 0 0\n"
         "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime 0 0\n"
         "pstore /sys/fs/pstore pstore rw,nosuid,nodev,noexec,relatime 0 0\n"
         "efivarfs /sys/firmware/efi/efivars efivarfs rw,nosuid,nodev,noexec,relatime 0 0\n"
         "bpf /sys/fs/bpf bpf rw,nosuid,nodev,noexec,relatime,mode=700 0 0\n"
         "systemd-1 /proc/sys/fs/binfmt_misc autofs rw,relatime,fd=29,pgrp=1,timeout=0 0 0\n"
         "hugetlbfs /dev/hugepages hugetlbfs rw,relatime,pagesize=2M 0 0\n"
         "mqueue /dev/mqueue mqueue rw,nosuid,nodev,noexec,relatime 0 0\n"
         "debugfs /sys/kernel/debug debugfs rw,nosuid,nodev,noexec,relatime 0 0\n"
         "tracefs /sys/kernel/tracing tracefs rw,nosuid,nodev,noexec,relatime 0 0\n"
         "fusectl /sys/fs/fuse/connections fusectl rw,nosuid,nodev,noexec,relatime 0 0\n"
         "configfs /sys/kernel/config configfs rw,nosuid,nodev,noexec,relatime 0 0\n"
         "/dev/loop0 /snap/bare/5 squashfs ro,nodev,relatime,errors=continue 0 0\n"
         "/dev/loop1 /snap/core22/1380 squashfs ro,nodev,relatime,errors=continue 0 0\n"
         "/dev/loop2 /snap/firefox/4336 squashfs ro,nodev,relatime,errors=continue 0 0\n"
         "/dev/loop3 /snap/gnome-42-2204/176 squashfs ro,nodev,relatime,errors=continue 0 0\n"
         "/dev/loop4 /snap/gtk-common-themes/1535 squashfs ro,nodev,relatime,errors=continue 0 0\n"
         "/dev/loop5 /snap/snapd/21759 squashfs ro,nodev,relatime,errors=continue 0 0\n"
         "/dev/nvme0n1p1 /boot/efi vfat rw,relatime,fmask=0077,dmask=0077,codepage=437 0 0\n"
         "binfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw,nosuid,nodev,noexec,relatime 0 0\n"
         "nsfs /run/snapd/ns/snapd-desktop-integration.mnt nsfs rw 0 0\n"
         "tmpfs /run/user/1000 tmpfs rw,nosuid,nodev,relatime,size=1615384k,mode=700,uid=1000 0 0\n"
         "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw,nosuid,nodev,relatime,user_id=1000 0 0\n"
         "/dev/sda1 /media/user/USB\\040STICK vfat rw,nosuid,nodev,relatime,uid=1000,gid=1000 0 0\n",
         // gvfs is FUSE: whether its root takes files is for access(2) to say.
         {"/", "/dev/shm", "/boot/efi", "/run/user/1000/gvfs", "/media/user/USB STICK"}},
        {"ZFS on root",
         "rpool/ROOT/ubuntu_3q7t8a / zfs rw,relatime,xattr,posixacl 0 0\n"
         "bpool/BOOT/ubuntu_3q7t8a /boot zfs rw,nodev,relatime,xattr,posixacl 0 0\n"
         "rpool/USERDATA/user_x9d2c1 /home/user zfs rw,relatime,xattr,posixacl 0 0\n"
         "rpool/ROOT/ubuntu_3q7t8a/var/log /var/log zfs rw,relatime,xattr,posixacl 0 0\n"
         "/dev/nvme0n1p1 /boot/efi vfat rw,relatime 0 0\n",
         {"/", "/boot", "/home/user", "/var/log", "/boot/efi"}},
        {"btrfs subvolumes",
         "/dev/sda2 / btrfs rw,relatime,ssd,space_cache=v2,subvolid=256,subvol=/@ 0 0\n"
         "/dev/sda2 /home btrfs rw,relatime,ssd,space_cache=v2,subvolid=257,subvol=/@home 0 0\n",
         {"/", "/home"}},
        {"network and FUSE shares",
         "sunrpc /run/rpc_pipefs rpc_pipefs rw,relatime 0 0\n"
         "nfsd /proc/fs/nfsd nfsd rw,relatime 0 0\n"
         "fileserver:/export/home /mnt/home nfs4 rw,relatime,vers=4.2,rsize=1048576,hard,proto=tcp 0 0\n"
         "fileserver:/export/old /mnt/old nfs rw,relatime,vers=3,hard 0 0\n"
         "//nas/public /mnt/public cifs rw,relatime,vers=3.1.1,cache=strict,uid=1000 0 0\n"
         "//nas/media /mnt/media smb3 rw,relatime,vers=3.1.1 0 0\n"
         "user@host:/data /home/user/remote fuse.sshfs rw,nosuid,nodev,relatime,user_id=1000,group_id=1000 0 0\n"
         "lxcfs /var/lib/lxcfs fuse.lxcfs rw,nosuid,nodev,relatime,user_id=0,group_id=0,allow_other 0 0\n",
         {"/mnt/home", "/mnt/old", "/mnt/public", "/mnt/media", "/home/user/remote"}},
        {"read-only mounts",
         "/dev/sr0 /media/cdrom iso9660 ro,nosuid,nodev,relatime 0 0\n"
         "/dev/sdc1 /mnt/backup ext4 ro,relatime 0 0\n"
         "/dev/sdd1 /mnt/data ext4 rw,relatime,errors=remount-ro 0 0\n"
         "tmpfs /scratch tmpfs ro,relatime 0 0\n",
         {"/mnt/data"}},
        {"mount points mounted over",
         "/dev/sdb1 /mnt/a ext4 rw,relatime 0 0\n"
         "/dev/sdd1 /mnt/b ext4 rw,relatime 0 0\n"
         "tmpfs /dev/shm tmpfs rw,relatime 0 0\n"
         "/dev/sdc1 /mnt/a xfs rw,relatime 0 0\n"
         "/dev/sdd1 /mnt/b ext4 ro,relatime 0 0\n"
         "tmpfs /dev/shm tmpfs rw,relatime 0 0\n"
         "/dev/sde1 /mnt/c ext4 rw,relatime 0 0\n"
         "systemd-1 /mnt/c autofs rw,relatime,fd=40 0 0\n",
         {"/mnt/a", "/dev/shm"}},
    };
    for (const Fixture& f : fixtures)
        EXPECT_EQ(Roots(platform::MountsForDrives(f.mounts)), f.roots) << f.name;

    // The top mount is the one that answers at that point.
    const auto stacked = platform::MountsForDrives(fixtures[5].mounts);
    ASSERT_FALSE(stacked.empty());
    EXPECT_EQ(stacked[0].FsType, "xfs");
    EXPECT_EQ(stacked[0].Source, "/dev/sdc1");
}

// The table read again, as when the list is opened: the mount points are
// real folders, listed by a changing mount table.
TEST(Drives, LettersStayWithTheirFoldersWhileTheProgramRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = MakeFolder(dir, QStringLiteral("home"));
    const std::string a = MakeFolder(dir, QStringLiteral("a"));
    const std::string b = MakeFolder(dir, QStringLiteral("b"));
    const std::string c = MakeFolder(dir, QStringLiteral("c b")); // a blank, escaped in the table
    // Bind mounts of single files (containers mount /etc/hosts so) are no drives.
    const std::string file = WriteFileForTest(dir, "hosts");
    platform::InstallDriveTable({{'c', home}});

    const auto escaped = [](std::string path) {
        const auto blank = path.find(' ');
        return blank == std::string::npos ? path : path.replace(blank, 1, "\\040");
    };
    struct Step {
        const char* what;
        std::vector<std::string> mounted;
        std::map<char, std::string> letters;
    };
    const Step steps[] = {
        {"first reading", {a, b, file, home}, {{'c', home}, {'d', a}, {'e', b}}},
        {"b gone, c new", {a, escaped(c)}, {{'c', home}, {'d', a}, {'f', c}}},
        {"b back: a new letter", {b, a, escaped(c)}, {{'c', home}, {'d', a}, {'f', c}, {'g', b}}},
        {"all gone", {}, {{'c', home}}},
    };
    for (const Step& step : steps) {
        platform::RefreshDriveTable(MountTable(step.mounted));
        EXPECT_EQ(Letters(), step.letters) << step.what;
    }
    platform::InstallDriveTable({});
}

TEST(Drives, LettersRunOutAtZ)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::string> points;
    for (int i = 0; i < 24; ++i)
        points.push_back(MakeFolder(dir, QStringLiteral("m%1").arg(i)));
    platform::InstallDriveTable({{'c', MakeFolder(dir, QStringLiteral("home"))}});
    platform::RefreshDriveTable(MountTable(points));
    EXPECT_EQ(LetterOf(points[0]), 'd');
    EXPECT_EQ(LetterOf(points[22]), 'z');
    EXPECT_EQ(LetterOf(points[23]), 0);
    EXPECT_EQ(platform::AddFolderDrive(MakeFolder(dir, QStringLiteral("more"))), 0);
    platform::InstallDriveTable({});
}

TEST(Drives, AnyFolderCanBecomeADrive)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = MakeFolder(dir, QStringLiteral("home"));
    const std::string folder = MakeFolder(dir, QStringLiteral("disk/user"));
    const std::string link = dir.filePath(QStringLiteral("link")).toStdString();
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    platform::InstallDriveTable({{'c', home}});

    const char letter = platform::AddFolderDrive(folder);
    EXPECT_EQ(letter, 'd');
    EXPECT_EQ(ResolveName("d:\\KORVA.$$$"), folder + "/KORVA.$$$");
    // The same folder by another name is the same drive.
    struct Case {
        std::string folder;
        char letter;
    };
    const Case cases[] = {
        {folder + "/.", 'd'},
        {link, 'd'},
        {home, 'c'},
        {folder + "/missing", 0},
        {WriteFileForTest(dir, "file"), 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::AddFolderDrive(c.folder), c.letter) << c.folder;

    // It stays while its folder is there, and its letter goes with it.
    platform::RefreshDriveTable("");
    EXPECT_EQ(LetterOf(folder), 'd');
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(folder)));
    platform::RefreshDriveTable("");
    EXPECT_EQ(FindDrive('d'), nullptr);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    EXPECT_EQ(platform::AddFolderDrive(folder), 'e');
    platform::InstallDriveTable({});
}

// Root may write anywhere: the folders that a user may not write in are
// seen through another user's eyes, in a child process.
TEST(Drives, OnlyFoldersTheUserMayWriteInCount)
{
    std::string reason;
    const QString root = another_user::FixtureRoot(reason);
    QTemporaryDir dir(root.isEmpty() ? QDir::tempPath() + QStringLiteral("/drives-XXXXXX")
                                     : root + QStringLiteral("/drives-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
    const std::string open = MakeFolder(dir, QStringLiteral("open"));
    const std::string closed = MakeFolder(dir, QStringLiteral("closed"));
    ::chmod(open.c_str(), 0777);
    ::chmod(closed.c_str(), 0555);
    if (!root.isEmpty()) {
        ASSERT_TRUE(another_user::CanReach(QString::fromStdString(open)));
    }
    const int failed = InChildAsAnotherUser([&] {
        platform::InstallDriveTable({});
        platform::RefreshDriveTable(MountTable({open, closed}));
        if (LetterOf(open) == 0)
            return 1;
        if (LetterOf(closed) != 0)
            return 2;
        if (platform::AddFolderDrive(closed) != 0)
            return 3;
        return 0;
    });
    EXPECT_EQ(failed, 0);
    ::chmod(closed.c_str(), 0755);
}

TEST(Drives, NamesResolveThroughTheTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = MakeFolder(dir, QStringLiteral("home"));
    platform::InstallDriveTable({{'c', home}, {'d', "/"}});
    EXPECT_EQ(ResolveName("c:\\KORVA.$$$"), home + "/KORVA.$$$");
    EXPECT_EQ(ResolveName("C:\\DATA\\Movie.avi"), home + "/DATA/Movie.avi");
    EXPECT_EQ(ResolveName("d:\\KORVA.$$$"), "/KORVA.$$$");
    EXPECT_EQ(ResolveName("/srv/files/x:y"), "/srv/files/x:y");
    EXPECT_EQ(ResolveName("q:\\KORVA.$$$"), std::nullopt);
    platform::InstallDriveTable({});
}

// Drive c is the home folder: HOME, else the password file's entry.
TEST(Drives, HomeFolderIsDriveC)
{
    HomeGuard guard;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct passwd* entry = ::getpwuid(::getuid());
    const std::string fromPasswd = entry && entry->pw_dir ? entry->pw_dir : "";
    const std::string folder = dir.path().toStdString();
    struct Case {
        const char* what;
        const char* home; // nullptr: unset
        std::string root;
    };
    const Case cases[] = {
        {"HOME set", folder.c_str(), folder},
        {"HOME empty", "", fromPasswd},
        {"HOME unset", nullptr, fromPasswd},
    };
    for (const Case& c : cases) {
        if (c.home)
            ::setenv("HOME", c.home, 1);
        else
            ::unsetenv("HOME");
        // A table of no mounts: drive c alone, whatever this machine mounts.
        platform::ForgetDriveTable();
        platform::RefreshDriveTable("");
        const Drive* drive = FindDrive('c');
        ASSERT_NE(drive, nullptr) << c.what;
        EXPECT_EQ(drive->Root, c.root) << c.what;
    }
}

// With no HOME and no password entry there is no drive c: its opens give
// "Invalid drive", and nothing is written anywhere.
TEST(Drives, NoHomeNoDriveC)
{
    if (const std::string reason = another_user::Unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    if (::getpwuid(another_user::kId))
        GTEST_SKIP() << "user id " << another_user::kId << " has a password entry here";
    HomeGuard guard;
    const int failed = InChildAsAnotherUser([] {
        ::unsetenv("HOME");
        platform::ForgetDriveTable();
        platform::RefreshDriveTable("");
        if (FindDrive('c') != nullptr)
            return 1;
        if (OpenFailure("c:\\KORVA.$$$", platform::OpenKind::CreateTestFile) != 15)
            return 2;
        if (OpenFailure("c:\\KORVA.$$$", platform::OpenKind::CreateTestFile, true) != 15)
            return 3;
        if (platform::QueryFreeSpace(3) != -1)
            return 4;
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

// A mount unmounted after the table was read leaves its bare mount point on
// the disk below: a run there must fail as an invalid drive, not write into it.
TEST(Drives, AMountGoneSinceTheTableWasReadIsAnInvalidDrive)
{
    QTemporaryDir dir(QStringLiteral(CORVANE_TEST_DISK_DIR "/moved-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const std::string point = MakeFolder(dir, QStringLiteral("mnt"));
    TestMount mount(QString::fromStdString(point));
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN, which this run lacks";
    platform::ForgetDriveTable();
    const char letter = LetterOf(point);
    ASSERT_NE(letter, 0);
    mount.Unmount();

    const std::string name = std::string(1, letter) + ":\\KORVA.$$$";
    EXPECT_EQ(ResolveName(name), std::nullopt);
    EXPECT_EQ(OpenFailure(name, platform::OpenKind::CreateTestFile), 15);
    EXPECT_EQ(OpenFailure(name, platform::OpenKind::OpenTestFile), 15);
    EXPECT_EQ(OpenFailure(name, platform::OpenKind::CreateTestFile, true), 15);
    EXPECT_FALSE(platform::DeleteFileByName(name));
    // No free-space refusal in its place: the open says what is wrong.
    EXPECT_EQ(platform::QueryFreeSpace(letter - 'a' + 1), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(QDir(QString::fromStdString(point)).isEmpty());

    // Read again, it is gone; mounted again, it is a new drive.
    platform::RefreshDriveTable();
    EXPECT_EQ(FindDrive(letter), nullptr);
    ASSERT_TRUE(mount.Mount());
    platform::RefreshDriveTable();
    EXPECT_GT(LetterOf(point), letter);
    mount.Unmount();
    platform::InstallDriveTable({});
}

namespace {

// A tmpfs under a source name of its own, detached however the test ends.
struct NamedMount {
    NamedMount(const std::string& source, const std::string& point) : point_(point)
    {
        mounted_ = ::mount(source.c_str(), point.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~NamedMount()
    {
        if (mounted_)
            ::umount2(point_.c_str(), MNT_DETACH);
    }
    NamedMount(const NamedMount&) = delete;
    NamedMount& operator=(const NamedMount&) = delete;
    std::string point_;
    bool mounted_ = false;
};

} // namespace

// The mount a folder lies on, as the record's "filesystem" gives it: the same
// as Qt's own reading for a folder of the build's disk; the top mount where
// mounts lie over each other, also where a mount below holds the same path.
TEST(Drives, MountOfAFolderIsTheMountThatHoldsIt)
{
    QTemporaryDir dir(QStringLiteral(CORVANE_TEST_DISK_DIR "/mount-of-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const platform::MountOfPath disk = platform::MountOf(dir.path().toStdString());
    const QStorageInfo storage(dir.path());
    EXPECT_EQ(disk.MountPoint, storage.rootPath().toStdString());
    EXPECT_EQ(disk.Type, storage.fileSystemType().toStdString());
    EXPECT_EQ(disk.Source, storage.device().toStdString());

    const std::string point = MakeFolder(dir, QStringLiteral("a b\tc"));
    const NamedMount lower("corvane-lower", point);
    if (!lower.mounted_)
        GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN, which this run lacks";
    ASSERT_EQ(::mkdir((point + "/inner").c_str(), 0700), 0);
    const NamedMount inner("corvane-inner", point + "/inner");
    ASSERT_TRUE(inner.mounted_);
    ASSERT_EQ(::symlink((point + "/inner").c_str(), (dir.path().toStdString() + "/link").c_str()), 0);
    const struct {
        std::string path;
        platform::MountOfPath mount;
    } before[] = {
        {point, {"tmpfs", "corvane-lower", point}},
        {point + "/inner", {"tmpfs", "corvane-inner", point + "/inner"}},
        {dir.path().toStdString() + "/link", {"tmpfs", "corvane-inner", point + "/inner"}},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(c.path);
        const platform::MountOfPath mount = platform::MountOf(c.path);
        EXPECT_EQ(mount.Type, c.mount.Type);
        EXPECT_EQ(mount.Source, c.mount.Source);
        EXPECT_EQ(mount.MountPoint, c.mount.MountPoint);
    }
    // Mounted over, the inner mount is out of reach: the same path is now the top mount's.
    const NamedMount upper("corvane-upper", point);
    ASSERT_TRUE(upper.mounted_);
    ASSERT_EQ(::mkdir((point + "/inner").c_str(), 0700), 0);
    for (const std::string& path : {point, point + "/inner"}) {
        SCOPED_TRACE(path);
        const platform::MountOfPath mount = platform::MountOf(path);
        EXPECT_EQ(mount.Source, "corvane-upper");
        EXPECT_EQ(mount.MountPoint, point);
    }
}
