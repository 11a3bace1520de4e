/*
 * Decides where tests can measure non-cached passes, by trying candidate folders until one proves
 * to be on a device. NotOnADisk first rules out filesystems by their type, then has DirectTransfer
 * try a real O_DIRECT block, and turns a failure into a sentence. DiskRoot runs this over the
 * candidates once and keeps the answer, on which TestFolderRoot builds its fallback.
 */
#include "Disk.h"

#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// One transfer of the non-cached passes, from a buffer aligned as theirs.
constexpr std::size_t kBlock = 32768;

std::string Named(const QString& folder)
{
    return "the test folder " + QFile::encodeName(folder).toStdString();
}

std::string TypeOf(const QString& folder)
{
    const QByteArray type = QStorageInfo(folder).fileSystemType();
    return type.isEmpty() ? std::string("a filesystem of unknown type") : type.toStdString();
}

// Writes and reads back one block with O_DIRECT | O_SYNC, as the passes do;
// errno of the step that failed, 0 when all went through.
int DirectTransfer(const QString& folder)
{
    QByteArray name = QFile::encodeName(folder) + "/.corvane-disk-probe-XXXXXX";
    const int made = ::mkostemp(name.data(), O_CLOEXEC);
    if (made < 0)
        return errno;
    // The template file is opened a second time because mkostemp made it without O_DIRECT. A
    // filesystem that refuses the flag fails here, with the name already made and so still to be
    // removed below.
    const int fd = ::open(name.constData(), O_RDWR | O_DIRECT | O_SYNC | O_CLOEXEC);
    // Saved at once, as unlink and close may overwrite errno.
    const int error = fd < 0 ? errno : 0;
    ::unlink(name.constData());
    ::close(made);
    if (fd < 0)
        return error;
    // O_DIRECT wants aligned memory, and aligned_alloc wants a size that is a multiple of the
    // alignment: 32768 is 8 times 4096.
    const std::unique_ptr<void, void (*)(void*)> buffer(std::aligned_alloc(4096, kBlock), std::free);
    std::memset(buffer.get(), 'd', kBlock);
    int failed = 0;
    // A short transfer sets no errno. Cleared first, it stays 0 in that case and EIO is reported
    // in place of a stale value.
    errno = 0;
    if (::pwrite(fd, buffer.get(), kBlock, 0) != ssize_t(kBlock) ||
        ::pread(fd, buffer.get(), kBlock, 0) != ssize_t(kBlock))
        failed = errno ? errno : EIO;
    ::close(fd);
    return failed;
}

} // namespace

std::string NotOnADisk(const QString& folder)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return Named(folder) + " cannot be looked at: " + std::strerror(errno);
    const auto magic = static_cast<unsigned long>(fs.f_type);
    const std::string noFigure = ": non-cached passes give no figure there";
    // The type is judged before any transfer, because a transfer that succeeds would not show
    // whether memory or a cache had served it.
    if (magic == TMPFS_MAGIC || magic == RAMFS_MAGIC)
        return Named(folder) + " is on " + TypeOf(folder) + ", which keeps its files in memory" + noFigure;
    if (magic == FUSE_SUPER_MAGIC)
        return Named(folder) + " is on " + TypeOf(folder) + ", whose FUSE driver may answer from its cache" + noFigure;
    if (const int error = DirectTransfer(folder)) {
        if (error == EINVAL || error == EOPNOTSUPP)
            return Named(folder) + " is on " + TypeOf(folder) + ", which refuses O_DIRECT" + noFigure;
        return Named(folder) + " takes no file with O_DIRECT: " + std::strerror(error);
    }
    return {};
}

QString DiskRoot(std::string& reason)
{
    struct Decision {
        QString root;
        std::string why;
    };
    // A static local is initialised once, even with several threads calling, so later calls get
    // the same answer without probing again.
    static const Decision decision = [] {
        Decision d;
        for (const QString& candidate : {QStringLiteral(CORVANE_TEST_DISK_DIR), QStringLiteral("/var/tmp")}) {
            const std::string why = NotOnADisk(candidate);
            if (why.empty()) {
                d.root = candidate;
                d.why.clear();
                break;
            }
            // With both candidates refused, the reasons stand in the order tried, joined as
            // "first; second". A later success clears them.
            d.why += (d.why.empty() ? "" : "; ") + why;
        }
        return d;
    }();
    reason = decision.why;
    return decision.root;
}

QString TestFolderRoot()
{
    std::string reason;
    const QString disk = DiskRoot(reason);
    return disk.isEmpty() ? QStringLiteral(CORVANE_TEST_DISK_DIR) : disk;
}
