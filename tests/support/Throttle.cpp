/*
 * Holds this process to a transfer rate on one block device through a cgroup named after its pid.
 * The constructor stops at the first step that fails and leaves the reason; the limits are written
 * before the process joins the group. Served reads the group's counters for the same device.
 */
#include "Throttle.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString kBlkio = QStringLiteral("/sys/fs/cgroup/blkio");

bool Put(const QString& file, const QByteArray& line)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(line) == line.size() && f.flush();
}

} // namespace

Throttle::Throttle(const QString& device, long long bytesPerSecond)
{
    struct ::stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        reason_ = device + QStringLiteral(" is no block device");
        return;
    }
    if (!QFile::exists(kBlkio + QStringLiteral("/blkio.throttle.write_bps_device"))) {
        reason_ = QStringLiteral("no cgroup v1 blkio controller at ") + kBlkio;
        return;
    }
    device_ = QStringLiteral("%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev));
    group_ = kBlkio + QStringLiteral("/corvane-test-%1").arg(::getpid());
    if (!QDir().mkpath(group_)) {
        reason_ = QStringLiteral("cannot make the cgroup ") + group_;
        return;
    }
    // For device 7:0 and a limit of 1048576 the line is "7:0 1048576", the form both throttle
    // files take.
    const QByteArray limit = device_.toLatin1() + ' ' + QByteArray::number(bytesPerSecond);
    active_ = Put(group_ + QStringLiteral("/blkio.throttle.write_bps_device"), limit) &&
              Put(group_ + QStringLiteral("/blkio.throttle.read_bps_device"), limit) &&
              Put(group_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
    if (!active_)
        reason_ = QStringLiteral("the blkio cgroup takes no limit here");
}

Throttle::~Throttle()
{
    if (group_.isEmpty())
        return;
    // A cgroup that still holds a process cannot be removed, so this one returns to the root group
    // before the rmdir.
    Put(kBlkio + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
    QDir().rmdir(group_);
}

long long Throttle::Served() const
{
    QFile f(group_ + QStringLiteral("/blkio.throttle.io_serviced"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // "MAJ:MIN Read N", "MAJ:MIN Write N", ...
    long long served = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // The file also has Sync, Async and Total lines, which count the same transfers again, so
        // only Read and Write are added.
        if (words.size() == 3 && words[0] == device_.toLatin1() && (words[1] == "Read" || words[1] == "Write"))
            served += words[2].toLongLong();
    }
    return served;
}
