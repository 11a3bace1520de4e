/*
 * Runs bindfs as a child process and waits until its mount shows in the mount table. The
 * constructor first checks what the machine offers and stops at the first thing lacking, with the
 * reason kept. Afterwards the test can freeze or kill the daemon, and the destructor ends whatever
 * is left of daemon and mount.
 */
#include "FuseMount.h"

#include "Child.h"
#include "TempDrive.h"

#include "platform/files/MountTable.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool MountedAt(const std::string& point)
{
    for (const platform::MountEntry& mount : platform::ReadMountTable())
        if (mount.Point == point)
            return true;
    return false;
}

} // namespace

FuseMount::FuseMount(const QString& source) : dir_(TestFolderRoot() + QStringLiteral("/fuse-XXXXXX"))
{
    const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
    if (::geteuid() != 0) {
        reason_ = QStringLiteral("a FUSE mount of the test's own needs root");
        return;
    }
    if (::access("/dev/fuse", F_OK) != 0) {
        reason_ = QStringLiteral("no /dev/fuse here");
        return;
    }
    if (bindfs.isEmpty()) {
        reason_ = QStringLiteral("bindfs is not installed");
        return;
    }
    if (const std::string why = NoPrivateMounts(); !why.empty()) {
        reason_ = QString::fromStdString(why);
        return;
    }
    source_ = source.isEmpty() ? dir_.filePath(QStringLiteral("source")) : source;
    point_ = dir_.filePath(QStringLiteral("mnt"));
    if (!dir_.isValid() || !QDir().mkpath(source_) || !QDir().mkpath(point_)) {
        reason_ = QStringLiteral("no folders for the mount");
        return;
    }
    // From here on a failure counts as a failed mount, no longer as something the machine lacks.
    missing_ = false;
    const QByteArray program = QFile::encodeName(bindfs);
    const QByteArray from = QFile::encodeName(source_);
    const QByteArray to = QFile::encodeName(point_);
    // Taken before the fork, so that the child is handed the test's pid and not its own.
    const pid_t parent = ::getpid();
    daemon_ = ::fork();
    if (daemon_ == 0) {
        DieWithParent(parent);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            ::dup2(null, fd);
        // The type fuse.bindfs, as a mount by fstab has it.
        ::execl(program.constData(), "bindfs", "-f", "-o", "subtype=bindfs", from.constData(), to.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // With -f bindfs does not exit once it has mounted, so the mount table is asked instead: 200
    // tries 50 ms apart, about 10 seconds. A failed fork skips the loop.
    for (int tries = 0; daemon_ > 0 && tries < 200 && !mounted_; ++tries) {
        mounted_ = MountedAt(to.toStdString());
        if (!mounted_)
            QThread::msleep(50);
    }
    if (!mounted_)
        reason_ = QStringLiteral("bindfs did not mount");
}

FuseMount::~FuseMount()
{
    // SIGKILL also ends a daemon that Stop() has frozen. It goes before the unmount, so that
    // nothing waits on it for an answer.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGKILL);
        ::waitpid(daemon_, nullptr, 0);
    }
    if (mounted_)
        ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
}

void FuseMount::Kill()
{
    if (daemon_ <= 0)
        return;
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, nullptr, 0);
    // The pid is reaped and may be reused, so the destructor must not signal it. mounted_ stays
    // true, and the dead mount is still detached there.
    daemon_ = -1;
}

void FuseMount::Stop()
{
    if (daemon_ > 0)
        ::kill(daemon_, SIGSTOP);
    // libfuse's attribute and entry timeouts are a second.
    QThread::msleep(1500);
}
