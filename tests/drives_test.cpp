// Drive labels: which mounts count, labels that stay with their folder and
// go on past z, folders of the user's choice, the home folder, and drives
// that went away.

#include "engine/TestFileAccess.h"
#include "platform/files/DriveQuestions.h"
#include "platform/files/Drives.h"
#include "platform/process/Exceptions.h"
#include "platform/files/FileServices.h"
#include "support/AnotherUser.h"
#include "support/Child.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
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

std::map<std::string, std::string> Letters()
{
    std::map<std::string, std::string> letters;
    for (const Drive& d : platform::DriveTable())
        letters[d.Letter] = d.Root;
    return letters;
}

std::string LetterOf(const std::string& root)
{
    for (const Drive& d : platform::DriveTable())
        if (d.Root == root)
            return d.Letter;
    return {};
}

// Lines in the form of /proc/mounts ("SOURCE POINT TYPE OPTIONS 0 0") as
// mountinfo lines, each a mount of its own beside the others: one that
// comes later at the same point lies over the one before. A mount's id is
// the one `ids` gives, else that of the folder's real mount where there is
// such a folder (so that a drive of it is in place), else its line's.
std::string MountInfo(const std::string& mounts, const std::map<std::string, std::uint64_t>& ids = {})
{
    std::istringstream in(mounts);
    std::string table;
    std::uint64_t line = 100;
    for (std::string source, point, type, options, rest; in >> source >> point >> type >> options;) {
        std::getline(in, rest);
        ++line;
        const auto given = ids.find(point);
        const std::uint64_t real = platform::MountIdOf(point);
        const std::uint64_t id = given != ids.end() ? given->second : real ? real : line;
        table += std::to_string(id) + " 0 0:" + std::to_string(line) + " / " + point + " " + options + " shared:1 - " +
                 type + " " + source + " rw\n";
    }
    return table;
}

// A mount table that lists each folder as a mount of its own.
std::string MountTable(const std::vector<std::string>& points, const std::map<std::string, std::uint64_t>& ids = {})
{
    std::string table;
    for (const std::string& point : points)
        table += "/dev/sdx1 " + point + " ext4 rw,relatime 0 0\n";
    return MountInfo(table, ids);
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
    Child child([&check](int) { return check(); });
    const int status = child.Wait();
    return status < 0 || child.Signalled() ? 200 : status;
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
        EXPECT_EQ(Roots(platform::MountsForDrives(MountInfo(f.mounts))), f.roots) << f.name;

    // The top mount is the one that answers at that point.
    const auto stacked = platform::MountsForDrives(MountInfo(fixtures[5].mounts));
    ASSERT_FALSE(stacked.empty());
    EXPECT_EQ(stacked[0].FsType, "xfs");
    EXPECT_EQ(stacked[0].Source, "/dev/sdc1");

    // As the kernel writes it: a mount over another is that one's child, and
    // what was mounted under the one below is out of reach; "ro" may be the
    // mount's or its filesystem's; optional fields before the "-".
    const char* mountinfo = "1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "20 1 8:17 / /mnt/a rw,relatime shared:5 - ext4 /dev/sdb1 rw\n"
                            "21 20 0:50 / /mnt/a/inner rw shared:6 - tmpfs tmpfs rw\n"
                            "22 20 8:33 / /mnt/a rw master:3 propagate_from:2 - xfs /dev/sdc1 rw\n"
                            "23 22 0:51 / /mnt/a/new rw - tmpfs scratch rw,size=4k\n"
                            "24 1 8:49 / /srv/a\\040b rw - ext4 /dev/sdd1 ro\n"
                            "25 1 8:65 /sub /srv/c\\011d ro - ext4 /dev/sde1 rw\n"
                            "26 1 8:81 /x /srv/e\\134f rw - btrfs /dev/sdf1 rw,subvol=/x\n";
    const platform::DriveList drives = platform::MountsForDrives(mountinfo);
    EXPECT_EQ(Roots(drives), (std::vector<std::string>{"/", "/mnt/a", "/mnt/a/new", "/srv/e\\f"}));
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[1].FsType, "xfs");
    EXPECT_EQ(drives[1].MountId, 22u);
    EXPECT_EQ(drives[2].Source, "scratch");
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
    platform::InstallDriveTable({{"c", home}});

    const auto escaped = [](std::string path) {
        const auto blank = path.find(' ');
        return blank == std::string::npos ? path : path.replace(blank, 1, "\\040");
    };
    // A mount keeps its id while it is mounted; mounted again, it has a new one.
    struct Step {
        const char* what;
        std::vector<std::string> mounted;
        std::map<std::string, std::uint64_t> ids;
        std::map<std::string, std::string> letters;
    };
    // Bind mounts of single files (containers mount /etc/hosts so) take a
    // label like any mount: only a look at the mount can tell, which the
    // lists make (AskDrives), and they leave such a drive out.
    const Step steps[] = {
        {"first reading",
         {a, b, file, home},
         {{a, 1}, {b, 2}, {file, 3}},
         {{"c", home}, {"d", a}, {"e", b}, {"f", file}}},
        {"b gone, c new", {a, escaped(c)}, {{a, 1}, {escaped(c), 4}}, {{"c", home}, {"d", a}, {"g", c}}},
        {"b back: a new label",
         {b, a, escaped(c)},
         {{a, 1}, {escaped(c), 4}, {b, 5}},
         {{"c", home}, {"d", a}, {"g", c}, {"h", b}}},
        {"a mounted anew",
         {b, a, escaped(c)},
         {{a, 6}, {escaped(c), 4}, {b, 5}},
         {{"c", home}, {"g", c}, {"h", b}, {"i", a}}},
        {"all gone", {}, {}, {{"c", home}}},
    };
    for (const Step& step : steps) {
        platform::RefreshDriveTable(MountTable(step.mounted, step.ids));
        EXPECT_EQ(Letters(), step.letters) << step.what;
    }
    platform::RefreshDriveTable(MountTable({a, file}));
    const auto answers = platform::AskDrives(platform::DriveTable());
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i].has_value()) << platform::DriveTable()[i].Root;
        EXPECT_EQ(answers[i]->Usable, platform::DriveTable()[i].Root != file) << platform::DriveTable()[i].Root;
    }
    platform::InstallDriveTable({});
}

TEST(Drives, LabelsGoOnPastZ)
{
    const std::pair<std::size_t, const char*> labels[] = {{0, "a"},   {2, "c"},   {25, "z"},   {26, "aa"},
                                                          {51, "az"}, {52, "ba"}, {701, "zz"}, {702, "aaa"}};
    for (const auto& [n, label] : labels)
        EXPECT_EQ(platform::DriveLabel(n), label) << n;
}

// Every mount has a label, however many there are, and so has a folder
// added after them; a label is a drive's with or without its colon.
TEST(Drives, EveryMountHasALabel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::string> points;
    for (int i = 0; i < 60; ++i)
        points.push_back(MakeFolder(dir, QStringLiteral("m%1").arg(i)));
    platform::InstallDriveTable({{"c", MakeFolder(dir, QStringLiteral("home"))}});
    platform::RefreshDriveTable(MountTable(points));
    EXPECT_EQ(platform::DriveTable().size(), 61u);
    EXPECT_EQ(LetterOf(points[0]), "d");
    EXPECT_EQ(LetterOf(points[22]), "z");
    EXPECT_EQ(LetterOf(points[23]), "aa");
    EXPECT_EQ(LetterOf(points[59]), "bk");
    const std::string more = MakeFolder(dir, QStringLiteral("more"));
    EXPECT_EQ(platform::AddFolderDrive(more), "bl");
    for (const char* label : {"bl", "BL", "bl:", "Bl:"}) {
        const Drive* drive = FindDrive(label);
        ASSERT_NE(drive, nullptr) << label;
        EXPECT_EQ(drive->Root, more) << label;
    }
    EXPECT_EQ(ResolveName("AA:\\KORVA.$$$"), points[23] + "/KORVA.$$$");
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
    platform::InstallDriveTable({{"c", home}});

    const std::string letter = platform::AddFolderDrive(folder);
    EXPECT_EQ(letter, "d");
    EXPECT_EQ(ResolveName("d:\\KORVA.$$$"), folder + "/KORVA.$$$");
    // The same folder by another name is the same drive.
    struct Case {
        std::string folder;
        std::string letter;
    };
    const Case cases[] = {
        {folder + "/.", "d"},
        {link, "d"},
        {home, "c"},
        {folder + "/missing", ""},
        {WriteFileForTest(dir, "file"), ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::AddFolderDrive(c.folder), c.letter) << c.folder;

    // Reading the mount table again keeps it. Nothing resolves on it while
    // its folder is gone, and it is back with the folder.
    platform::RefreshDriveTable("");
    EXPECT_EQ(LetterOf(folder), "d");
    const std::string testFile = folder + "/KORVA.$$$";
    EXPECT_EQ(ResolveName(testFile), testFile);
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(folder)));
    EXPECT_EQ(ResolveName("d:\\KORVA.$$$"), std::nullopt);
    EXPECT_EQ(ResolveName(testFile), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    EXPECT_EQ(ResolveName(testFile), testFile);
    EXPECT_EQ(platform::AddFolderDrive(folder), "d");
    platform::InstallDriveTable({});
}

// Root may write anywhere: the folders that a user may not write in are
// seen through another user's eyes, in a child process. A mount's answer
// says so; a folder is refused as a drive of its own.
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
        const auto answers = platform::AskDrives(platform::DriveTable());
        if (LetterOf(open) != "d" || LetterOf(closed) != "e" || answers.size() != 2 || !answers[0] || !answers[1])
            return 1;
        if (!answers[0]->Usable || answers[1]->Usable)
            return 2;
        if (!platform::AddFolderDrive(closed).empty())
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
    platform::InstallDriveTable({{"c", home}, {"d", "/"}});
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
        const Drive* drive = FindDrive("c");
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
        if (FindDrive("c") != nullptr)
            return 1;
        if (OpenFailure("c:\\KORVA.$$$", platform::OpenKind::CreateTestFile) != 15)
            return 2;
        if (OpenFailure("c:\\KORVA.$$$", platform::OpenKind::CreateTestFile, true) != 15)
            return 3;
        if (!engine::DriveFolderOf(engine::BenchmarkSettings{}).empty())
            return 4;
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

// A mount unmounted after the table was read leaves its bare mount point on
// the disk below: a run there must fail as an invalid drive, not write into it.
TEST(Drives, AMountGoneSinceTheTableWasReadIsAnInvalidDrive)
{
    QTemporaryDir dir(TestFolderRoot() + QStringLiteral("/moved-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const std::string point = MakeFolder(dir, QStringLiteral("mnt"));
    TestMount mount(QString::fromStdString(point));
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Reason();
    platform::ForgetDriveTable();
    const std::string letter = LetterOf(point);
    ASSERT_FALSE(letter.empty());
    mount.Unmount();

    const std::string name = letter + ":\\KORVA.$$$";
    EXPECT_EQ(ResolveName(name), std::nullopt);
    EXPECT_EQ(OpenFailure(name, platform::OpenKind::CreateTestFile), 15);
    EXPECT_EQ(OpenFailure(name, platform::OpenKind::OpenTestFile), 15);
    EXPECT_EQ(OpenFailure(name, platform::OpenKind::CreateTestFile, true), 15);
    // No free-space refusal in its place: the open says what is wrong.
    EXPECT_EQ(ResolveName(point + "/KORVA.$$$"), std::nullopt);
    EXPECT_EQ(platform::QueryFreeSpace(point), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(QDir(QString::fromStdString(point)).isEmpty());

    // Read again, it is gone; mounted again, it is a new drive.
    platform::RefreshDriveTable();
    EXPECT_EQ(FindDrive(letter), nullptr);
    ASSERT_TRUE(mount.Mount());
    platform::RefreshDriveTable();
    EXPECT_NE(LetterOf(point), letter);
    EXPECT_FALSE(LetterOf(point).empty());
    mount.Unmount();
    platform::InstallDriveTable({});
}

namespace {

// The options /proc/self/mounts gives the top mount at `point`: the
// kernel's own joining of the mount's and the filesystem's options.
std::string MountsOptions(const std::string& point)
{
    std::string escaped; // as the table writes blanks and backslashes
    for (const char c : point) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", unsigned(static_cast<unsigned char>(c)));
        escaped += c == ' ' || c == '\t' || c == '\n' || c == '\\' ? std::string(octal) : std::string(1, c);
    }
    std::ifstream mounts("/proc/self/mounts");
    std::string options;
    for (std::string source, target, type, these, rest; mounts >> source >> target >> type >> these;) {
        std::getline(mounts, rest);
        if (target == escaped)
            options = these;
    }
    return options;
}

} // namespace

// The mount a folder lies on, as the record's "filesystem" gives it: the same
// as Qt's own reading for a folder of the build's disk; the top mount where
// mounts lie over each other, also where a mount below holds the same path;
// the options as /proc/self/mounts joins them.
TEST(Drives, MountOfAFolderIsTheMountThatHoldsIt)
{
    QTemporaryDir dir(TestFolderRoot() + QStringLiteral("/mount-of-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const platform::MountOfPath disk = platform::MountOf(dir.path().toStdString());
    const QStorageInfo storage(dir.path());
    EXPECT_EQ(disk.MountPoint, storage.rootPath().toStdString());
    EXPECT_EQ(disk.Type, storage.fileSystemType().toStdString());
    EXPECT_EQ(disk.Source, storage.device().toStdString());
    EXPECT_EQ(disk.Options, MountsOptions(disk.MountPoint));
    EXPECT_TRUE(disk.Options.starts_with("rw,")) << disk.Options;

    const std::string point = MakeFolder(dir, QStringLiteral("a b\tc"));
    const auto named = [](const char* source) { return MountKind{.source = source, .options = "size=1m"}; };
    const TestMount lower(QString::fromStdString(point), named("corvane-lower"));
    if (!lower.Mounted())
        GTEST_SKIP() << lower.Reason();
    ASSERT_EQ(::mkdir((point + "/inner").c_str(), 0700), 0);
    const TestMount inner(QString::fromStdString(point + "/inner"), named("corvane-inner"));
    ASSERT_TRUE(inner.Mounted()) << inner.Reason();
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
        EXPECT_EQ(mount.Options, MountsOptions(mount.MountPoint));
        EXPECT_TRUE(mount.Options.ends_with(",size=1024k")) << mount.Options;
    }
    // Mounted over, the inner mount is out of reach: the same path is now the top mount's.
    const TestMount upper(QString::fromStdString(point), named("corvane-upper"));
    ASSERT_TRUE(upper.Mounted()) << upper.Reason();
    ASSERT_EQ(::mkdir((point + "/inner").c_str(), 0700), 0);
    for (const std::string& path : {point, point + "/inner"}) {
        SCOPED_TRACE(path);
        const platform::MountOfPath mount = platform::MountOf(path);
        EXPECT_EQ(mount.Source, "corvane-upper");
        EXPECT_EQ(mount.MountPoint, point);
    }
}
