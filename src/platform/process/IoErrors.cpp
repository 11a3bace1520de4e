#include "platform/process/IoErrors.h"

#include "platform/process/Exceptions.h"

#include <cerrno>

namespace platform {

QString Exception::Text() const
{
    QString text = message_ + QLatin1Char('.');
    if (!detail_.isEmpty())
        text += QStringLiteral("\r\n") + detail_;
    return text;
}

EInOutError::EInOutError(int code, QString detail) : Exception(IoErrorMessage(code), std::move(detail)), code_(code) {}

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
        return 101;
    case EIO:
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

void RaiseError(int err, IoOp op)
{
    throw EInOutError(DosErrorFromErrno(err, op));
}

void RaiseLastError(IoOp op)
{
    RaiseError(errno, op);
}

} // namespace platform
