#include "BareLoops.h"
#include "LoopFilesystem.h"
#include "Sections.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// What the cached passes leave in the page cache must be on the disk before
// the non-cached group, or the non-cached write times the write-out too:
// through exfat-fuse and ntfs-3g, whose writes wait in the device's cache,
// that gave 0.59 and 0.62 of the bare loop here (0.42 and 0.44 of the
// throttle). The row asks the run to match the bare loop.

namespace bench {
namespace {

constexpr long long kThrottle = 8LL << 20; // bytes a second, each way
constexpr int kRunMegabytes = 16;
constexpr int kReps = 2;

// A FUSE driver's own mkfs and mount; none for the kernel's filesystems,
// which LoopFilesystem makes and mounts by their type.
struct Driver {
    const char* name;
    std::vector<std::string> mkfs, mount;
};

// The non-cached sequential write of a run of corvane-cli on `folder`, in
// kb/sec; 0 when the run gave none.
long long SequentialWriteOfARun(const std::string& folder, std::string* why)
{
    std::string output;
    const bool ran = RunProgram({CORVANE_CLI_PROGRAM, "--run", "--drive", folder, "--size",
                                 std::to_string(kRunMegabytes) + "mb", "--settle", "1", "--format", "json"},
                                &output);
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(output)).object();
    const QJsonObject cell =
        record.value(QStringLiteral("non_cached")).toObject().value(QStringLiteral("sequential_write")).toObject();
    if (!ran || !cell.value(QStringLiteral("kb_per_sec")).isDouble()) {
        *why = ran ? "no figure: " + cell.value(QStringLiteral("reason")).toString().toStdString() : "the run failed";
        return 0;
    }
    return cell.value(QStringLiteral("kb_per_sec")).toInteger();
}

} // namespace

void SettledWrites(Bench& b)
{
    const Driver drivers[] = {
        {"ext4", {}, {}},
        {"xfs", {}, {}},
        {"exfat-fuse", {"mkfs.exfat", "DEV"}, {"mount.exfat-fuse", "DEV", "MNT"}},
        {"ntfs-3g", {"mkntfs", "-Q", "-F", "DEV"}, {"ntfs-3g", "DEV", "MNT"}},
    };
    std::printf("Non-cached sequential write after the cached passes, on loop devices held to %lld MiB/s: a run of "
                "corvane-cli (--size %dmb --settle 1) against the bare loop of the same transfers on the same "
                "filesystem with nothing else to write; best of %d\n",
                kThrottle >> 20, kRunMegabytes, kReps);
    for (const Driver& d : drivers) {
        const std::string row = std::string("settled non-cached sequential write / bare loop, ") + d.name;
        // 512 MB: mkfs.xfs makes no filesystem under 300 MB.
        LoopFilesystem loop = d.mkfs.empty() ? LoopFilesystem(d.name, b.Opts.Folder, 512)
                                             : LoopFilesystem(d.name, d.mkfs, d.mount, b.Opts.Folder, 512);
        std::string why = loop.Reason();
        if (loop.Mounted() && !loop.Throttle(kThrottle))
            why = "no blkio throttle here (cgroup v1)";
        if (!loop.Mounted() || !why.empty()) {
            std::printf("  %s: %s\n", d.name, why.c_str());
            b.Rows.push_back({row, "-", ">= 0.85", why});
            continue;
        }
        const std::string folder = loop.MountPoint() + "/d";
        if (::mkdir(folder.c_str(), 0700) != 0)
            Fail("mkdir " + folder);
        const std::string barePath = folder + "/bare.$$$";
        long long run = 0;
        double bare = 0; // kb/sec
        NoteCreatedFile(barePath);
        for (int rep = 0; rep < kReps && why.empty(); ++rep) {
            run = std::max(run, SequentialWriteOfARun(folder, &why));
            ::sync();
            const double seconds = BareSequentialWrite(barePath, kRunMegabytes * kMegabyte, kCreateFlags | kDirect);
            ::unlink(barePath.c_str());
            bare = std::max(bare, kRunMegabytes * 1024.0 / seconds);
        }
        ::rmdir(folder.c_str());
        if (!why.empty()) {
            std::printf("  %s: %s\n", d.name, why.c_str());
            b.Rows.push_back({row, "-", ">= 0.85", "FAIL (" + why + ")"});
            continue;
        }
        const double ratio = double(run) / bare;
        std::printf("  %-10s the run %lld kb/sec, the bare loop %.0f kb/sec, the throttle %lld kb/sec\n", d.name, run,
                    bare, kThrottle / 1024);
        b.Rows.push_back({row, Format("%.4f", ratio), ">= 0.85", ratio >= 0.85 ? "PASS" : "FAIL"});
        b.Rows.push_back({std::string("  the run / the throttle, ") + d.name,
                          Format("%.4f", double(run) / double(kThrottle / 1024)), "-", "-"});
    }
    std::printf("\n");
}

} // namespace bench
