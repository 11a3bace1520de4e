// Drive letters from the mount table.

#include "platform/Drives.h"

#include <gtest/gtest.h>

using platform::DrivesFromMounts;
using platform::ResolveName;

TEST(Drives, TableFromMounts)
{
    const char* mounts = "proc /proc proc rw 0 0\n"
                         "/dev/vda / ext4 rw,relatime 0 0\n"
                         "tmpfs /dev/shm tmpfs rw 0 0\n"
                         "tmpfs /sys/fs/cgroup tmpfs rw 0 0\n"
                         "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
                         "tmpfs /run/user/1000 tmpfs rw 0 0\n"
                         "/dev/vda / ext4 rw 0 0\n"
                         "tmpfs /scratch tmpfs rw 0 0\n";
    const auto drives = DrivesFromMounts(mounts, "/home/user");
    std::vector<std::pair<char, std::string>> got;
    for (const auto& d : drives)
        got.emplace_back(d.Letter, d.Root);
    const std::vector<std::pair<char, std::string>> expected{
        {'c', "/home/user"}, {'d', "/"}, {'e', "/dev/shm"}, {'f', "/media/usb stick"}, {'g', "/scratch"}};
    EXPECT_EQ(got, expected);
}

TEST(Drives, NamesResolveThroughTheTable)
{
    platform::InstallDriveTable({{'c', "/home/user", "", ""}, {'d', "/", "", ""}});
    EXPECT_EQ(ResolveName("c:\\KORVA.$$$"), "/home/user/KORVA.$$$");
    EXPECT_EQ(ResolveName("C:\\DATA\\Movie.avi"), "/home/user/DATA/Movie.avi");
    EXPECT_EQ(ResolveName("d:\\KORVA.$$$"), "/KORVA.$$$");
    EXPECT_EQ(ResolveName("/srv/files/x:y"), "/srv/files/x:y");
    EXPECT_EQ(ResolveName("q:\\KORVA.$$$"), std::nullopt);
    platform::InstallDriveTable({});
}
