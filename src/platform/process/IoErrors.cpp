/*
 * Turns the errno of a failed system call into an EInOutError and words it. RaiseError maps errno
 * and operation to a DOS-style code, whose fixed message is the first line; IoErrorCause words the
 * errno itself for the second. The error can be completed after it is made: Locate adds the file
 * and SetCause replaces the cause, in either order, since both rebuild the second line from the
 * stored parts. A non-empty detail given at construction is never rebuilt.
 */
#include "platform/process/IoErrors.h"

#include "platform/process/Exceptions.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <sys/statvfs.h>

namespace platform {

QString Exception::Text() const
{
    QString text = message_ + QLatin1Char('.');
    if (!detail_.isEmpty())
        text += QStringLiteral("\r\n") + detail_;
    return text;
}

// The base has already taken the moved detail, so its emptiness is asked of Detail(), not of the
// parameter.
EInOutError::EInOutError(int code, QString detail)
    : Exception(IoErrorMessage(code), std::move(detail)), code_(code), givenDetail_(!Detail().isEmpty())
{
}

EInOutError::EInOutError(int code, const FileRefusal& refusal)
    : Exception(IoErrorMessage(code), refusal.Line()), code_(code), path_(refusal.path), cause_(refusal.why),
      givenDetail_(true)
{
}

EInOutError EInOutError::FromErrno(int err, int code)
{
    // No detail is passed, so givenDetail_ stays false and Compose can write the second line.
    EInOutError error(code);
    error.errno_ = err;
    error.cause_ = IoErrorCause(err);
    error.Compose();
    return error;
}

void EInOutError::Locate(const QString& path)
{
    // A refusal, or a detail of its own, says what it is about already.
    if (givenDetail_ || !path_.isEmpty() || path.isEmpty())
        return;
    path_ = path;
    Compose();
}

// On an error with a given detail this changes Cause() but not the text shown.
void EInOutError::SetCause(QString cause, bool namesPlace)
{
    cause_ = std::move(cause);
    causeNamesPlace_ = namesPlace;
    Compose();
}

void EInOutError::Compose()
{
    if (givenDetail_)
        return;
    // Path /tmp/a with cause "No space left on device" gives "/tmp/a: No space left on device";
    // before Locate the cause stands alone.
    if (causeNamesPlace_ || path_.isEmpty())
        SetDetail(cause_);
    else
        SetDetail(cause_.isEmpty() ? path_ : path_ + QStringLiteral(": ") + cause_);
}

int DosErrorFromErrno(int err, IoOp op)
{
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ELOOP:
    case ENXIO: // a FIFO with no reader, opened without blocking
        return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        // All three read "Disk full"; the cause line tells them apart.
        return 101;
    case EIO:
        // Only here does the operation matter: a failed write gives 29, which IoErrorMessage words
        // as "I/O error 29".
        return op == IoOp::Read ? 30 : op == IoOp::Write ? 29 : 31;
    default:
        return 31;
    }
}

QString IoErrorMessage(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 15:
        return QStringLiteral("Invalid drive");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

QString IoErrorCause(int err)
{
    switch (err) {
    case 0:
        return {};
    case EFBIG: {
        // Past RLIMIT_FSIZE (ulimit -f), with SIGXFSZ ignored; else the
        // filesystem's largest file.
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            return QStringLiteral("File too large (the process's file-size limit)");
        return QStringLiteral("File too large (larger than the filesystem takes)");
    }
    // A FUSE daemon that ended or was killed: a call made after gets
    // ENOTCONN, one it had not answered yet ECONNABORTED.
    case ENOTCONN:
        return QStringLiteral("Transport endpoint is not connected (the filesystem's driver has ended)");
    case ECONNABORTED:
        return QStringLiteral("Software caused connection abort (the filesystem's driver has ended)");
    case ENXIO:
        return QStringLiteral("No such device or address (a FIFO with no reader)");
    default:
        // Untranslated: the program's messages are English.
        if (const char* text = ::strerrordesc_np(err))
            return QString::fromUtf8(text);
        // strerrordesc_np gives null for a number it does not know.
        return QStringLiteral("Error %1").arg(err);
    }
}

// ENOSPC also comes when the inodes run out while blocks are still free; only then is the cause
// replaced, and the folder's name stands in place of the file's path.
void TellLackOfInodes(EInOutError& error, int folder, const QString& folderName)
{
    struct statvfs info {};
    if (error.SystemError() != ENOSPC || folder < 0 || ::fstatvfs(folder, &info) != 0)
        return;
    // Filesystems that count no inodes (btrfs) give 0 of them in all.
    if (info.f_files > 0 && info.f_favail == 0 && info.f_bavail > 0)
        error.SetCause(QStringLiteral("No free inodes on %1").arg(folderName), true);
}

void RaiseError(int err, IoOp op)
{
    throw EInOutError::FromErrno(err, DosErrorFromErrno(err, op));
}

void RaiseLastError(IoOp op)
{
    // Nothing that may change errno can run between the failed call and this one.
    RaiseError(errno, op);
}

} // namespace platform
