/*
 * Builds the file surroundings of a test: a drive table holding one temporary folder, files with
 * given bytes, the immutable flag and mounts. Both classes undo their work in their destructors,
 * TempDrive by installing an empty table rather than an earlier one. TestMount mounts only after
 * NoPrivateMounts has returned an empty string.
 */
#include "TempDrive.h"

#include "platform/files/Drives.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

TempDrive::TempDrive(const QString& root) : dir_(root + QStringLiteral("/drive-XXXXXX"))
{
    platform::InstallDriveTable({{"c", dir_.path().toStdString(), "test", "test"}});
}

TempDrive::~TempDrive()
{
    platform::InstallDriveTable({});
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

bool SetImmutable(const QString& path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that the file's other attributes are written back
    // unchanged. If the read fails, nothing is written.
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return set;
}

std::string NoPrivateMounts()
{
    // Asked first while the process has a single thread, as
    // unshare(CLONE_NEWNS) needs.
    static const std::string why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("a mount namespace of its own: ") + std::strerror(errno);
        // A new namespace can still share mount events with the one it was copied from, so
        // everything from / down is made private.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return std::string();
    }();
    return why;
}

TestMount::TestMount(const QString& point, MountKind kind) : point_(QFile::encodeName(point)), kind_(std::move(kind))
{
    QDir().mkpath(point);
    Mount();
}

bool TestMount::Mount()
{
    if (mounted_)
        return true;
    reason_ = NoPrivateMounts();
    if (!reason_.empty())
        return false;
    mounted_ = ::mount(kind_.source, point_.constData(), kind_.type, 0, kind_.options.constData()) == 0;
    if (!mounted_)
        reason_ = std::string("mounting a ") + kind_.type + ": " + std::strerror(errno);
    return mounted_;
}

void TestMount::Unmount()
{
    // MNT_DETACH takes the mount out of the tree at once, even while files on it are open.
    if (mounted_)
        ::umount2(point_.constData(), MNT_DETACH);
    mounted_ = false;
}
