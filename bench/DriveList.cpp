/*
 * Times how long the drive list takes to make when the system has many mounts. It enters a private
 * mount namespace, adds small tmpfs mounts up to 40 and then 220, and at each total times the
 * table, the whole combo box and a direct look at each drive. Afterwards it removes the mounts and
 * installs a drive table of one entry. Without the right to make the namespace, the section is
 * reported as skipped.
 */
#include "Sections.h"

#include "BareLoops.h"

#include "platform/files/Drives.h"
#include "platform/widgets/DriveComboBox.h"

#include <QDir>

#include <cstdio>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bench {

namespace {

// Only the work lies between the clock readings, and the median keeps one slow repetition from
// shifting the figure.
double MedianMs(int reps, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int rep = 0; rep < reps; ++rep) {
        const double start = Now();
        work();
        ms.push_back((Now() - start) * 1e3);
    }
    return Median(ms);
}

} // namespace

void DriveList(Bench& b)
{
    const int reps = b.Opts.CachedReps;
    std::printf("Drive list, many mounts (tmpfs, in a mount namespace of the bench's own), %d repetitions\n", reps);
    // A new namespace may still share mount events with the one it was copied from; making
    // everything under the root private keeps the mounts below from appearing in the rest of the
    // system. The process stays in this namespace afterwards.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::printf("  skipped: a mount namespace of its own needs root\n\n");
        b.Rows.push_back({"drive list, 40 and 220 mounts", "-", "no look at a mount", "skipped: needs root"});
        return;
    }
    const std::string base = b.Opts.Folder + "/mounts";
    if (::mkdir(base.c_str(), 0700) != 0)
        Fail("mkdir " + base);
    std::vector<std::string> points;
    for (const std::size_t total : {std::size_t(40), std::size_t(220)}) {
        // The total includes mounts already there: with 30 present, 10 are added for the first
        // round and 180 more for the second. The points of the first round stay, so numbering goes
        // on from them.
        while (platform::ReadMountTable().size() < total) {
            points.push_back(base + "/m" + std::to_string(points.size()));
            if (::mkdir(points.back().c_str(), 0700) != 0 ||
                ::mount("corvane-bench", points.back().c_str(), "tmpfs", 0, "size=64k") != 0)
                Fail("mount " + points.back());
        }
        const double table = MedianMs(reps, [] {
            // Forgotten inside the timed work, so that each repetition reads the mounts anew.
            platform::ForgetDriveTable();
            platform::DriveTable();
        });
        // The setup window's list as it is made: the table and the entries
        // on the window's thread, the questions to the mounts on helper threads.
        const double list = MedianMs(reps, [&] {
            platform::ForgetDriveTable();
            // The combo box is destroyed at the end of each repetition, so its destruction is
            // timed too.
            const platform::TDriveComboBox combo(&b.Window);
        });
        // What the list used to do on the window's thread: a look at each mount.
        const double looks = MedianMs(reps, [] {
            for (const platform::Drive& drive : platform::DriveTable()) {
                // The answers are not used; only the time the calls take matters.
                struct stat info {};
                struct statvfs space {};
                ::stat(drive.Root.c_str(), &info);
                ::access(drive.Root.c_str(), W_OK);
                ::statvfs(drive.Root.c_str(), &space);
            }
        });
        const std::size_t drives = platform::DriveTable().size();
        std::printf("  %3zu mounts, %3zu drives: table %.3f ms, list %.3f ms; a look at each mount %.3f ms\n", total,
                    drives, table, list, looks);
        b.Rows.push_back({Format("drive list before the window shows, %zu mounts", total), Format("%.2f ms", list),
                          "no look at a mount", Format("looks it leaves to threads: %.2f ms", looks)});
    }
    std::printf("  (table: the mount table read into drives; list: the setup window's drop-down list made,\n"
                "  the free space of each asked on helper threads; the looks: stat, access and statvfs of\n"
                "  each drive's folder, which the list made on the window's thread before and which a mount\n"
                "  whose server does not answer never ends)\n\n");
    // MNT_DETACH takes a mount off the tree even if it is busy, so its folder can be removed; the
    // base folder goes last, once empty.
    for (const std::string& point : points) {
        ::umount2(point.c_str(), MNT_DETACH);
        ::rmdir(point.c_str());
    }
    ::rmdir(base.c_str());
    // The table last read lists mounts that are now gone, so one entry for the bench's own drive
    // replaces it.
    platform::InstallDriveTable({{"c", b.Drive, b.Folder.Type, b.Folder.Source}});
}

} // namespace bench
