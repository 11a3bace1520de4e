/*
 * Builds a filesystem from an image file in steps that each need the one before: the image, the
 * loop device over it, mkfs, then mount. The constructor stops at the first step that fails and
 * leaves the reason, while the destructor undoes just what was reached. Run carries out the
 * external commands for both and puts the device and mount point into their words.
 */
#include "LoopMount.h"

#include "Child.h"
#include "Disk.h"
#include "TempDrive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Given to findExecutable, these folders are searched in place of PATH, so a PATH without the sbin
// folders does not hide the tools.
const QStringList kToolFolders{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                               QStringLiteral("/bin")};

} // namespace

LoopMount::LoopMount(const QStringList& mkfs, const QStringList& mount, int megabytes)
    : dir_(TestFolderRoot() + QStringLiteral("/loop-XXXXXX"))
{
    if (::geteuid() != 0) {
        reason_ = QStringLiteral("a loop device and a mount need root");
        return;
    }
    if (const std::string why = NoPrivateMounts(); !why.empty()) {
        reason_ = QString::fromStdString(why);
        return;
    }
    for (const char* node : {"/dev/loop-control", "/dev/fuse"})
        if (::access(node, F_OK) != 0) {
            reason_ = QStringLiteral("no %1 here").arg(QLatin1String(node));
            return;
        }
    image_ = dir_.filePath(QStringLiteral("disk.img"));
    point_ = dir_.filePath(QStringLiteral("mnt"));
    QFile image(image_);
    // Widened to 64 bits before the shift, as an int would overflow from 2048 MB on. The default
    // of 64 gives 67108864 bytes.
    if (!dir_.isValid() || !QDir().mkpath(point_) || !image.open(QIODevice::WriteOnly) ||
        !image.resize(qint64(megabytes) << 20)) {
        reason_ = QStringLiteral("no room for a %1 MB image").arg(megabytes);
        return;
    }
    image.close();
    QString shown;
    // missing_ is still true here, so a loop device that cannot be had makes the test skip, not
    // fail.
    if (!Run({QStringLiteral("losetup"), QStringLiteral("--find"), QStringLiteral("--show"),
              QStringLiteral("--direct-io=on"), image_},
             &shown))
        return;
    // losetup ends the name with a newline, which would otherwise become part of the argument that
    // replaces "DEV".
    device_ = shown.trimmed();
    // Both tools are looked up before missing_ is cleared. Run would notice an absent one too, but
    // by then it would count as a failure.
    for (const QStringList& tool : {mkfs, mount})
        if (QStandardPaths::findExecutable(tool.first(), kToolFolders).isEmpty()) {
            reason_ = tool.first() + QStringLiteral(" is not installed");
            return;
        }
    missing_ = false;
    // The mount is tried only when mkfs has succeeded.
    mounted_ = Run(mkfs) && Run(mount);
}

LoopMount LoopMount::PrivateExt4(int megabytes)
{
    // Asked ahead of the constructor's root check, so a refusal gives the namespace's own reason.
    // The private constructor then makes an object with nothing to undo. Both returns build the
    // result in place, which a class without copying needs.
    if (const std::string why = NoPrivateMounts(); !why.empty())
        return LoopMount(QString::fromStdString(why));
    return LoopMount({QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("DEV")},
                     {QStringLiteral("mount"), QStringLiteral("DEV"), QStringLiteral("MNT")}, megabytes);
}

// The unmount comes before the device is detached, since a mounted filesystem keeps its device in
// use. The folder with the image goes last, when dir_ is destroyed after this body.
LoopMount::~LoopMount()
{
    // Busy for a moment after the test's last file closes (the FUSE daemon
    // answers late): detached then, so that no mount outlives the test.
    if (mounted_ && ::umount2(QFile::encodeName(point_).constData(), 0) != 0)
        ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
    // A FUSE daemon may still hold the device: the kernel then lets it go
    // once the daemon has closed it.
    if (!device_.isEmpty())
        Run({QStringLiteral("losetup"), QStringLiteral("-d"), device_});
}

bool LoopMount::Run(QStringList command, QString* output)
{
    // Only a whole word is replaced: "mount DEV MNT" may become "mount /dev/loop0 <folder>/mnt".
    // The list is a copy, so the caller's keeps its placeholders.
    for (QString& word : command)
        word = word == QStringLiteral("DEV") ? device_ : word == QStringLiteral("MNT") ? point_ : word;
    const QString program = QStandardPaths::findExecutable(command.first(), kToolFolders);
    if (program.isEmpty()) {
        reason_ = command.first() + QStringLiteral(" is not installed");
        return false;
    }
    QProcess process;
    DieWithTest(process);
    // A FUSE daemon stays behind with the standard handles it was given:
    // none of ours, so that nothing waits for it to close them.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, command.mid(1));
    // A command gets 60 seconds. One that cannot start, overruns, crashes or exits with a status
    // other than 0 ends up here alike.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        reason_ = command.join(QLatin1Char(' ')) + QStringLiteral(" failed");
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}
